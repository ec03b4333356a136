// The sizes a loaded skin picture gives the skin view: its base scale, the
// size at scale 1 (initSize), the picture's ratio, the resize limits and the
// ratios that turn picture pixels into view points.
#pragma once

#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>

struct SkinScreen {
    QRectF frame;
    QRectF visibleFrame;
};

class SkinMetrics {
public:
    static constexpr double kBaseScale = 0.9;

    // A picture was loaded (upright or turned): the metrics follow it and the
    // answer is the size the view takes. The first load sets initSize; a later
    // one keeps the view's scale relative to the new picture.
    QSizeF loadImage(const QSizeF& imageSize, const QSizeF& currentViewSize);
    // Limits of a corner resize: the tallest screen's visible size (turned for
    // a landscape phone) and a square of min(initSize height, 400).
    void updateLimits(const QList<SkinScreen>& screens, bool landscapeOrientation);

    // Computed again after every load: 0.9, and the picture height scaled once with it.
    double skinSizeRatio();
    // The base scale without computing it: 0.9 before a picture was loaded too.
    double baseScale() const { return m_skinSizeRatio > 0 ? m_skinSizeRatio : kBaseScale; }
    double widthRatio(const QSizeF& viewSize) const;
    double heightRatio(const QSizeF& viewSize) const;
    double ratio(const QSizeF& viewSize) const { return heightRatio(viewSize); }

    double imageWidth() const { return m_imageWidth; }
    double imageHeight() const { return m_imageHeight; }
    QSizeF initSize() const { return m_initSize; }
    QSizeF skinImageSize() const { return m_skinImageSize; }
    double viewRatio() const { return m_viewRatio; }
    QSizeF minSize() const { return m_minSize; }
    QSizeF maxSize() const { return m_maxSize; }
    void setMinSize(const QSizeF& size) { m_minSize = size; }
    bool isLoaded() const { return !m_initSize.isEmpty(); }

    // Mode 0: the first screen's frame (the main screen). 1: the smallest
    // screen, 2 (any other): the tallest, as the visible frame of the screen
    // that replaced the first screen's full frame.
    static QRectF getScreenRect(int mode, const QList<SkinScreen>& screens);
    static QList<SkinScreen> desktopScreens();

    // A new picture turned about its centre by degrees (positive anticlockwise:
    // -90 brings the phone's top edge to the right).
    static QImage rotateImage(const QImage& image, double degrees);

private:
    double m_skinSizeRatio = 0;
    double m_imageWidth = 0;
    double m_imageHeight = 0;
    QSizeF m_initSize{0, 0};
    QSizeF m_skinImageSize{0, 0};
    double m_viewRatio = 0;
    QSizeF m_minSize{0, 0};
    QSizeF m_maxSize{0, 0};
};
