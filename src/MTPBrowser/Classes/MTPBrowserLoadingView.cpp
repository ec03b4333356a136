// Timer, rotation and drawing of the loading overlay.
#include "MTPBrowser/Classes/MTPBrowserLoadingView.h"

#include "platform/ImageStore.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
// Draws a translucent veil with a rotating circle in its middle and swallows mouse input. The
// timer advances the angle and asks for a repaint of the circle's rectangle only; paintEvent()
// then draws the veil and a freshly rotated copy of the image. Showing the widget restarts the
// timer from angle 0 and hiding it stops the timer, so a hidden overlay causes no repaints.
const QString kImage = QStringLiteral("loading_circle");
}

MTPBrowserLoadingView::MTPBrowserLoadingView(QWidget* parent)
    : QWidget(parent)
{
    m_timer.setInterval(25);
    connect(&m_timer, &QTimer::timeout, this, &MTPBrowserLoadingView::setLoadingAnimate);
    setMouseTracking(true);
    startLoadingTimer();
}

MTPBrowserLoadingView::~MTPBrowserLoadingView() { m_timer.stop(); }

void MTPBrowserLoadingView::startLoadingTimer()
{
    stopLoadingTimer();
    m_timer.start();
}

void MTPBrowserLoadingView::stopLoadingTimer()
{
    m_timer.stop();
    m_degree = 0;
}

void MTPBrowserLoadingView::setLoadingAnimate()
{
    m_degree += 15;
    // 345 + 15 reaches 360 and wraps to 0, so a full turn takes 24 ticks, or 600 ms.
    if (m_degree >= 360)
        m_degree = 0;
    // Only the circle changes: the veil is translucent, so a whole repaint
    // would paint the list under it again, forty times a second.
    update(circleRect());
}

QRect MTPBrowserLoadingView::circleRect() const
{
    const QSizeF size = platform::imageNamed(kImage).deviceIndependentSize();
    // Centring can give half pixels: a 33-wide image in a 100-wide widget spans 33.5 to 66.5, is
    // widened to 33 to 67, then to 32 to 68 by the margin.
    return QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size)
        .toAlignedRect()
        .adjusted(-1, -1, 1, 1);
}

void MTPBrowserLoadingView::setVisible(bool visible)
{
    QWidget::setVisible(visible);
    if (visible)
        startLoadingTimer();
    else
        stopLoadingTimer();
}

QImage MTPBrowserLoadingView::rotateIndividualImage(const QImage& image, double degree)
{
    QImage rotated(image.size(), QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so that the translations below work in logical sizes on
    // high-density screens too.
    rotated.setDevicePixelRatio(image.devicePixelRatio());
    // A new QImage holds undefined pixels, and the turned image does not cover all of them.
    rotated.fill(Qt::transparent);
    QPainter painter(&rotated);
    const QSizeF size = image.deviceIndependentSize();
    // Painter transforms apply to the drawing in reverse order: the centre moves to the origin,
    // the image turns, and the centre moves back.
    painter.translate(size.width() / 2, size.height() / 2);
    painter.rotate(degree); // Qt turns clockwise on screen for a positive angle
    painter.translate(-size.width() / 2, -size.height() / 2);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(QRectF(QPointF(0, 0), size), image);
    return rotated;
}

void MTPBrowserLoadingView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 51));
    const QImage image = platform::imageNamed(kImage);
    if (image.isNull())
        return;
    const QSizeF size = image.deviceIndependentSize();
    painter.drawImage(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2),
                      rotateIndividualImage(image, m_degree));
}

// An accepted mouse event is not passed on to the parent widget.
void MTPBrowserLoadingView::mousePressEvent(QMouseEvent* event) { event->accept(); }
void MTPBrowserLoadingView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void MTPBrowserLoadingView::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }
void MTPBrowserLoadingView::mouseMoveEvent(QMouseEvent* event) { event->accept(); }
