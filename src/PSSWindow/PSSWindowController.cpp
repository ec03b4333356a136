// The mirroring window controller: the shared instance, loading and showing
// the window, the window's state and the entry points of the session, the
// connection controller and the main channel.
#include "PSSWindow/PSSWindowController.h"
#include "platform/Wiring.h"

#include "PSSSession/PSSSessionNotifications.h"
#include "PSSWindow/CapturingView.h"
#include "PSSWindow/KeyboardCapturingWindow.h"
#include "PSSWindow/PSSFullScreenWindow.h"
#include "PSSWindow/PSSFullScreenWindowController.h"
#include "PSSWindow/NewToolBoxView.h"
#include "PSSWindow/PSSUtil.h"
#include "PSSWindow/SkinChoice.h"
#include "PSSWindow/VQConnectingView.h"
#include "common/DottedVersion.h"
#include "common/LocalExtensions.h"
#include "common/ViewUtil.h"
#include "file_transfer/ui/TipFileTranferView.h"
#include "platform/NotificationCenter.h"
#include "platform/QtLog.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRImageButtonCells.h"

#include <mutex>

namespace {

constexpr const char* kTag = "PSSWindow";

// Guards both g_instance and g_environment. It is not recursive, so code that runs while it is
// held must not call the static accessors below.
std::mutex g_instanceMutex;
std::unique_ptr<PSSWindowController> g_instance;
PSSWindowController::Environment g_environment;

const QString kUpdateMenuForShortCut = QStringLiteral("UpdateMenuForShortCutNotification");
const QString kTransparencyValue = QStringLiteral("TRANSPARENCY_VALUE");

ZRButton* toolbarButton(QWidget* parent, PSSWindowController::ToolbarKind kind)
{
    // The kind is set while the cell is still held here; once the button owns it, it is reached
    // through cellAs().
    auto cell = std::make_unique<ZRToolbarButtonCell>();
    cell->setToolBarType(kind);
    return new ZRButton(parent, std::move(cell));
}

} // namespace

const QString PSSWindowController::kMTPBrowserModeKey = QStringLiteral("MTPBrowserMode");

void PSSWindowController::registerDefaults()
{
    platform::UserDefaults::standardUserDefaults().registerDefaults({{kMTPBrowserModeKey, QStringLiteral("YES")}});
}

void PSSWindowController::setEnvironment(Environment environment)
{
    std::lock_guard lock(g_instanceMutex);
    // An instance takes its own copy when it is created, so a new environment reaches only the
    // next shared instance, not one that already exists.
    g_environment = std::move(environment);
}

PSSWindowController& PSSWindowController::sharedInstance()
{
    std::lock_guard lock(g_instanceMutex);
    if (!g_instance)
        g_instance = std::make_unique<PSSWindowController>(g_environment);
    return *g_instance;
}

PSSWindowController* PSSWindowController::existingInstance()
{
    std::lock_guard lock(g_instanceMutex);
    return g_instance.get();
}

// The instance is moved out under the lock but closed and destroyed after the lock is released.
// Whatever close() or the destructor triggers can then call existingInstance() without blocking,
// and it gets null rather than a controller that is half torn down.
void PSSWindowController::destroySharedInstance()
{
    std::unique_ptr<PSSWindowController> instance;
    {
        std::lock_guard lock(g_instanceMutex);
        instance = std::move(g_instance);
    }
    if (instance)
        instance->close();
}

