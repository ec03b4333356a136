// Frames are y-up from the view's bottom-left corner; the header is placed
// again whenever the height changes so that it stays at the top.
#include "phone_features/VQExpandableNotificationDBView.h"

#include "settings/ShortcutKeyForwarding.h"
#include "phone_features/NotificationViewServices.h"
#include "ui/toolkit/TextStyles.h"

#include <QKeyEvent>
#include <QPainter>

VQExpandableNotificationDBView::VQExpandableNotificationDBView(double height, QWidget* parent)
    : platform::View(QRectF(0, 0, kWidth, height), parent),
      m_notifyTitle(new ZRTextField(QString(), this)),
      m_notifyTimer(new ZRTextField(QString(), this)),
      m_notifyIcon(new VQImageView(this))
{
    // Phone texts are shown as they are, never as markup.
    m_notifyTitle->setTextFormat(Qt::PlainText);
    m_notifyTimer->setTextFormat(Qt::PlainText);
    QFont titleFont = m_notifyTitle->font();
    titleFont.setPointSizeF(12);
    titleFont.setBold(true);
    m_notifyTitle->setFont(titleFont);
    QFont timeFont = m_notifyTimer->font();
    timeFont.setPixelSize(10);
    m_notifyTimer->setFont(timeFont);
    m_notifyTimer->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    layoutHeader();
}

void VQExpandableNotificationDBView::layoutHeader()
{
    const double h = bounds().height();
    setFrameOf(m_notifyIcon, QRectF(10, h - 44, 34, 34));
    setFrameOf(m_notifyTitle, QRectF(kContentX, h - 30, 250, 18));
    setFrameOf(m_notifyTimer, QRectF(bounds().width() - 64, h - 30, 54, 18));
}

void VQExpandableNotificationDBView::setHeight(double height)
{
    setFrameSize(QSizeF(bounds().width(), height));
    layoutHeader();
}

void VQExpandableNotificationDBView::resizeEvent(QResizeEvent* event)
{
    platform::View::resizeEvent(event);
    layoutHeader();
}

void VQExpandableNotificationDBView::drawContent(QPainter& painter)
{
    painter.fillRect(bounds(), Qt::white);
}

void VQExpandableNotificationDBView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!notificationviews::dashboardReleased() && m_type == 0 && m_delegate)
        m_delegate->executeAppIsSelected();
    platform::View::mouseReleaseEvent(event);
}

void VQExpandableNotificationDBView::leaveEvent(QEvent* event)
{
    if (!notificationviews::dashboardReleased() && m_delegate)
        m_delegate->closeExpandableView();
    platform::View::leaveEvent(event);
}

void VQExpandableNotificationDBView::keyPressEvent(QKeyEvent* event)
{
    if (!ShortcutKeyForwarding::forwardUnlessShortcut(this, *event, true))
        platform::View::keyPressEvent(event);
}

void VQExpandableNotificationDBView::keyReleaseEvent(QKeyEvent* event)
{
    if (!ShortcutKeyForwarding::forwardUnlessShortcut(this, *event, false))
        platform::View::keyReleaseEvent(event);
}
