// Layout, drawing and the effect of the transparency panel.
#include "ui/quickpanel/WinTransparencyView.h"

#include "platform/UserDefaults.h"
#include "ui/quickpanel/TransparencyGeometry.h"
#include "ui/toolkit/SkinDrawing.h"

#include <QLabel>
#include <QPainter>

namespace {

QImage piece(const char* name) { return toolkit::skinImage(QString::fromLatin1(name)); }

void drawVertical(QPainter& painter, const QRectF& rect, const char* a, const char* b, const char* c)
{
    if (rect.height() <= 0)
        return;
    toolkit::drawThreePartImage(painter, rect, piece(a), piece(b), piece(c), true, toolkit::CentreFill::Stretch);
}

}  // namespace

TransparencySliderView::TransparencySliderView(QWidget* parent)
    : QSlider(Qt::Vertical, parent)
{
    setRange(TransparencyGeometry::kMinimum, TransparencyGeometry::kMaximum);
    setTracking(true);
    setFocusPolicy(Qt::NoFocus);
}

void TransparencySliderView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds = rect();
    // The bar's x counts the frame's x in, which lines it up under the knob.
    const auto bar = TransparencyGeometry::bar(m_r, bounds, m_frameX, value());
    drawVertical(painter, bar.filled, "pss_trans_bar_fill_01", "pss_trans_bar_fill_02", "pss_trans_bar_fill_03");
    drawVertical(painter, bar.empty, "pss_trans_bar_01", "pss_trans_bar_02", "pss_trans_bar_03");
    toolkit::drawImage(painter, TransparencyGeometry::knob(m_r, bounds, value()), piece("pss_trans_bar_handle_nor"));
}

WinTransparencyView::WinTransparencyView(double skinRatio, QWidget* window, QWidget* parent)
    : platform::View(parent)
    , m_window(window)
{
    m_slider = new TransparencySliderView(this);
    m_label = new QLabel(this);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setStyleSheet(QStringLiteral("color: #444444; background: transparent; border: none;"));
    setSkinRatio(skinRatio);
    connect(m_slider, &QSlider::valueChanged, this, [this] { updateSliderView(); });
}

void WinTransparencyView::setSkinRatio(double skinRatio)
{
    m_r = TransparencyGeometry::scale(skinRatio);
    m_slider->setScale(m_r);
    setFrameSize(TransparencyGeometry::panelSize(m_r));
}

void WinTransparencyView::initSliderView()
{
    const auto& defaults = platform::UserDefaults::standardUserDefaults();
    const bool stored = defaults.objectForKey(kTransparencyValueKey).isValid();
    const QSignalBlocker quiet(m_slider);
    m_slider->setValue(stored ? defaults.integerForKey(kTransparencyValueKey) : TransparencyGeometry::kMaximum);
    layoutLabel(true);
    m_isInitedSliderView = true;
}

void WinTransparencyView::updateSliderView()
{
    layoutLabel(false);
    if (m_window)
        m_window->setWindowOpacity(float(m_slider->value()) / 100);
    platform::UserDefaults::standardUserDefaults().setObject(kTransparencyValueKey, QString::number(m_slider->value()));
}

void WinTransparencyView::layoutLabel(bool firstLayout)
{
    const QRectF slider = TransparencyGeometry::sliderFrame(m_r);
    platform::View::setFrameOf(m_slider, slider);
    m_slider->setFrameX(slider.x());
    const auto label = TransparencyGeometry::label(m_slider->value(), firstLayout, bounds().width(), m_r);
    m_label->setText(QStringLiteral("%1%").arg(m_slider->value()));
    m_label->setFont(toolkit::systemFont(label.pointSize));
    platform::View::setFrameOf(m_label, label.frame);
    m_slider->update();
}

void WinTransparencyView::drawContent(QPainter& painter)
{
    toolkit::drawThreePartImage(painter, QRectF(QPointF(0, 0), bounds().size()), piece("pss_trans_drop_bg_nor_01"),
                                piece("pss_trans_drop_bg_nor_02"), piece("pss_trans_drop_bg_nor_03"), false,
                                toolkit::CentreFill::Stretch);
}