PSSWindowController::PSSWindowController(Environment environment) : m_env(std::move(environment))
{
    // Must come before windowDidLoad(), because localizeUI() deletes the browser button unless
    // this key reads YES.
    registerDefaults();
    // Filled in before the skin and the toolbox are built, since both take their views from this
    // set.
    m_env.views = m_env.views.withDefaults();
    m_window = new KeyboardCapturingWindow(m_env.services);
    m_window->setObjectName(QStringLiteral("PSSWindowController"));
    m_skin = new SkinContentView(m_env.views, m_env.services, this, m_window);
    m_window->setInputView(m_skin->mouseCapturingView());
    // The view set may supply another kind of input view, which then simply gets no context.
    if (auto* input = qobject_cast<MouseCapturingView*>(m_skin->mouseCapturingView()))
        input->setContext(this);
    m_frontLoadingTextField = new QLabel(m_skin->connectingView());
    m_frontLoadingTextField->setAlignment(Qt::AlignCenter);
    m_frontLoadingTextField->hide();
    // The toolbar has to exist before windowDidLoad(), which sets tooltips on its buttons without
    // checking them for null.
    buildToolbar();

    connect(m_skin, &SkinContentView::minimizeClicked, this, &PSSWindowController::minimizeSkinWindow);
    connect(m_skin, &SkinContentView::maximizeClicked, this, &PSSWindowController::maximizeSkinWindow);
    connect(m_skin, &SkinContentView::closeClicked, this, &PSSWindowController::closeSkinWindow);
    // Whatever the state, connecting included, the user's close of the window
    // leaves mirroring for the dashboard, as the skin's close button does.
    connect(m_window, &KeyboardCapturingWindow::closedByUser, this, &PSSWindowController::closeSkinWindow);
    connect(m_skin, &SkinContentView::toolBarButtonClicked, this, &PSSWindowController::openToolBarBox);
    connect(m_skin, &SkinContentView::quickInputClicked, this, &PSSWindowController::didClickQuickInputBtn);
    if (auto* tips = qobject_cast<TipFileTranferView*>(m_skin->tipFileTranferView()))
        connect(tips, &TipFileTranferView::closeClicked, this, &PSSWindowController::didCloseTip);
    connect(m_window, &KeyboardCapturingWindow::resized, this, [this] {
        m_skin->updateContentViewSizeAndPositionByWindow();
        m_skin->updateComponentsFrame(true);
    });
    connect(m_window, &KeyboardCapturingWindow::screenChanged, this, [this] {
        if (services().isFullScreenActive() && services().isFullScreenVisible())
            services().reloadFullScreenWindow();
    });
    // Runs last because it uses the window, the skin, the loading label and the toolbar buttons
    // built above.
    windowDidLoad();
}

PSSWindowController::~PSSWindowController()
{
    // Input is told first that the window is no longer loaded, before the objects behind it go
    // away.
    setLoaded(false, false);
    // The rotation window, the run loop and the notification center can each hold a way back to
    // this object. All three are cut before the windows are deleted, so none can call into a
    // controller that is partly destroyed.
    rotateWindow().forgetDelegate(this);
    platform::RunLoop::cancelPerforms(this);
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    delete m_messageWindow.data();
    delete m_window.data();
}

void PSSWindowController::setLoaded(bool didLoad, bool wasShown)
{
    m_isDidLoad = didLoad;
    m_wasShown = wasShown;
    // Both fields are set before isDidLoad() is evaluated, so the stored copy matches them. Change
    // the two flags through this method; writing a field directly would leave the input side with
    // an old value.
    s_loadedForInput.store(isDidLoad());
}

// Builds the toolbox and its buttons once, from the constructor. The kinds given here are set
// again by setToolbarKinds() on load and on each repositioned show, and tooltips come later from
// localizeUI().
void PSSWindowController::buildToolbar()
{
    m_newToolBoxView = m_env.views.toolBoxView(m_skin);
    m_newToolBoxView->hide();
    m_skin->setNewToolBarBoxView(m_newToolBoxView);
    auto* box = qobject_cast<NewToolBoxView*>(m_newToolBoxView.data());
    // Only the real panel knows an owner; the view set may supply a plain widget, whose buttons
    // then stay visible.
    if (box)
        box->setOwner(this);
    m_modeButton = toolbarButton(m_newToolBoxView, ModeKind);
    m_pinButton = toolbarButton(m_newToolBoxView, PinKind);
    m_rotateButton = toolbarButton(m_newToolBoxView, RotateKind);
    m_captureButton = toolbarButton(m_newToolBoxView, CaptureKind);
    m_mtpBrowserButton = toolbarButton(m_newToolBoxView, BrowserKind);
    m_shareUrlButton = toolbarButton(m_newToolBoxView, ShareUrlKind);
    m_sidebysideButton = toolbarButton(m_newToolBoxView, PresentationKind);
    m_mtpBrowserLineView = new QWidget(m_newToolBoxView);
    m_pinLineView = new QWidget(m_newToolBoxView);
    m_rotateLineView = new QWidget(m_newToolBoxView);
    m_captureLineView = new QWidget(m_newToolBoxView);
    m_sideBySideLineView = new QWidget(m_newToolBoxView);
    // The panel's own items stand for these; they keep the window's states.
    if (box) {
        // This loop must follow the creation of the buttons and line views, as a child added later
        // would not be hidden. The search stops at direct children, so the widgets inside the
        // panel's items are left alone.
        for (QWidget* w : m_newToolBoxView->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!qobject_cast<ItemToolBoxView*>(w))
                w->hide();
        }
    }

    connect(m_modeButton, &ZRButton::clicked, this, &PSSWindowController::changeVeloquinModetoKMS);
    connect(m_pinButton, &ZRButton::clicked, this, &PSSWindowController::didClickAlwaysOnTopSkinWindow);
    connect(m_captureButton, &ZRButton::clicked, this, &PSSWindowController::didClickCaptureButton);
    // While rotation is automatic a click on this button does nothing.
    connect(m_rotateButton, &ZRButton::clicked, this, [this] {
        if (!m_isAutoRotate)
            rotateSkinWindow();
    });
    connect(m_mtpBrowserButton, &ZRButton::clicked, this, &PSSWindowController::didClickMTPBrowser);
    connect(m_shareUrlButton, &ZRButton::clicked, this, &PSSWindowController::didClickShareUrlButton);
    connect(m_sidebysideButton, &ZRButton::clicked, this, [this] { didClickSideBySideButton(); });
}

