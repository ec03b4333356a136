// Hover of the dashboard's connection icon.
#include "ui/dashboard/SignalWifiTooltipView.h"

#include "ui/toolkit/ModalParentWindow.h"

#include <QMouseEvent>

SignalWifiTooltipView::SignalWifiTooltipView(QWidget* parent)
    : SignalWifiFirstLauchView(parent)
{
}

void SignalWifiTooltipView::setHoverHandlers(std::function<void()> entered, std::function<void()> exited)
{
    m_entered = std::move(entered);
    m_exited = std::move(exited);
}

void SignalWifiTooltipView::enterEvent(QEnterEvent*)
{
    // Behind a modal child the main window takes no hover.
    if (toolkit::windowHasModalChild(this))
        return;
    if (m_entered)
        m_entered();
}

void SignalWifiTooltipView::leaveEvent(QEvent*)
{
    if (m_exited)
        m_exited();
}

void SignalWifiTooltipView::mousePressEvent(QMouseEvent* event)
{
    // Presses belong to the dashboard (moving the window).
    event->ignore();
}
