// Full-screen mirroring: the mirrored picture and its input view, borrowed
// from the skin, letter-boxed on a window that covers one display, with a
// tool column on the right. It keeps its own orientation and turns by fading
// a snapshot out and in while the mirroring window turns for real.
#pragma once

#include "PSSWindow/FullScreenLayout.h"
#include "PSSWindow/PSSFullScreenWindow.h"
#include "PSSWindow/PSSInputView.h"
#include "PSSWindow/PSSWindowServices.h"
#include "ui/toolkit/ZRButton.h"

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <mutex>

class CapturingView;
class PSSInputView;
class SkinContentView;
class PSSWindowController;
class QVariantAnimation;

class PSSFullScreenWindowController : public QObject {
    Q_OBJECT
public:
    struct Environment {
        // The mirroring window; none: the shared one when it exists.
        std::function<PSSWindowController*()> mirroringWindow;
        // The remembered screen and the stack of bubbles that stay above.
        PSSWindowServices* services = nullptr;
        std::function<QList<QWidget*>()> bubbleWindows;
        // Whether the window manager makes the window full screen; off, the
        // window takes the display's frame as a plain window (tests).
        bool windowManagerFullScreen = true;
        // A turn whose end never comes is ended after this long.
        double turnEndTimeout = 3.0;
        double safeCloseDelayAfterTurn = 0.5;
    };
    // The safe close's target: hears "safeClose" with the object it gave.
    using SafeCloseCallback = std::function<void(const QString& name, const QVariant& object)>;

    static void setEnvironment(Environment environment);
    static PSSFullScreenWindowController& sharedInstance();
    static PSSFullScreenWindowController* existingInstance();

    explicit PSSFullScreenWindowController(Environment environment);
    ~PSSFullScreenWindowController() override;

    // ---- entering and leaving -------------------------------------------------
    void showWindow();
    void clickReturnSize();
    void reloadWindow();
    void close();
    void safeClose(SafeCloseCallback target, const QVariant& object);
    // The mirroring window changed its views: lay them out again (not during a turn).
    void redrawWindow();

    // ---- turning ----------------------------------------------------------------
    void clickFullRotate();
    void fullRotateWhenAuto();
    void didFullRatate();

    // ---- the column -------------------------------------------------------------
    void shouldHideAllFullButtons(bool hide);
    void shouldOptimizeRect();
    void toggleAllFullButtons();
    void updateFullScreenButtonState(bool enabled);
    void setPresentationButton(int state, const QString& toolTip);
    void setButtonsEnabled(bool capture, bool others);
    void setRotateEnabled(bool enabled);
    void clickFullSizeBySide();
    void clickFullShareURL();
    // Window-coordinate (y-up) points of left presses and releases.
    void fullScreenMouseDown(const QPointF& point);
    void fullScreenMouseUp(const QPointF& point);
    void cursorUpdate(const QPointF& point, bool leftDown);

    // ---- state -------------------------------------------------------------------
    bool activateFullScreen() const { return m_activateFullScreen; }
    void setActivateFullScreen(bool active) { m_activateFullScreen = active; }
    bool isHide() const { return m_isHide; }
    bool isRotating() const { return m_rotating; }
    bool safeClosing() const { return m_safeClosing; }
    int currentRotateDegree() const { return m_currentRotateDegree; }
    double mRatio() const { return m_ratio; }
    QRectF mainDisplayRect() const { return m_mainDisplayRect; }
    bool isWindowVisible() const;
    bool isKeyWindow() const;
    int animationStep() const { return m_animationStep; }
    QRectF targetFrame() const { return m_targetFrame; }
    float targetAngle() const { return m_targetAngle; }
    QImage capturedImage() const { return m_capturedImage; }