void PSSWindowController::windowDidLoad()
{
    const QVariant transparency = platform::UserDefaults::standardUserDefaults().objectForKey(kTransparencyValue);
    // The stored value is a percentage, so 80 gives an opacity of 0.8. With nothing stored the
    // window keeps its own opacity.
    if (transparency.isValid())
        m_window->setWindowOpacity(transparency.toFloat() / 100);
    m_window->setMouseTracking(true);

    auto& center = platform::NotificationCenter::defaultCenter();
    // The handler captures this, so the observer has to be removed before the controller dies;
    // close() and the destructor both do it.
    center.addObserver(this, kUpdateMenuForShortCut, [this](const platform::Notification&) {
        SetToolBarSwitchModeToolTip();
        changePSSViewStateOncalling();
    });
    connect(this, &PSSWindowController::stateChanged, this, &PSSWindowController::stateDidChange);
    // Connecting the signal reports nothing about the state already held, so the slot is called
    // once by hand.
    stateDidChange(m_state);

    m_isUpdateCursor = false;
    m_currentRotateDegree = 0;
    m_autoRotateAllowed = true;
    initializeContentView();
    initializeWindowSizeByContentView();
    setToolbarKinds();
    localizeUI();
    // Set last: until then setConnectionInfo() only stores the phone and showCallForwarding() does
    // nothing, so neither touches a window that is still being set up.
    setLoaded(true, m_wasShown);
}

// Runs on load, on each repositioned show and when another phone arrives. It works without a
// connection too: the skin chooser then gets null and the hardware key flags become false.
void PSSWindowController::initializeContentView()
{
    const ConnectionInfo* info = m_connectionInfo.get();
    const QString name = SkinProfile::chooseSkinName(info);
    m_isQuillDevice = name == SkinProfile::kMobileQuill;
    // localizeUI() reads this flag to choose between the menu and the recent apps tooltip, so this
    // method has to run before it.
    m_hasHardwareMenuKey = info && info->hasHardwareMenuKey().toBool();
    m_skin->setConnectionInfo(m_connectionInfo);
    m_skin->setSkinWithModelName(name);
    m_skin->setHasHardwareKeys(info && info->hasHardwareKeys().toBool());
    SkinContentView::addTarget(m_skin->menuButton(), [this] { menuButtonDidDown(); }, [this] { menuButtonDidUp(); });
    SkinContentView::addTarget(m_skin->homeButton(), [this] { homeButtonDidDown(); }, [this] { homeButtonDidUp(); });
    SkinContentView::addTarget(m_skin->backButton(), [this] { backButtonDidDown(); }, [this] { backButtonDidUp(); });
}

