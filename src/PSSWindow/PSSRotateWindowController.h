// The window that plays a turn of the mirroring window: a snapshot of the old
// window fades in over it, turns by a quarter while the window moves to its
// new frame, and fades out once the real window has taken its new shape.
#pragma once

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QWidget>

class QAbstractAnimation;
class QVariantAnimation;

// The mirroring window's two moments in a turn.
class RotateWindowDelegate {
public:
    virtual ~RotateWindowDelegate() = default;
    // The snapshot covers the window: hide the real content.
    virtual void willSkinViewRotate() = 0;
    // The snapshot has turned: take the new frame and show the content turned.
    virtual void didSkinViewRotate() = 0;
};

// A borderless window the window manager never pushes back onto a screen.
class PSSRotateWindow : public QWidget {
    Q_OBJECT
public:
    PSSRotateWindow();

    void setImage(const QImage& image) { m_image = image; update(); }
    QImage image() const { return m_image; }
    void setOpacity(double opacity) { m_opacity = opacity; update(); }
    double opacity() const { return m_opacity; }
    void setAngle(double degrees) { m_angle = degrees; update(); }
    double angle() const { return m_angle; }
    // Global y-up frames, kept exactly as given.
    void setFrame(const QRectF& frame);
    QRectF frame() const { return m_frame; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    double m_opacity = 0;
    double m_angle = 0;
    QRectF m_frame;
};

class PSSRotateWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr int kFadeInMs = 100;
    static constexpr int kMoveMs = 400;
    static constexpr int kTurnMs = 250;
    static constexpr int kFadeOutMs = 250;

    static PSSRotateWindowController& sharedInstance();
    PSSRotateWindowController();
    ~PSSRotateWindowController() override;

    // Starts a turn (a running one is replaced): angle +90 to the turned window, -90 back.
    void startWithImage(const QImage& image, float angle, const QRectF& fromFrame, const QRectF& toFrame,
                        RotateWindowDelegate* delegate);
    void closeWindow();
    // The delegate goes away: a turn it started stops where it is and the window closes.
    void forgetDelegate(RotateWindowDelegate* delegate);

    PSSRotateWindow* window() const { return m_window; }
    int animationStep() const { return m_step; }
    QRectF targetFrame() const { return m_targetFrame; }
    float targetAngle() const { return m_targetAngle; }

private:
    void fadeIn();
    void turnAndMove();
    void fadeOut();
    void animationDidStop();
    void stopAll();

    QPointer<PSSRotateWindow> m_window;
    RotateWindowDelegate* m_delegate = nullptr;
    QPointer<QVariantAnimation> m_opacityAnimation;
    QPointer<QVariantAnimation> m_turnAnimation;
    QPointer<QVariantAnimation> m_moveAnimation;
    int m_step = 0;
    QRectF m_targetFrame;
    float m_targetAngle = 0;
};
