// Track painting of the skinned slider; the knob comes from the style.
#include "ui/toolkit/VeloquinSliderViewBase.h"

#include "ui/toolkit/DefineRGBColor.h"

#include <QPaintEvent>
#include <QPainterPath>
#include <QStyleOptionSlider>

namespace {
void fillRounded(QPainter& painter, const QRectF& rect, const QColor& color)
{
    if (rect.isEmpty())
        return;
    QPainterPath path;
    path.addRoundedRect(rect, 3.5, 3.5);
    painter.fillPath(path, color);
}
}  // namespace

QRectF VeloquinSliderCellBase::trackRect(const QRectF& r, const QRectF& k, Qt::Orientation orientation)
{
    if (orientation == Qt::Vertical)
        return {k.x() + k.height() / 2 - 2, r.y() + 0.4 * k.height(), 4, r.height() - 0.6 * k.height()};
    return {r.x(), r.center().y() - 2, r.width(), 4};
}

QRectF VeloquinSliderCellBase::levelRect(const QRectF& r, const QRectF& k, Qt::Orientation orientation)
{
    const QRectF t = trackRect(r, k, orientation);
    if (orientation == Qt::Vertical)
        return {t.x(), t.y(), 4, k.y() + k.height() / 2 - t.y()};
    // Horizontal: the far end, from the knob's centre to the maximum.
    const double from = k.center().x();
    return {from, t.y(), t.right() - from, 4};
}

void VeloquinSliderCellBase::drawBarInside(QPainter& painter, const QRectF& bar, const QRectF& knob,
                                           Qt::Orientation orientation) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    fillRounded(painter, trackRect(bar, knob, orientation), toolkit::rgb255(91, 190, 251));
    fillRounded(painter, levelRect(bar, knob, orientation), toolkit::rgb255(183, 183, 183));
    painter.restore();
}

ZRSystemInfo::SystemVersion VeloquinSliderCellBase::getSystemVersion() { return ZRSystemInfo::readsystemVersion(); }

VeloquinSliderViewBase::VeloquinSliderViewBase(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent)
{
}

void VeloquinSliderViewBase::paintEvent(QPaintEvent* event)
{
    // A partial repaint would leave the rounded track cut; redraw it whole.
    if (event->region() != QRegion(rect()))
        update();
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRectF knob = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const QRectF groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    QPainter painter(this);
    m_cell.drawBarInside(painter, groove, knob, orientation());
    option.subControls = QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
}