void PSSWindowController::setToolbarKinds()
{
    const std::pair<ZRButton*, ToolbarKind> kinds[] = {
        {m_modeButton, ModeKind},         {m_pinButton, PinKind},           {m_rotateButton, RotateKind},
        {m_captureButton, CaptureKind},   {m_mtpBrowserButton, BrowserKind}, {m_shareUrlButton, ShareUrlKind},
        {m_sidebysideButton, PresentationKind}};
    for (const auto& [button, kind] : kinds) {
        // The browser button may be gone, because localizeUI() deletes it when the browser mode is
        // not YES, and this method runs again on later shows.
        if (!button)
            continue;
        if (auto* cell = button->cellAs<ZRToolbarButtonCell>())
            cell->setToolBarType(kind);
        button->update();
    }
}

void PSSWindowController::localizeUI()
{
    m_modeButton->setToolTip(localizedString(QStringLiteral("NAS_KEYBOARD_SHARING_MODE")));
    m_pinButton->setToolTip(localizedString(QStringLiteral("NAS_SIDEMENU_PIN")));
    m_rotateButton->setToolTip(localizedString(QStringLiteral("NAS_SIDEMENU_ROTATION")));
    m_captureButton->setToolTip(localizedString(QStringLiteral("NAS_SIDEMENU_CAPTURE")));
    m_skin->homeButton()->setToolTip(localizedString(QStringLiteral("NAS_SETTING_HOME")));
    m_skin->menuButton()->setToolTip(
        localizedString(m_hasHardwareMenuKey ? QStringLiteral("NAS_MENU") : QStringLiteral("NAS_RECENT_APPS")));
    m_skin->backButton()->setToolTip(localizedString(QStringLiteral("NAS_SETTING_BACK")));
    m_shareUrlButton->setToolTip(localizedString(QStringLiteral("NAS_SEND_URL")));
    // The tooltip names what a click would do, not the present mode: with presentation on it
    // offers to disable it.
    m_sidebysideButton->setToolTip(localizedString(services().fullScreenPresentationFlag()
                                                       ? QStringLiteral("NAS_OPT_DISABLE_PRESENTATION_MODE")
                                                       : QStringLiteral("NAS_OPT_ENABLE_PRESENTATION_MODE")));
    m_frontLoadingTextField->setText(localizedString(QStringLiteral("NAS_CONNECTING")));
    if (platform::UserDefaults::standardUserDefaults().stringForKey(kMTPBrowserModeKey) == u"YES") {
        m_mtpBrowserButton->setToolTip(localizedString(QStringLiteral("NAS_OPEN_DEVICE_MEMORY")));
    } else {
        // The pointers turn null along with the widgets, so a repeated call deletes null, which
        // does nothing.
        delete m_mtpBrowserButton.data();
        delete m_mtpBrowserLineView.data();
    }
}

// ---- showing, state and closing ------------------------------------------------------

void PSSWindowController::showWindowWithReposition()
{
    // Stays false until the delayed call queued by state 2 sets it.
    m_isUpdateCursor = false;
    m_autoRotateAllowed = true;
    m_window->setWindowTitle(m_connectionInfo ? m_connectionInfo->userFriendlyDisplayName() : QString());
    // The controller can be shown again for another connection, so skin, size, button kinds and
    // texts are all taken anew. The content is sized before updateWindowSizeToContentSize() fits
    // the window to it.
    initializeContentView();
    initializeWindowSizeByContentView();
    setToolbarKinds();
    localizeUI();
    updateWindowSizeToContentSize();
    // The frame is recorded after the window has been fitted to its content, so it is the new
    // frame that is remembered.
    services().setRecentlyShowedWindow(m_window, m_window->frame());
    // The display direction is put back to its starting value before initRotate() deals with
    // rotation.
    setIsVerticalDisplay(false);
    initRotate();
    m_window->makeKeyAndOrderFront();
    m_skin->updateComponentsFrame(false);
    m_window->show();
    // Only the shown flag is raised; whether the window has loaded stays as it was.
    setLoaded(m_isDidLoad, true);
}

// The filtered way into applyState(). Only 3 during 4 is dropped; 0, 1 and 2 still replace a
// ringing call.
void PSSWindowController::setState(int state)
{
    // The call-forwarding view holds while its call rings; only its end leaves it.
    if (state == 3 && m_state == 4)
        return;
    applyState(state);
}

