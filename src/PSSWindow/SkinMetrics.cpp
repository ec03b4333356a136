// Skin picture sizes and the screen rectangles that bound the skin's resize.
#include "PSSWindow/SkinMetrics.h"

#include "platform/ViewGeometry.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>

// Derives the skin view's sizes from a loaded picture and bounds its resize by the desktop's
// screens. loadImage() sets initSize, which widthRatio() and heightRatio() later divide by to give
// the view's current scale. updateLimits() fills the maximum separately, from a screen list such
// as desktopScreens() returns.
QSizeF SkinMetrics::loadImage(const QSizeF& imageSize, const QSizeF& currentViewSize)
{
    // Zero makes the next skinSizeRatio() call scale m_imageHeight once; m_imageWidth stays in
    // picture pixels.
    m_skinSizeRatio = 0;
    m_imageWidth = imageSize.width();
    m_imageHeight = imageSize.height();
    m_viewRatio = imageSize.height() > 0 ? imageSize.width() / imageSize.height() : 0;
    QSizeF viewSize;
    if (m_initSize.width() == 0 && m_initSize.height() == 0) {
        const double k = skinSizeRatio();
        m_initSize = imageSize * k;
        viewSize = m_initSize;
    } else {
        const double k = skinSizeRatio();
        // Both factors need the old initSize, so they are taken before it is overwritten. From 360
        // × 720, loading an 800 × 400 picture gives 2 and 0.5, and a half-scale view of 180 × 360
        // becomes 360 × 180, still half scale.
        const double fw = m_initSize.width() > 0 ? imageSize.width() * k / m_initSize.width() : 1;
        const double fh = m_initSize.height() > 0 ? imageSize.height() * k / m_initSize.height() : 1;
        m_initSize = imageSize * k;
        viewSize = QSizeF(fw * currentViewSize.width(), fh * currentViewSize.height());
    }
    m_skinImageSize = m_initSize;
    const double m = std::min(m_initSize.height(), 400.0);
    m_minSize = QSizeF(m, m);
    return viewSize;
}

void SkinMetrics::updateLimits(const QList<SkinScreen>& screens, bool landscapeOrientation)
{
    QSizeF size = getScreenRect(2, screens).size();
    m_maxSize = landscapeOrientation ? size.transposed() : size;
}

double SkinMetrics::skinSizeRatio()
{
    if (m_skinSizeRatio == 0) {
        m_skinSizeRatio = kBaseScale;
        m_imageHeight *= kBaseScale;
    }
    return m_skinSizeRatio;
}

double SkinMetrics::widthRatio(const QSizeF& viewSize) const
{
    // Before a load there is no width to divide by, so the scale reads as 1.
    return m_initSize.width() > 0 ? viewSize.width() / m_initSize.width() : 1;
}

double SkinMetrics::heightRatio(const QSizeF& viewSize) const
{
    return m_initSize.height() > 0 ? viewSize.height() / m_initSize.height() : 1;
}

QRectF SkinMetrics::getScreenRect(int mode, const QList<SkinScreen>& screens)
{
    if (screens.isEmpty())
        return {};
    if (mode == 0)
        return screens.first().frame;
    QRectF rect = screens.first().frame;
    for (qsizetype i = 1; i < screens.size(); ++i) {
        const SkinScreen& screen = screens[i];
        // The comparison is strict, so the earlier screen stays on a tie.
        const bool replaces = mode == 1 ? screen.frame.height() < rect.height() : screen.frame.height() > rect.height();
        if (replaces)
            rect = screen.visibleFrame;
    }
    return rect;
}

QList<SkinScreen> SkinMetrics::desktopScreens()
{
    QList<SkinScreen> list;
    for (QScreen* screen : QGuiApplication::screens())
        list.append({platform::geometry::qtToGlobal(screen->geometry()),
                     platform::geometry::qtToGlobal(screen->availableGeometry())});
    return list;
}

QImage SkinMetrics::rotateImage(const QImage& image, double degrees)
{
    if (image.isNull())
        return image;
    // Width and height are swapped, so the canvas fits quarter turns.
    QImage turned(image.height(), image.width(), QImage::Format_ARGB32_Premultiplied);
    turned.setDevicePixelRatio(image.devicePixelRatio());
    // A new QImage holds uninitialised pixels.
    turned.fill(Qt::transparent);
    QPainter painter(&turned);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF logical = image.deviceIndependentSize();
    // Moves the origin to the canvas centre; after the turn, the second translate puts the
    // picture's centre there. For 400 × 800 these are (400, 200) and (-200, -400).
    painter.translate(logical.height() / 2, logical.width() / 2);
    // Anticlockwise on a y-up picture is clockwise in Qt's y-down painting.
    painter.rotate(-degrees);
    painter.translate(-logical.width() / 2, -logical.height() / 2);
    painter.drawImage(QRectF(QPointF(0, 0), logical), image);
    return turned;
}
