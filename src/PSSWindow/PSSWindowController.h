// The one mirroring window of the process: a borderless, transparent window
// whose content is the phone skin. The mirroring session, the connection
// controller and the main channel drive it through its entry points; hot
// spots, tool buttons and overlay clicks leave it as notifications and calls
// on its services.
#pragma once

#include "PSSWindow/CapturingView.h"
#include "PSSWindow/KeyboardCapturingWindow.h"
#include "PSSWindow/MouseCapturingView.h"
#include "PSSWindow/PSSRotateWindowController.h"
#include "PSSWindow/PSSWindowServices.h"
#include "PSSWindow/PSSWindowViews.h"
#include "PSSWindow/SkinContentView.h"
#include "PSSWindow/SourceWorkingView.h"
#include "PSSWindow/ToolBoxOwner.h"
#include "Veloquin/Controller/VeloquinMainControllerServices.h"
#include "ui/toolkit/NotificationView.h"

#include <QLabel>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <memory>

class PSSWindowController : public QObject,
                            public VQMirroringWindowServices,
                            public SkinContentOwner,
                            public SourceWorkingOwner,
                            public RotateWindowDelegate,
                            public ToolBoxOwner,
                            public MouseCapturingContext,
                            public NotificationViewDelegate {
    Q_OBJECT
public:
    // What every instance is made with; the application sets it once.
    struct Environment {
        PSSWindowServices* services = nullptr;
        PSSWindowViews views;
        // Clocks of the 0.5 s cursor delay, shortened by tests.
        double cursorDelay = 0.5;
        // The turn's snapshot window; none: the shared one.
        PSSRotateWindowController* rotateWindow = nullptr;
        // Delay between squaring the window and the snapshot of a turn.
        double rotateDelay = 0.1;
    };
    static void setEnvironment(Environment environment);

    // Created on first use; destroySharedInstance closes and forgets it.
    static PSSWindowController& sharedInstance();
    static PSSWindowController* existingInstance();
    static void destroySharedInstance();

    explicit PSSWindowController(Environment environment);
    ~PSSWindowController() override;

    // The toolbar's kinds and the user default that stands for the bundle's
    // "MTPBrowserMode" (default "YES").
    enum ToolbarKind { ModeKind = 0, PinKind = 1, RotateKind = 2, CaptureKind = 4, BrowserKind = 5, ShareUrlKind = 6,
                       PresentationKind = 7 };
    static const QString kMTPBrowserModeKey;
    static void registerDefaults();

    KeyboardCapturingWindow* window() const { return m_window; }
    SkinContentView* skinContentView() const { return m_skin; }
    ConnectionInfo::Ptr connectionInfo() const { return m_connectionInfo; }

    // ---- the session and the connection controller -------------------------
    // Loaded for the user: shown since it was made or last closed. The window
    // is made with the controller, before anything is there to show in it.
    bool isDidLoad() const override { return m_isDidLoad && m_wasShown; }
    // The same answer for any thread, about the window last loaded or closed.
    static bool isLoadedForInput() { return s_loadedForInput.load(); }
    int state() const override { return m_state; }
    void setState(int state) override;
    void makeKeyAndOrderFront() override;
    void deminiaturize() override;
    void setWindowVisible(bool visible) override;
    void closeWindow() override;
    void showWindowWithReposition() override;
    void setSourceWorkingSate(int state) override;
    void showCallForwarding(const QString& callerName, const QString& callerNumber) override;
    void endCallForwarding() override;
    void didClickSourceWorkingViewButton() override;
    void visiablePSSWindowNotification() override;
    void invisiablePSSWindowNotification() override;
    bool sideBySideEnable() const override { return m_sideBySideEnable; }
    void didClickSideBySideButton() override;
    void pssAutoRotation(bool landscape) override;
    bool maximizePSS() const override { return m_maximizePSS; }
    void didCloseTip() override;
    bool activateFullScreen() const override;
    void setActivateFullScreen(bool active) override;
    void closeFullScreenWindow() override;
    bool isFullScreenWindowVisible() const override;
    bool fullScreenButtonsHidden() const override;
    void shouldHideAllFullButtons(bool hide) override;
    void shouldOptimizeRect() override;
    void updateFullScreenButtonState(bool enabled) override;
    void setFullScreenAcceptsMouseMovedEvents(bool accepts) override;
    void setMouseCapturingDragStart(bool started) override;
    void safeCloseFullScreen(std::function<void()> done) override;
    void setConnectionInfo(const ConnectionInfo::Ptr& info) override;
    bool isPSSWindowVisible() const override;
    bool isMiniaturized() const override;
    void setContentViewHidden(bool hidden) override;
    void orderOut() override;
    void destroyInstance() override { destroySharedInstance(); }
    void willCloseQuickInputIfExist() override;
    void didShowTipFileTranfer() override;
    void closeSkinWindow() override;
    void setSideBySideEnable(bool enable) override { m_sideBySideEnable = enable; }
    void setToolBarButtonEnabled(bool enabled) override;
    void setToolBarButtonToolTip(const QString& toolTip) override;
    void setQuickInputButtonEnabled(bool enabled) override;
    void hideButtonInSourceWorkingState() override;
    void showButton() override;
    void setPssViewHidden(bool hidden) override;
    void setSourceWorkingViewState(int state) override;

    // ---- the main channel -----------------------------------------------------
    void setIsVerticalDisplay(bool vertical) override;
    bool isVerticalDisplay() const { return m_isVerticalDisplay; }
    // Whether the phone app is new enough to report its open app: after "4.1.1.2" by number.
    bool checkApkVersion(const QString& apkVersion) override;
    bool isSupportAddThisApp() const { return m_isSupportAddThisApp; }
    void setIsSrcSupportClipboard(bool supported) override { m_isSrcSupportClipboard = supported; }

    // ---- what the skin reads ----------------------------------------------------
    bool hasHardwareMenuKey() const override { return m_hasHardwareMenuKey; }
    bool isSrcSupportClipboard() const override { return m_isSrcSupportClipboard; }
    QLabel* frontLoadingTextField() const override { return m_frontLoadingTextField; }
    QRectF windowFrame() const override;
    void setWindowFrame(const QRectF& frame) override;
    void closeToolBox() override { ShowToolbarBox(false); }

    // ---- what the tool box reads and calls ----------------------------------------
    bool isCallConnected() const override { return services().isCallConnected(); }
    bool isOffHooked() const override { return services().isOffHooked(); }
    bool isAlwaysOnTop() const override { return m_alwaysOnTop; }
    bool isSkinRotated() const override { return m_skin && m_skin->rotated(); }
    bool isPresentationOn() const override { return m_sideBySideEnable; }
    void toolBoxPin() override { didClickAlwaysOnTopSkinWindow(); }
    void toolBoxRotate() override { rotateSkinWindow(); }
    void toolBoxCapture() override { didClickCaptureButton(); }
    void toolBoxPresentation() override { didClickSideBySideButton(); }
    void toolBoxTransparency() override { didClickWindowTransparency(); }
    std::optional<TransparencyPanelSite> transparencyPanelSite() const override;

    // ---- what the input view reads --------------------------------------------------
    bool isTabletMode() const override { return services().isTabletMode(); }
    bool isHorizontalOrientation() const override { return services().isHorizontalOrientation(); }
    bool isPressedCtrl() const override { return services().isPressedCtrl(); }
    bool isZooming() const override { return services().isZooming(); }
    void setIsZooming(bool zooming) override { services().setIsZooming(zooming); }
    bool skinRotated() const override { return isSkinRotated(); }
    std::optional<int> pictureQuarterTurns() const override;
    bool isShowTip() const override { return m_skin && m_skin->isShowTip(); }
    bool fullScreenActiveAndHidden() const override;
    void closeToolBoxAndMoreDrop() override;
    void showFullScreenButtons() override { services().showFullScreenButtons(); }

    // ---- actions ------------------------------------------------------------------
    void menuButtonDidDown();
    void menuButtonDidUp();
    void homeButtonDidDown();
    void homeButtonDidUp();
    void backButtonDidDown();
    void backButtonDidUp();
    void ShowToolbarBox(bool open);
    void openToolBarBox();
    void didClickAlwaysOnTopSkinWindow();
    void changeSkinAlwaysOnTopState(bool on);
    void didClickCaptureButton();
    void didClickShareUrlButton();
    void didClickMTPBrowser();
    void changeVeloquinModetoKMS();
    void didClickWindowTransparency();
    void didClickQuickInputBtn();
    void minimizeSkinWindow();
    void maximizeSkinWindow();
    void HandleMouseDownEvent() override;
    void changePSSViewStateOncalling();
    void SetToolBarSwitchModeToolTip();

    // ---- the message banner ---------------------------------------------------------
    // A small window near the top right of the main screen with the message;
    // a click on it opens the message's app on the phone and brings the
    // mirroring window back.
    void showMess(const QString& message, const QString& typeAppOnDevice);
    void dismissTheNotification() override;
    QWidget* messageWindow() const { return m_messageWindow; }

    // ---- rotation (PSSWindowControllerRotation.cpp) ---------------------------------------
    void rotateSkinWindow();
    void sendRotateNotificationWithDegree(int degree);
    void startRotateTo(int degree);
    void rotateAfterDelay();
    void willSkinViewRotate() override;
    void didSkinViewRotate() override;
    void initRotate();
    void updateButtonImagesAfterRotate(bool rotated);
    int findCurrentRotateDegree() const { return m_currentRotateDegree; }
    QRectF targetRect() const { return m_targetRect; }

    // ---- sizing (PSSWindowControllerGeometry.cpp) ------------------------------------
    void initializeWindowSizeByContentView();
    void updateWindowSizeToSquare() override;
    QRectF findWindowSizeToContentSize() const;
    void updateWindowSizeToContentSize() override;
    // A frame for the window on the remembered screen, with the skin's extent on it.
    QRectF findProperFrameForWindow() const;

    // ---- state read by other parts and tests -------------------------------------
    bool isUpdateCursor() const override { return m_isUpdateCursor; }
    bool toolBarToggle() const override { return m_toolBarToggle; }
    bool alwaysOnTop() const { return m_alwaysOnTop; }
    bool isQuillDevice() const { return m_isQuillDevice; }
    int currentRotateDegree() const override { return m_currentRotateDegree; }
    bool isAutoRotate() const override { return m_isAutoRotate; }
    // Tests only: the turn's record alone, without turning the window
    // (initRotate brings a window upright).
    void setRotateState(int degree, bool automatic);
    CapturingView* boundView() const { return m_boundView; }
    ZRButton* modeButton() const { return m_modeButton; }
    ZRButton* pinButton() const { return m_pinButton; }
    ZRButton* rotateButton() const { return m_rotateButton; }
    ZRButton* captureButton() const { return m_captureButton; }
    ZRButton* shareUrlButton() const { return m_shareUrlButton; }
    ZRButton* mtpBrowserButton() const { return m_mtpBrowserButton; }
    ZRButton* sidebysideButton() const { return m_sidebysideButton; }
    QWidget* mtpBrowserLineView() const { return m_mtpBrowserLineView; }
    QWidget* newToolBoxView() const { return m_newToolBoxView; }
    QWidget* quickInputWindow() const { return m_quickInputWindow; }
    // Test hook: the flash's steps.
    using FlashTickerMaker = std::function<std::unique_ptr<RepeatingTicker>()>;
    void setFlashTickerMaker(FlashTickerMaker maker) { m_flashTickerMaker = std::move(maker); }

signals:
    void stateChanged(int state);

private:
    void applyState(int state);
    void windowDidLoad();
    void initializeContentView();
    void buildToolbar();
    void setToolbarKinds();
    void localizeUI();
    void stateDidChange(int state);
    void postHotSpot(const QString& transport1, const QString& transport2);
    void close();
    int pssType() const override;
    void saveRotateDegree();
    void postWindowRotation();
    PSSRotateWindowController& rotateWindow() const;

    Environment m_env;
    PSSWindowServices& services() const { return m_env.services ? *m_env.services : noPSSWindowServices(); }

    QPointer<KeyboardCapturingWindow> m_window;
    QPointer<QWidget> m_messageWindow;
    QString m_messageApp;
    QPointer<SkinContentView> m_skin;
    QPointer<QLabel> m_frontLoadingTextField;
    QPointer<QWidget> m_newToolBoxView;
    QPointer<QWidget> m_quickInputWindow;
    QPointer<CapturingView> m_boundView;
    QPointer<ZRButton> m_modeButton;
    QPointer<ZRButton> m_pinButton;
    QPointer<ZRButton> m_rotateButton;
    QPointer<ZRButton> m_captureButton;
    QPointer<ZRButton> m_shareUrlButton;
    QPointer<ZRButton> m_mtpBrowserButton;
    QPointer<ZRButton> m_sidebysideButton;
    QPointer<QWidget> m_mtpBrowserLineView;
    QPointer<QWidget> m_pinLineView;
    QPointer<QWidget> m_rotateLineView;
    QPointer<QWidget> m_captureLineView;
    QPointer<QWidget> m_sideBySideLineView;
    FlashTickerMaker m_flashTickerMaker;

    ConnectionInfo::Ptr m_connectionInfo;
    int m_state = 0;
    bool m_toolBarToggle = false;
    bool m_alwaysOnTop = false;
    bool m_sideBySideEnable = false;
    bool m_isVerticalDisplay = false;
    bool m_hasHardwareMenuKey = false;
    bool m_isSupportAddThisApp = false;
    bool m_isSrcSupportClipboard = false;
    bool m_isUpdateCursor = false;
    // Written through setLoaded, which publishes isLoadedForInput.
    bool m_isDidLoad = false;
    bool m_wasShown = false;
    void setLoaded(bool didLoad, bool wasShown);
    static inline std::atomic<bool> s_loadedForInput{false};
    bool m_maximizePSS = false;
    bool m_isQuillDevice = false;
    int m_currentRotateDegree = 0;
    bool m_isAutoRotate = false;
    QRectF m_targetRect;
    bool m_autoRotateAllowed = true;
};