void PSSWindowController::showCallForwarding(const QString& callerName, const QString& callerNumber)
{
    if (!m_isDidLoad)
        return;
    // Goes to applyState() directly, so a forwarded call takes over from whatever state is
    // current.
    applyState(4);
    m_skin->setCallerFields(callerName, callerNumber);
}

void PSSWindowController::endCallForwarding()
{
    // setState(3) would be dropped here because m_state is still 4, hence the direct call. In any
    // other state there is no call view to leave and nothing happens.
    if (m_state == 4)
        applyState(3);
}

void PSSWindowController::applyState(int state)
{
    // Stored before anything else, so services called below and listeners to stateChanged already
    // find the new state.
    m_state = state;
    // Both indicators are cleared for every state first. State 1 then turns the animation back on
    // and state 2 the button, so a new case need only set what differs.
    services().updatePhoneMirroringButtonState(0);
    services().pssScreenLoadingAnimation(0);
    switch (state) {
    case 0:
        m_skin->pssViewBringSubviewToFront(m_skin->disconnectedView());
        break;
    case 1:
        services().pssScreenLoadingAnimation(1);
        m_skin->pssViewBringSubviewToFront(m_skin->connectingView());
        if (m_toolBarToggle)
            openToolBarBox();
        break;
    case 2: {
        m_skin->pssViewBringSubviewToFront(m_skin->pssImageView());
        services().updatePhoneMirroringButtonState(1);
        // The call comes after cursorDelay, when the controller may be gone. close() and the
        // destructor cancel it, and the QPointer makes a late call harmless.
        QPointer<PSSWindowController> self(this);
        platform::RunLoop::performAfter(this, "updateCursor", m_env.cursorDelay, [self] {
            if (self)
                self->m_isUpdateCursor = true;
        });
        // A turn made by hand is announced again when the picture comes up. After
        // setRotateState(1, false) this posts the rotate event with 1; after setRotateState(1,
        // true) it posts nothing.
        if (m_currentRotateDegree == 1 && !m_isAutoRotate)
            platform::NotificationCenter::defaultCenter().post(PSSSessionNotification::DeviceRotateEvent, nullptr,
                                                               {{PSSSessionNotification::ObjectKey, 1}});
        break;
    }
    case 3:
        // The owner is set before the view comes to the front, so its button has somewhere to
        // report from the first click.
        m_skin->sourceWorkingView()->setOwnerDelegate(this);
        m_skin->pssViewBringSubviewToFront(m_skin->sourceWorkingView());
        if (m_toolBarToggle)
            openToolBarBox();
        break;
    case 4:
        m_skin->pssViewBringSubviewToFront(m_skin->pssCallForwardView());
        break;
    // An unknown state brings no view forward, but it is still stored and still emitted.
    default:
        break;
    }
    // Emitted after the views have been swapped, and also when the state is the same as before, so
    // listeners must bear repeats.
    emit stateChanged(state);
}

void PSSWindowController::stateDidChange(int state)
{
    // Only state 3 acts here, and it only disables. Leaving state 3 does not enable the buttons
    // again through this slot.
    if (state != 3)
        return;
    if (m_captureButton)
        m_captureButton->setEnabled(false);
    services().setFullScreenButtonsEnabled(false, false);
}

// Records the turn without performing it. applyState() reads both values on entering state 2, and
// the rotate button checks the automatic flag on each click.
void PSSWindowController::setRotateState(int degree, bool automatic)
{
    m_currentRotateDegree = degree;
    m_isAutoRotate = automatic;
}

void PSSWindowController::setConnectionInfo(const ConnectionInfo::Ptr& info)
{
    // Pointers are compared, not contents: the same object with altered fields counts as unchanged
    // and leaves the skin alone. A null info is stored but keeps the present skin and size.
    const bool changed = info != m_connectionInfo;
    m_connectionInfo = info;
    // A window that loaded before it knew the phone takes the phone's skin
    // and size now, shown or not.
    if (changed && info && m_isDidLoad) {
        initializeContentView();
        initializeWindowSizeByContentView();
        updateWindowSizeToContentSize();
        m_skin->updateComponentsFrame(false);
    }
}

int PSSWindowController::pssType() const { return m_connectionInfo ? m_connectionInfo->pssType() : 0; }

