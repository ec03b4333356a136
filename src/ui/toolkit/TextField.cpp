// Clicks and the pointer over the plain text field.
#include "ui/toolkit/TextField.h"

#include "ui/toolkit/SkinDrawing.h"

#include <QMetaMethod>
#include <QMouseEvent>

TextField::TextField(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setFont(toolkit::systemFont(13));
}

bool TextField::hasAction() const { return isSignalConnected(QMetaMethod::fromSignal(&TextField::clicked)); }

void TextField::mousePressEvent(QMouseEvent* event)
{
    if (!hasAction()) {
        event->ignore();  // the view behind takes it
        return;
    }
    event->accept();
    if (rect().contains(event->position().toPoint()))
        emit clicked();
}

void TextField::mouseMoveEvent(QMouseEvent* event)
{
    if (hasAction())
        QLabel::mouseMoveEvent(event);
    else
        event->ignore();
}

void TextField::mouseReleaseEvent(QMouseEvent* event)
{
    if (hasAction())
        QLabel::mouseReleaseEvent(event);
    else
        event->ignore();
}

void TextField::enterEvent(QEnterEvent*) { setCursor(hasAction() ? Qt::PointingHandCursor : Qt::ArrowCursor); }

void TextField::leaveEvent(QEvent*) { setCursor(Qt::ArrowCursor); }
