// The mirrored screen's drag of phone files out to the desktop on X11: the
// held button moved by XTest, then a direct-save drag carrying the files' picture
// whose target names the destination folder.
#include "PSSWindow/X11DragOutDriver.h"

#include "platform/PromisedFileDrag.h"
#include "platform/QtLog.h"
#include "platform/XTestInput.h"

#include <QCursor>
#include <QEventLoop>

namespace {

constexpr const char* kTag = "PSSWindow";

} // namespace

QPoint X11DragOutDriver::pointerPosition() const { return QCursor::pos(); }

bool X11DragOutDriver::synthesizeLeftDrag(const QPoint& globalTopLeft)
{
    // The button still held from the press on the phone's file makes the
    // move a drag. When the user let go before the phone's start came, there
    // is nothing to carry: a synthetic press would leave the button held for
    // the whole desktop (a held synthetic button outlives every real release).
    if (!platform::XTestInput::isLeftButtonDown()) {
        VQ_LOG_INFO(kTag) << "the button was let go before the phone's drag began: no drag";
        return false;
    }
    platform::XTestInput::movePointer(globalTopLeft);
    return true;
}

void X11DragOutDriver::synthesizeLeftRelease(const QPoint& globalTopLeft)
{
    platform::XTestInput::releaseLeftButton(globalTopLeft);
}

std::optional<QUrl> X11DragOutDriver::runPromisedFileDrag(QWidget*, const QImage& image, const QPoint& hotSpot)
{
    platform::PromisedFileDrag drag;
    drag.setDragImage(image, hotSpot);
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