// Undoes the session's effects on the services and closes the window, but does not delete the
// controller; destroySharedInstance() does that right afterwards. The skin must still exist, as
// several steps use it.
void PSSWindowController::close()
{
    if (m_sideBySideEnable)
        services().setSupportCallWithPresentationMode(false);
    services().freeRecentlyShowedWindow();
    services().setIsHorizontalOrientation(false);
    services().closeFullScreenWindow();
    services().setIsOffHooked(false);
    m_connectionInfo.reset();
    m_skin->setNewToolBarBoxView(nullptr);
    didCloseTip();
    // The ratio is handed to the services while the skin is still there to ask.
    services().setSkinRatio(m_skin->ratio());
    // From here on a state change no longer reaches stateDidChange(), and the removals below stop
    // notifications and delayed calls before the window closes.
    disconnect(this, &PSSWindowController::stateChanged, this, &PSSWindowController::stateDidChange);
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    platform::RunLoop::cancelPerforms(this);
    // A turn in progress would otherwise call back into this controller after its window has
    // closed.
    rotateWindow().forgetDelegate(this);
    m_window->closeByProgram();
    setLoaded(false, false);
}

// Closes no window itself. The skin's close button and the window's own close both end here, and
// the change of main state does the rest.
void PSSWindowController::closeSkinWindow()
{
    services().dashboardEnableScreenSaver();
    services().setMainState(3);
    services().changeTrayIconNormal();
}

void PSSWindowController::makeKeyAndOrderFront() { m_window->makeKeyAndOrderFront(); }

// Clears only the minimized bit, so a maximized or full-screen state survives.
void PSSWindowController::deminiaturize() { m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized); }

void PSSWindowController::setWindowVisible(bool visible)
{
    m_window->setVisible(visible);
    // Once shown, the window counts as shown: hiding it here does not take the flag back, only
    // setLoaded() with false does.
    setLoaded(m_isDidLoad, m_wasShown || visible);
}

// Unlike close(), this leaves the connection, the observers and the services' state untouched.
void PSSWindowController::closeWindow() { m_window->closeByProgram(); }

bool PSSWindowController::isPSSWindowVisible() const { return m_window && m_window->isVisible(); }

bool PSSWindowController::isMiniaturized() const { return m_window && m_window->isMinimized(); }

void PSSWindowController::setContentViewHidden(bool hidden) { m_skin->setHidden(hidden); }

void PSSWindowController::orderOut() { m_window->hide(); }

// ---- the session's and the channel's entry points ---------------------------------------

void PSSWindowController::setSourceWorkingSate(int state)
{
    m_skin->sourceWorkingView()->setSourceWorkingState(state);
}

void PSSWindowController::setSourceWorkingViewState(int state) { setSourceWorkingSate(state); }

void PSSWindowController::didClickSourceWorkingViewButton()
{
    // While a call is off the hook the click is ignored and the view stays. Otherwise the picture
    // comes forward, but m_state is not changed here.
    if (services().isOffHooked())
        return;
    m_skin->pssViewBringSubviewToFront(m_skin->pssImageView());
}

void PSSWindowController::visiablePSSWindowNotification()
{
    // Only posts the wish; no window is shown by this method itself, and its counterpart below
    // likewise hides none.
    platform::NotificationCenter::defaultCenter().post(PSSSessionNotification::SinkWantToUse);
}

void PSSWindowController::invisiablePSSWindowNotification()
{
    platform::NotificationCenter::defaultCenter().post(PSSSessionNotification::InvisiablePSSWindow);
}

bool PSSWindowController::activateFullScreen() const { return services().isFullScreenActive(); }

void PSSWindowController::closeFullScreenWindow() { services().closeFullScreenWindow(); }

// ---- full-screen mirroring, as the session asks for it ---------------------------
// The full-screen window is the process's shared one; before it was first
// shown there is nothing to hide, lay out or leave.

void PSSWindowController::setActivateFullScreen(bool active)
{
    if (auto* f = PSSFullScreenWindowController::existingInstance())
        f->setActivateFullScreen(active);
}

bool PSSWindowController::isFullScreenWindowVisible() const { return services().isFullScreenVisible(); }

bool PSSWindowController::fullScreenButtonsHidden() const { return services().isFullScreenButtonsHidden(); }

