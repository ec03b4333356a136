// The mirroring window's shared geometry: content frames in single precision
// as the window rounds them, screens by point, window snapshots.
#include "PSSWindow/PSSUtil.h"

#include "platform/ImageStore.h"
#include "platform/NotificationCenter.h"

#include <QGraphicsDropShadowEffect>
#include <QPixmap>
#include <QWidget>

#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>

namespace {

// Guards only the creation and reset of the instance. Its members, the decode mode among them, are
// read and written without the lock.
std::mutex g_mutex;
std::unique_ptr<PSSUtil> g_instance;

} // namespace

PSSUtil& PSSUtil::sharedInstance()
{
    std::lock_guard lock(g_mutex);
    if (!g_instance)
        g_instance.reset(new PSSUtil);
    return *g_instance;
}

void PSSUtil::resetForTesting()
{
    std::lock_guard lock(g_mutex);
    // References handed out earlier by sharedInstance() dangle after this, so callers must fetch
    // the instance again.
    g_instance.reset();
}

void PSSUtil::changeModeToOpenGL()
{
    if (m_videoDecodeMode == kOpenGLVideoDecodeMode)
        return;
    // The mode is stored before the post, so an observer that reads videoDecodeMode() sees the new
    // value and a nested call returns at the check above.
    m_videoDecodeMode = kOpenGLVideoDecodeMode;
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("UpdateVideoDecodeMode"), nullptr,
                                                       {{QStringLiteral("object"), kOpenGLVideoDecodeMode}});
}

QRectF PSSUtil::findFrameForContentView(const QSizeF& windowSize, const QRectF& screenVisibleFrame, float ratio,
                                        bool rotated, float margin)
{
    const float ww = float(windowSize.width());
    const float wh = float(windowSize.height());
    const float limit = float(screenVisibleFrame.height());
    float side = std::max(ww, wh);
    float width = 0;
    float height = 0;
    // A window on no screen has no limit rather than a zero one, which would
    // leave no room for the content at all.
    const bool limited = limit > 0;
    // Without a usable ratio the content fills the window, and the divisions below never see a
    // zero.
    if (ratio <= 0)
        return QRectF(0, 0, ww, wh);
    if (ratio < 1) {
        // The limit is tested against the short side. With ratio 0.5, side 800 and limit 300, the
        // width would be 400, so side becomes 600 and the width 300.
        if (limited && std::round(side * ratio) >= limit)
            side = limit / ratio;
        width = std::round(ratio * side);
        // Only the long side gives up the margin; the short side is computed from the full length.
        height = std::round(side - margin);
    } else {
        if (limited && std::round(side / ratio) >= limit)
            side = ratio * limit;
        width = std::round(side - margin);
        height = std::round(side / ratio);
    }
    float x = 0;
    float y = 0;
    if (!rotated) {
        x = std::floor(float(ww - width) / 2);
        y = std::floor(float(wh - height) / 2);
    } else {
        // In y-up coordinates a quarter turn about the origin sends the height leftwards, so x is
        // the right edge of the turned picture. An 800 by 400 window with ratio 0.5 and margin 10
        // gives 400 by 790 at (795, 0), which covers x from 5 to 795 once turned.
        x = std::floor(float(ww / 2 + height / 2));
        y = std::floor(float(wh / 2 - width / 2));
    }
    return QRectF(x, y, width, height);
}

QRectF PSSUtil::findCurrentScreenFrameWithPoint(const QPointF& point, const QList<QRectF>& frames,
                                                const QList<QRectF>& visibleFrames)
{
    // The two lists are paired by index, and surplus entries in the longer one are ignored.
    const qsizetype n = std::min(frames.size(), visibleFrames.size());
    if (n == 0)
        return {};
    for (qsizetype i = 0; i < n; ++i) {
        // Edges count as inside, so a point on the border of two screens goes to the earlier one.
        if (frames[i].contains(point))
            return visibleFrames[i];
    }
    return visibleFrames[n - 1];
}

QPointF PSSUtil::findDeltaPointWithPreviousePoint(const QPointF& previous, const QPointF& current)
{
    return current - previous;
}

double PSSUtil::findRadianFromAngle(double degrees) { return degrees * std::numbers::pi / 180.0; }

QImage PSSUtil::createWindowImage(QWidget* window, const QSizeF& size)
{
    if (!window)
        return {};
    QImage image = window->grab().toImage();
    // Sizes are compared in logical units but scaled in device pixels: 300 by 600 at pixel ratio 2
    // asks for 600 by 1200.
    if (size.isValid() && !size.isEmpty() && image.deviceIndependentSize() != size)
        image = image.scaled((size * image.devicePixelRatio()).toSize(), Qt::IgnoreAspectRatio,
                             Qt::SmoothTransformation);
    return image;
}

QCursor PSSUtil::cursorFromImage(const QString& name, Qt::CursorShape fallback)
{
    const QImage image = platform::imageNamed(name);
    if (image.isNull())
        return QCursor(fallback);
    // The hot spot is in logical units: a 32 by 32 pixel image at ratio 2 counts as 16 by 16 and
    // gets (8, 8).
    const QSizeF size = image.deviceIndependentSize();
    return QCursor(QPixmap::fromImage(image), int(size.width() / 2), int(size.height() / 2));
}

QGraphicsDropShadowEffect* PSSUtil::createBlackShadow(QObject* parent)
{
    auto* shadow = new QGraphicsDropShadowEffect(parent);
    shadow->setColor(Qt::black);
    shadow->setBlurRadius(0);
    // Down-right on screen: y-up's -1.5 is Qt's +1.5.
    shadow->setOffset(1.5, 1.5);
    return shadow;
}
