// Pointer tracking, click reporting and tool tips of the skinned buttons.
#include "ui/toolkit/ZRButton.h"

#include "ui/toolkit/ClickCounter.h"
#include "ui/toolkit/ModalParentWindow.h"

#include <QCursor>
#include <QMetaMethod>
#include <QMouseEvent>

ZRButton::ZRButton(QWidget* parent, std::unique_ptr<ZRButtonCell> cell) : SkinnedButtonBase(std::move(cell), parent)
{
    ClickCounter::sharedInstance();  // counting starts before the first click
}

void ZRButton::setToolTip(const QString& text)
{
    if (text == m_heldToolTip)
        QWidget::setToolTip(text);
    else
        m_heldToolTip = text;
}

void ZRButton::enterEvent(QEnterEvent*) { pointerEntered(); }

void ZRButton::pointerEntered()
{
    if (!isEnabled() || cellSelected() || toolkit::windowHasModalChild(this))
        return;
    setToolTip(m_heldToolTip);
    setEntered(true);
}

void ZRButton::leaveEvent(QEvent*)
{
    clearIsDownQuietly();
    if (!isEnabled() || cellSelected())
        return;
    QWidget::setToolTip(QString());
    setEntered(false);
}

void ZRButton::mousePressEvent(QMouseEvent* event)
{
    if (!isEnabled()) {
        SkinnedButtonBase::mousePressEvent(event);
        return;
    }
    // The window system may have sent no enter for the pointer now over the
    // button (a window above it closed, then a move it took for none).
    if (!entered() && pointInside(event->position()))
        pointerEntered();
    setIsDown(true);
}

void ZRButton::mouseMoveEvent(QMouseEvent* event)
{
    if (isDown() && isEnabled() && !cellSelected())
        setEntered(pointInside(event->position()));
}

void ZRButton::takeClickNumber()
{
    const int number = ClickCounter::sharedInstance().currentClickNumber();
    if (number == m_eventNumber + 1) {
        m_shownMenu = true;
    } else {
        m_eventNumber = number;
        m_shownMenu = false;
    }
}

void ZRButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (!isEnabled()) {
        SkinnedButtonBase::mouseReleaseEvent(event);
        return;
    }
    takeClickNumber();
    const bool inside = pointInside(event->position());
    if (isDown())
        setIsDown(false);
    if (inside && isSignalConnected(QMetaMethod::fromSignal(&ZRButton::clicked)) && entered())
        emit clicked(this);
}

void ZRButton::paintEvent(QPaintEvent* event)
{
    // A leave event the window system never sent must not leave a hover or
    // pressed look behind; a selected button keeps its look.
    if (isEnabled() && !cellSelected() && !rect().contains(mapFromGlobal(QCursor::pos())))
        cell()->setButtonState(0);
    SkinnedButtonBase::paintEvent(event);
}

ZRButtonOnlyForTip::ZRButtonOnlyForTip(QWidget* parent, std::unique_ptr<ZRButtonCell> cell)
    : SkinnedButtonBase(std::move(cell), parent)
{
}

void ZRButtonOnlyForTip::enterEvent(QEnterEvent*)
{
    if (isEnabled() && !cellSelected())
        setEntered(true);
}

void ZRButtonOnlyForTip::leaveEvent(QEvent*)
{
    if (isEnabled() && !cellSelected())
        setEntered(false);
}

void ZRButtonOnlyForTip::mousePressEvent(QMouseEvent* event)
{
    if (!isEnabled()) {
        SkinnedButtonBase::mousePressEvent(event);
        return;
    }
    setIsDown(true);
}

void ZRButtonOnlyForTip::mouseMoveEvent(QMouseEvent* event)
{
    if (isDown() && isEnabled() && !cellSelected())
        setEntered(pointInside(event->position()));
}

void ZRButtonOnlyForTip::mouseReleaseEvent(QMouseEvent* event)
{
    if (!isEnabled()) {
        SkinnedButtonBase::mouseReleaseEvent(event);
        return;
    }
    const bool inside = pointInside(event->position());
    if (isDown())
        setIsDown(false);
    if (inside)
        emit clicked();
}

namespace TitleColor {
QColor titleColor(const SkinnedButtonBase& button)
{
    const QColor carried = button.cell()->titleAttributeColor();
    if (button.title().isEmpty() || !carried.isValid())
        return button.palette().color(QPalette::ButtonText);
    return carried;
}

void setTitleColor(SkinnedButtonBase& button, const QColor& color)
{
    button.cell()->setTitleAttributeColor(color);
    button.update();
}
}  // namespace TitleColor