void PSSWindowController::shouldHideAllFullButtons(bool hide)
{
    if (auto* f = PSSFullScreenWindowController::existingInstance())
        f->shouldHideAllFullButtons(hide);
}

void PSSWindowController::shouldOptimizeRect()
{
    if (auto* f = PSSFullScreenWindowController::existingInstance())
        f->shouldOptimizeRect();
}

void PSSWindowController::updateFullScreenButtonState(bool enabled)
{
    if (auto* f = PSSFullScreenWindowController::existingInstance())
        f->updateFullScreenButtonState(enabled);
}

void PSSWindowController::setFullScreenAcceptsMouseMovedEvents(bool accepts)
{
    auto* f = PSSFullScreenWindowController::existingInstance();
    // The full-screen controller can exist without a window, so both are checked.
    if (f && f->window())
        f->window()->setMouseTracking(accepts);
}

void PSSWindowController::setMouseCapturingDragStart(bool started)
{
    if (m_skin && m_skin->mouseCapturingView())
        m_skin->mouseCapturingView()->setBDragStart(started);
}

// Calls done at once, before returning, when there is no active full-screen window; otherwise it
// runs from the callback of safeClose(). Callers must be ready for either order. An empty function
// is allowed.
void PSSWindowController::safeCloseFullScreen(std::function<void()> done)
{
    auto* f = PSSFullScreenWindowController::existingInstance();
    if (!f || !f->activateFullScreen()) {
        if (done)
            done();
        return;
    }
    f->safeClose([done = std::move(done)](const QString&, const QVariant&) {
        if (done)
            done();
    },
                 QVariant());
}

void PSSWindowController::setIsVerticalDisplay(bool vertical)
{
    m_isVerticalDisplay = vertical;
    m_skin->setIsVertical(vertical);
    // The skin may have no video surface. The OpenGL surface passes the direction on to its
    // pipeline owner, while the base class ignores it.
    if (PSSVideoSurface* surface = m_skin->videoSurface())
        surface->setVerticalDisplay(vertical);
}

bool PSSWindowController::checkApkVersion(const QString& apkVersion)
{
    // The answer is kept as well as returned, so the member holds the result for the version
    // checked last.
    m_isSupportAddThisApp = DottedVersion::isAfter(apkVersion, QStringLiteral("4.1.1.2"));
    return m_isSupportAddThisApp;
}

void PSSWindowController::didShowTipFileTranfer()
{
    // The tip is drawn and moved to its stage before it is shown, and raised so that sibling
    // widgets do not cover it.
    m_skin->drawTipForEachStep();
    m_skin->changeStageOfTip();
    if (QWidget* tip = m_skin->tipFileTranferView()) {
        tip->show();
        tip->raise();
    }
    m_skin->setIsShowTip(true);
}

// close() calls this whether or not a tip is up, so it has to work with no tip view and with the
// tip already hidden.
void PSSWindowController::didCloseTip()
{
    m_skin->stopTimer();
    if (QWidget* tip = m_skin->tipFileTranferView())
        tip->hide();
    m_skin->update();
    services().redrawFullScreenWindow();
    m_skin->setIsShowTip(false);
}

void PSSWindowController::willCloseQuickInputIfExist()
{
    if (m_quickInputWindow) {
        m_quickInputWindow->close();
        // Deletion waits for the event loop, so this may be called from one of the window's own
        // handlers.
        m_quickInputWindow->deleteLater();
    }
}

void PSSWindowController::setToolBarButtonEnabled(bool enabled) { m_skin->toolBarButton()->setEnabled(enabled); }

void PSSWindowController::setToolBarButtonToolTip(const QString& toolTip) { m_skin->toolBarButton()->setToolTip(toolTip); }

void PSSWindowController::setQuickInputButtonEnabled(bool enabled) { m_skin->quickInputBtn()->setEnabled(enabled); }

void PSSWindowController::hideButtonInSourceWorkingState() { m_skin->hideButtonInSourceWorkingState(); }

void PSSWindowController::showButton() { m_skin->showButton(); }

void PSSWindowController::setPssViewHidden(bool hidden)
{
    // A skin without a video view is left as it is.
    if (QWidget* view = m_skin->pssView())
        view->setHidden(hidden);
}

VQ_WIRED_SLOT("PSSWindowController::environment.services", g_environment.services);
