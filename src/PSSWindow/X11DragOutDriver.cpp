// The mirrored screen's drag of phone files out to the desktop on X11: the
// held button moved by XTest, then a direct-save drag whose target names the
// destination folder.
#include "PSSWindow/X11DragOutDriver.h"

#include "platform/PromisedFileDrag.h"
#include "platform/XTestInput.h"

#include <QCursor>
#include <QEventLoop>

QPoint X11DragOutDriver::pointerPosition() const { return QCursor::pos(); }

void X11DragOutDriver::synthesizeLeftDrag(const QPoint& globalTopLeft)
{
    // The button is normally still held from the press on the phone's file;
    // X reports no second press, so only a release would have to be faked.
    if (platform::XTestInput::isLeftButtonDown())
        platform::XTestInput::movePointer(globalTopLeft);
    else
        platform::XTestInput::pressLeftButton(globalTopLeft);
}

void X11DragOutDriver::synthesizeLeftRelease(const QPoint& globalTopLeft)
{
    platform::XTestInput::releaseLeftButton(globalTopLeft);
}

std::optional<QUrl> X11DragOutDriver::runPromisedFileDrag(QWidget*, const QImage&, const QPoint&)
{
    platform::PromisedFileDrag drag;
    std::optional<QUrl> folder;
    QEventLoop loop;
    QObject::connect(&drag, &platform::PromisedFileDrag::destinationChosen, &loop,
                     [&folder](const QString& path) { folder = QUrl::fromLocalFile(path); });
    QObject::connect(&drag, &platform::PromisedFileDrag::finished, &loop, &QEventLoop::quit);
    if (!drag.start())
        return std::nullopt;
    // The drag ends with the release; the mirrored screen waits for its answer.
    loop.exec();
    return folder;
}
