// State images and drawing of the image check box.
#include "MTPBrowser/UIControls/LMCheckBox.h"

#include "platform/ImageStore.h"

#include <QFontMetricsF>

#include <cmath>
#include <QPainter>

namespace {
// Draws a check box from a named image and an elided title. The checked state comes from
// QAbstractButton and the hover flag from the enter and leave events; together with the enabled
// state they select the image at each paint. The title's position and the size hint both build on
// the same start offset, so they must change together.
constexpr double kBox = 14;
constexpr double kPlatformTitleX = kBox + 4; // where a plain check box starts its title
} // namespace

LMCheckBox::LMCheckBox(QWidget* parent)
    : QAbstractButton(parent)
{
    // Without this a click would not toggle the button and isChecked would stay false.
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover, true);
}

void LMCheckBox::setIsEntered(bool entered)
{
    if (m_entered == entered)
        return;
    m_entered = entered;
    update();
}

// Disabled is tested before hover, so a box that is disabled under the pointer shows its dim image
// at once.
QString LMCheckBox::boxImageName(bool enabled, bool on, bool entered)
{
    if (!enabled)
        return on ? QStringLiteral("checkbox_select_dim") : QStringLiteral("checkbox_dim");
    if (entered)
        return on ? QStringLiteral("checkbox_select_over") : QStringLiteral("checkbox_over");
    return on ? QStringLiteral("checkbox_select") : QStringLiteral("checkbox_normal");
}

QString LMCheckBox::boxImageName() const { return boxImageName(isEnabled(), isChecked(), m_entered); }

QColor LMCheckBox::titleColor(bool enabled)
{
    QColor colour(70, 73, 74);
    colour.setAlphaF(enabled ? 1.0 : 0.4);
    return colour;
}

// With a text space of 4, a widget 100 wide has its title at x 24 with 76 points left.
QRectF LMCheckBox::titleRect() const
{
    return QRectF(kPlatformTitleX + m_textSpace + 2, 1, width() - kPlatformTitleX - m_textSpace - 2, height() - 1);
}

QSize LMCheckBox::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // Leaves 10 points spare: a 50-point title gives a hint of 80 and a title rect of 60, so it is
    // not cut.
    const double w = kPlatformTitleX + metrics.horizontalAdvance(text()) + 12 + m_textSpace;
    return QSize(int(std::ceil(w)), int(std::ceil(qMax(kBox, metrics.height() + 2))));
}

void LMCheckBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.save();
    platform::ImageStore::sharedInstance().paint(painter, boxImageName(), imageRect());
    // Qt's views are flipped: the offset moves the title up.
    const QRectF title = titleRect().translated(0, -m_textOffset);
    painter.setFont(font());
    painter.setPen(titleColor(isEnabled()));
    const QString shown = QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, title.width());
    painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter, shown);
    painter.restore();
}

void LMCheckBox::enterEvent(QEnterEvent* event)
{
    if (isEnabled())
        setIsEntered(true);
    QAbstractButton::enterEvent(event);
}

void LMCheckBox::leaveEvent(QEvent* event)
{
    // Not tied to the enabled state, so a box disabled while hovered still loses the flag.
    setIsEntered(false);
    QAbstractButton::leaveEvent(event);
}

// The whole widget takes clicks, including the title.
bool LMCheckBox::hitButton(const QPoint& pos) const { return rect().contains(pos); }
