// Image choice and drawing of the image button.
#include "MTPBrowser/UIControls/RQButton.h"

#include "platform/ImageStore.h"

#include <QPainter>

// Draws a button from named images. Enter and leave events choose the resting image in m_shown,
// and pressing overrides it at paint time without changing it. An empty normal name hands size and
// painting back to QPushButton, so setButtonWithImageNames needs a normal name before images are
// used.
RQButton::RQButton(QWidget* parent)
    : QPushButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void RQButton::setButtonWithImageNames(const QString& normal, const QString& select, const QString& over)
{
    m_normal = normal;
    m_select = select;
    m_over = over;
    // Starts with the normal image even if the pointer is already inside; the over image waits for
    // the next enter event.
    m_shown = normal;
    setFlat(true);
    setAttribute(Qt::WA_Hover, true);
    updateGeometry();
    update();
}

QString RQButton::currentImageName() const
{
    if (isDown() && !m_select.isEmpty())
        return m_select;
    return m_shown;
}

QSize RQButton::sizeHint() const
{
    if (!hasImages())
        return QPushButton::sizeHint();
    return platform::ImageStore::sharedInstance().naturalSize(m_normal).toSize();
}

void RQButton::paintEvent(QPaintEvent* event)
{
    if (!hasImages()) {
        QPushButton::paintEvent(event);
        return;
    }
    QPainter painter(this);
    platform::ImageStore::sharedInstance().paint(painter, currentImageName(), QRectF(rect()));
    if (!text().isEmpty()) {
        // Alpha 140 of 255 draws a disabled button's caption at about 55% opacity.
        painter.setPen(isEnabled() ? QColor(255, 255, 255) : QColor(255, 255, 255, 140));
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
}

void RQButton::enterEvent(QEnterEvent* event)
{
    // Without an over image m_shown stays as it is.
    if (isEnabled() && !m_over.isEmpty()) {
        m_shown = m_over;
        update();
    }
    QPushButton::enterEvent(event);
}

void RQButton::leaveEvent(QEvent* event)
{
    if (isEnabled() && hasImages()) {
        m_shown = m_normal;
        update();
    }
    QPushButton::leaveEvent(event);
}
