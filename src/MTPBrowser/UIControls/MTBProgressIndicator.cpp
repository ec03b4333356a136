// Drawing of the transfer sheet's bar.
#include "MTPBrowser/UIControls/MTBProgressIndicator.h"

#include "platform/ImageStore.h"

#include <QPainter>

namespace {
constexpr double kBackgroundWidth = 434;
constexpr double kHeight = 6;
} // namespace

MTBProgressIndicator::MTBProgressIndicator(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(int(kHeight));
}

void MTBProgressIndicator::setValue(double value)
{
    m_value = value;
    update();
}

void MTBProgressIndicator::setMaximum(double maximum)
{
    m_maximum = maximum;
    update();
}

double MTBProgressIndicator::barWidth() const
{
    // The minimum does not count; a zero maximum shows no bar.
    if (m_maximum <= 0)
        return 0;
    return m_value / m_maximum * width();
}

void MTBProgressIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.save();
    // The background keeps its own width whatever the view's.
    const double top = height() - kHeight;
    platform::ImageStore& images = platform::ImageStore::sharedInstance();
    images.paint(painter, QStringLiteral("progress_bg"), QRectF(0, top, kBackgroundWidth, kHeight));
    if (barWidth() > 0)
        images.paint(painter, QStringLiteral("progress_bar"), QRectF(0, top, barWidth(), kHeight));
    painter.restore();
}