    PSSFullScreenWindow* window() const { return m_window; }
    FullScreenRotationWindow* rotationWindow() const { return m_rotationWindow; }
    platform::View* controllView() const { return m_controllView; }
    PSSFullScreenBackgroundView* backgroundView() const { return m_backgroundView; }
    PSSInputView* mouseCapturingView() const { return m_mouseCapturingView; }
    QWidget* pssView() const { return m_pssView; }
    ZRButton* returnSizeButton() const { return m_returnSizeButton; }
    ZRButton* fullRotateButton() const { return m_fullRotateButton; }
    ZRButton* fullCaptureButton() const { return m_fullCaptureButton; }
    ZRButton* fullSizeBySizeButton() const { return m_fullSizeBySizeButton; }
    ZRButton* fullSendURLButton() const { return m_fullSendURLButton; }
    ZRButton* fullMobileHotspotButton() const { return m_fullMobileHotspotButton; }
    ZRButton* fullMenuButton() const { return m_fullMenuButton; }
    ZRButton* fullHomeButton() const { return m_fullHomeButton; }
    ZRButton* fullBackButton() const { return m_fullBackButton; }
    ZRButton* fullHideButton() const { return m_fullHideButton; }

private:
    void buildWindows();
    // Hands the borrowed picture and input view back to the skin, upright.
    void returnViewsToSkin(SkinContentView* skin);
    PSSWindowController* mirroring() const;
    PSSWindowServices& services() const;
    QRectF findRecentlyScreen() const;
    // Shows the window over the display at its level, in front and key.
    void orderFront();
    void updatePSSView();
    double currentPictureRatio() const;
    void layoutViews(const QRectF& picture);
    void initializeFullScreenButtons();
    void placeButtons();
    void returnPSSView();
    void restartConnectingAnimation();
    bool hasHardwareKeys() const;
    bool hasHardwareMenuKey() const;
    void setButtonKind(ZRButton* button, int kind);
    void setButtonState(ZRButton* button, int state);
    void setEnabledWithTip(ZRButton* button, bool enabled, const QString& tipKey);
    QList<ZRButton*> columnButtons() const;
    ZRButton* hitButton(const QPointF& point, bool includeDisabledReturn) const;

    // Turning (PSSFullScreenWindowControllerRotation.cpp).
    void startRotation(bool passToMirroring);
    void makeRotateWindow();
    void sendPSSWindowRotate();
    void fadeOut();
    void fadeIn();
    void animationDidStop();
    void stopAnimation();

    Environment m_env;
    std::recursive_mutex m_lock;

    QPointer<PSSFullScreenWindow> m_window;
    QPointer<FullScreenRotationWindow> m_rotationWindow;
    QPointer<platform::View> m_controllView;
    QPointer<PSSFullScreenBackgroundView> m_backgroundView;
    QPointer<PSSInputView> m_mouseCapturingView;
    QPointer<QWidget> m_pssView;
    // The skin the two views were borrowed from.
    QPointer<SkinContentView> m_lender;
    QPointer<ZRButton> m_returnSizeButton;
    QPointer<ZRButton> m_fullRotateButton;
    QPointer<ZRButton> m_fullCaptureButton;
    QPointer<ZRButton> m_fullSizeBySizeButton;
    QPointer<ZRButton> m_fullSendURLButton;
    QPointer<ZRButton> m_fullMobileHotspotButton;
    QPointer<ZRButton> m_fullMenuButton;
    QPointer<ZRButton> m_fullHomeButton;
    QPointer<ZRButton> m_fullBackButton;
    QPointer<ZRButton> m_fullHideButton;
    QPointer<QVariantAnimation> m_animation;

    QRectF m_mainDisplayRect;
    QRectF m_terminalRect;
    int m_currentRotateDegree = 0;
    double m_ratio = 0;
    bool m_activateFullScreen = false;
    bool m_rotating = false;
    bool m_safeClosing = false;
    // A reload asked during a turn, run at the turn's end.
    bool m_reloadAfterTurn = false;
    bool m_isHide = false;
    bool m_hideOnDeactivate = false;
    bool m_hiddenByDeactivation = false;
    int m_animationStep = 0;
    QRectF m_targetFrame;
    float m_targetAngle = 0;
    QImage m_capturedImage;
    struct SafeCloseWaiter {
        SafeCloseCallback target;
        QVariant object;
    };
    QList<SafeCloseWaiter> m_safeCloseWaiters;

    friend class PSSFullScreenBackgroundView;
    friend class PSSFullScreenWindow;
};
