// Geometry helpers of the mirroring window and the one-time announcement that
// the video view draws with OpenGL.
#pragma once

#include <QCursor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

class QGraphicsDropShadowEffect;
class QObject;
class QWidget;

namespace platform {
struct Notification;
}

class PSSUtil {
public:
    static PSSUtil& sharedInstance();
    // Tests start from a fresh instance.
    static void resetForTesting();

    static constexpr int kInitialVideoDecodeMode = 100;
    static constexpr int kOpenGLVideoDecodeMode = 1;
    int videoDecodeMode() const { return m_videoDecodeMode; }
    // Posts "UpdateVideoDecodeMode" with 1 the first time only.
    void changeModeToOpenGL();

    // The content frame of a view of the given width/height ratio inside a
    // window (y-up window coordinates, single precision as the window rounds),
    // limited by the visible frame of the window's screen. Rotated: the frame
    // that the view turns by 90 degrees about its origin.
    static QRectF findFrameForContentView(const QSizeF& windowSize, const QRectF& screenVisibleFrame, float ratio,
                                          bool rotated, float margin);
    // The visible frame of the first screen containing the point, else the
    // last screen's; empty with no screen. Screens as (frame, visible frame).
    static QRectF findCurrentScreenFrameWithPoint(const QPointF& point, const QList<QRectF>& frames,
                                                  const QList<QRectF>& visibleFrames);
    static QPointF findDeltaPointWithPreviousePoint(const QPointF& previous, const QPointF& current);
    static double findRadianFromAngle(double degrees);
    // That one window as drawn (its children, the video view included), at the size given.
    static QImage createWindowImage(QWidget* window, const QSizeF& size);
    // A cursor from a named image with its hot spot at the centre; the shape without one.
    static QCursor cursorFromImage(const QString& name, Qt::CursorShape fallback);
    // Black, no blur, offset (1.5, 1.5) down-right; owned by parent.
    static QGraphicsDropShadowEffect* createBlackShadow(QObject* parent);

private:
    PSSUtil() = default;
    int m_videoDecodeMode = kInitialVideoDecodeMode;
};
