// The mirroring window's services, the dashboard's relay and the popups'
// services over the connection controller and the main window controller.
#include "app/AppWindowServices.h"

#include "CallForwarding/BPIncomingCallWindowController.h"
#include "CallForwarding/BPNotificationsWindowController.h"
#include "CallForwarding/CallForwardingSendRejectMessage.h"
#include "CallForwarding/PSSCallForwardView.h"
#include "CallForwarding/RemoteCallController.h"
#include "PSSWindow/MouseCapturingView.h"
#include "PSSWindow/NewToolBoxView.h"
#include "PSSWindow/PSSFullScreenWindowController.h"
#include "PSSWindow/PSSMirroringWindowProxy.h"
#include "PSSWindow/PSSWindowController.h"
#include "PSSWindow/SkinContentView.h"
#include "Veloquin/ConnectionInfo.h"
#include "Veloquin/Controller/MCAppListKeeper.h"
#include "Veloquin/Controller/VeloquinMainController.h"
#include "Veloquin/USBDevice.h"
#include "app/AppFeatureServices.h"
#include "app/AppPhoneFeatures.h"
#include "file_transfer/ui/DragDropView.h"
#include "file_transfer/ui/FileCursorWindowController.h"
#include "platform/ViewGeometry.h"
#include "settings/ShortCutRecorder.h"
#include "ui/dashboard/DashBoardViewController.h"
#include "ui/dashboard/popups/MLPopupManager.h"
#include "ui/dashboard/popups/PopupServices.h"
#include "ui/mainwindow/VeloquinMainWindowController.h"
#include "ui/menus/MainMenuController.h"
#include "ui/quickpanel/QuickInputWindowController.h"
#include "ui/toolkit/ToolkitServices.h"
#include "ui/toolkit/ZRButton.h"

#include <QScreen>

// ---- The shortcut recorder ------------------------------------------------------

bool AppShortcutRecorder::isModeSwitchShortcut(const platform::KeyEvent& event) const
{
    // The first test asks whether the event carries a key code at all, not whether the code is
    // nonzero, so code 0 is still looked up. The modifier flags are filtered before the lookup, so
    // the comparison is made with the filtered set and not with the event's raw flags.
    return event.keyCode && ShortCutRecorder::isRegisteredShortCut(
                                *event.keyCode, ShortCutRecorder::getFilteredModifierFromFlags(event.modifiers));
}

// ---- The mirroring window's services -----------------------------------------

AppPSSWindowServices::AppPSSWindowServices(std::shared_ptr<VeloquinMainController> controller,
                                           VeloquinMainWindowController* mainWindow)
    : m_controller(std::move(controller))
    , m_mainWindow(mainWindow)
{
}

// The controller is used without a null test here and in the forwarders below, so the constructor
// must be given a live one. The shared pointer then keeps it alive as long as these services
// exist.
int AppPSSWindowServices::mainState() const { return m_controller->mainState(); }
void AppPSSWindowServices::setMainState(int state) { m_controller->setMainState(state); }
// The controller answers with a number. Any nonzero value counts as tablet mode.
bool AppPSSWindowServices::isTabletMode() const { return m_controller->isTabletMode() != 0; }
bool AppPSSWindowServices::isOffHooked() const { return m_controller->isOffHooked(); }
void AppPSSWindowServices::setIsOffHooked(bool offHooked) { m_controller->setIsOffHooked(offHooked); }
bool AppPSSWindowServices::isStartedPSSMode() const { return m_controller->isStartedPSSMode(); }
void AppPSSWindowServices::setIsStartedPSSMode(bool started) { m_controller->setIsStartedPSSMode(started); }
void AppPSSWindowServices::startPSSController() { m_controller->startPSSController(); }
void AppPSSWindowServices::postRequestMessageOpeningApp() { m_controller->postRequestMessageOpeningApp(); }
void AppPSSWindowServices::switchMode() { m_controller->switchMode(); }
void AppPSSWindowServices::setIsAlwaysOnTop(bool onTop) { m_controller->setIsAlwaysOnTop(onTop); }
void AppPSSWindowServices::setSkinRatio(double ratio) { m_controller->setSkinRatio(ratio); }

void AppPSSWindowServices::setRecentlyShowedWindow(QWidget* window, const QRectF& frame)
{
    // The frame goes on unchanged, so the caller gives it in global coordinates, as the overload
    // below does after its conversion.
    m_controller->setRecentlyShowedWindowFrame(window, frame);
}

void AppPSSWindowServices::setRecentlyShowedWindow(QWidget* window)
{
    // Without a window the earlier record stays as it was. Otherwise the outer frame, title bar
    // and borders included, is converted from Qt's coordinates to the global ones before the
    // two-argument overload stores it.
    if (window)
        setRecentlyShowedWindow(window, platform::geometry::qtToGlobal(QRectF(window->frameGeometry())));
}

void AppPSSWindowServices::freeRecentlyShowedWindow() { m_controller->freeRecentlyShowedWindow(); }

void AppPSSWindowServices::setIsHorizontalOrientation(bool horizontal)
{
    m_controller->setIsHorizontalOrientation(horizontal);
}

bool AppPSSWindowServices::isChangeModePopUp() const { return m_controller->isChangeModePopUp(); }
bool AppPSSWindowServices::isDisconnectPopup() const { return m_controller->isDisconnectPopup(); }

// This goes to the popup manager and not through the controller, so it needs neither the
// controller nor the main window.
void AppPSSWindowServices::didClickBrowseMyMobile() { MLPopupManager::sharedInstance().showMTPBrowser(); }

void AppPSSWindowServices::updatePhoneMirroringButtonState(int state)
{
    m_controller->updatePhoneMirroringButtonState(state);
}

void AppPSSWindowServices::pssScreenLoadingAnimation(int state) { m_controller->pssScreenLoadingAnimation(state); }

bool AppPSSWindowServices::isHorizontalOrientation() const { return m_controller->isHorizontalOrientation(); }
bool AppPSSWindowServices::isPressedCtrl() const { return m_controller->isPressedCtrl(); }
bool AppPSSWindowServices::isZooming() const { return m_controller->isZooming(); }
void AppPSSWindowServices::setIsZooming(bool zooming) { m_controller->setIsZooming(zooming); }

void AppPSSWindowServices::changeMode()
{
    // The main window is held by a QPointer, which turns null when the window controller is
    // destroyed. The calls below that test it therefore do nothing, both when none was given and
    // after it has gone.
    if (m_mainWindow)
        m_mainWindow->morePanelActions().changeMode();
}

void AppPSSWindowServices::changeTrayIconNormal()
{
    if (m_mainWindow)
        m_mainWindow->changeTrayIconNormal();
}

void AppPSSWindowServices::dashboardEnableScreenSaver()
{
    if (m_mainWindow)
        m_mainWindow->dashboardEnableScreenSaver();
}

void AppPSSWindowServices::dashboardDisableScreenSaver()
{
    if (m_mainWindow)
        m_mainWindow->dashboardDisableScreenSaver();
}

VeloquinMainWindow* AppPSSWindowServices::mainWindow() const
{
    // Callers must expect null here, with no main window controller or after it has been
    // destroyed.
    return m_mainWindow ? m_mainWindow->window() : nullptr;
}

void AppPSSWindowServices::hideMoreDrop()
{
    // The drop-down is told to close only while it reports being shown, so a call with it already
    // closed has no effect.
    if (m_mainWindow && m_mainWindow->showMoreDrop())
        m_mainWindow->ShowMoreDrop(false);
}

// A missing main window must not block cursor updates, so the test is inverted: no window gives
// true, and an existing one decides for itself.
bool AppPSSWindowServices::isAllowUpdateCursor() const { return !m_mainWindow || m_mainWindow->isAllowUpdateCursor(); }

void AppPSSWindowServices::setMainMenuAlwaysOnTop(bool onTop)
{
    // The state is handed only to a menu that exists at this moment. Nothing is kept here for a
    // menu made later.
    if (MainMenuController* menu = MainMenuController::sharedInstance())
        menu->changeSkinAlwaysOnTopState(onTop);
}

QString AppPSSWindowServices::currentShortCutString() const { return ShortCutRecorder::getCurrentShortCutString(); }

void AppPSSWindowServices::setSupportCallWithPresentationMode(bool enabled)
{
    RemoteCallController::sharedInstance().setSupportCallWithPresentationMode(enabled);
}

void AppPSSWindowServices::setIsPSSSourceWorking(bool working)
{
    RemoteCallController::sharedInstance().setIsPSSSourceWorking(working);
}

bool AppPSSWindowServices::isCallConnected() const
{
    return BPIncomingCallWindowController::sharedInstance().isCallConnected();
}

bool AppPSSWindowServices::isDraggingFile() const { return FileCursorWindowController::sharedInstance().isDraggingFile(); }

void AppPSSWindowServices::closeFileCursorWindow() { FileCursorWindowController::sharedInstance().closeWindow(); }

// ---- The dashboard's relay ---------------------------------------------------

AppDashboardRelay::AppDashboardRelay(std::shared_ptr<VeloquinMainController> controller,
                                     VQMirroringWindowServices* mirroringWindow)
    : m_controller(std::move(controller))
    , m_mirroringWindow(mirroringWindow)
{
}

void AppDashboardRelay::setIsCryptoPPShouldGenerated(bool ready) { m_controller->setIsCryptoPPShouldGenerated(ready); }

QString AppDashboardRelay::userFriendlyDisplayName() const
{
    // The connection info can be null. It is fetched once into a local, so the null test and the
    // read work on the same object even if the controller replaces its own meanwhile. The other
    // info readers of this relay follow the same pattern.
    const ConnectionInfo::Ptr info = m_controller->connectionInfo();
    return info ? info->userFriendlyDisplayName() : QString();
}

bool AppDashboardRelay::isTabletMode() const { return m_controller->isTabletMode() != 0; }

QList<std::shared_ptr<VQNotificationRecord>> AppDashboardRelay::notifies() const { return m_controller->notifies(); }

int AppDashboardRelay::mainState() const { return m_controller->mainState(); }
void AppDashboardRelay::setMainState(int state) { m_controller->setMainState(state); }
bool AppDashboardRelay::isChangeModePopUp() const { return m_controller->isChangeModePopUp(); }
void AppDashboardRelay::setIsHotspotWorking(bool working) { m_controller->setIsHotspotWorking(working); }

QString AppDashboardRelay::connectionType() const
{
    const ConnectionInfo::Ptr info = m_controller->connectionInfo();
    return info ? info->connectionType() : QString();
}

bool AppDashboardRelay::isUSBConnection() const
{
    const ConnectionInfo::Ptr info = m_controller->connectionInfo();
    // False covers two cases, another connection type and no connection info at all, so it does
    // not prove that a phone is connected some other way.
    return info && info->connectionType() == VeloquinConnectionTypeUSB;
}

int AppDashboardRelay::simState() const
{
    // A phone that reported no SIM state counts as having none, as on the mirroring window.
    const ConnectionInfo::Ptr info = m_controller->connectionInfo();
    // The reported state is converted to a number, and a value that is not a number also gives 0.
    // For example, "5" gives 5, while "abc" and missing info both give 0, so callers cannot tell
    // these last two apart.
    return info ? info->simState().toInt() : 0;
}

int AppDashboardRelay::deviceHotspotStatus() const { return m_controller->deviceHotspotStatus(); }
bool AppDashboardRelay::isHotspotWorking() const { return m_controller->isHotspotWorking(); }
bool AppDashboardRelay::transferingFile() const { return m_controller->transferingFile(); }
int AppDashboardRelay::getBatteryPercent() const { return m_controller->getBatteryPercent(); }
int AppDashboardRelay::wifiSignalQuality() const { return m_controller->wifiSignalQuality(); }

QString AppDashboardRelay::peerMacAddress() const
{
    const ConnectionInfo::Ptr info = m_controller->connectionInfo();
    return info ? info->peerMacAddress() : QString();
}

void AppDashboardRelay::runFileTransferSelectedWithTag(int tag) { m_controller->runFileTransferSelectedWithTag(tag); }

void AppDashboardRelay::gracefullyStopWithTimeout(double seconds) { m_controller->gracefullyStopWithTimeout(seconds); }

void AppDashboardRelay::switchMode() { m_controller->switchMode(); }
bool AppDashboardRelay::isDisconnectPopup() const { return m_controller->isDisconnectPopup(); }

void AppDashboardRelay::launchAppWithNotify(const VQNotification::Ptr& record)
{
    // The controller takes the record by reference, so a null pointer has to be stopped before it
    // is dereferenced.
    if (record)
        m_controller->launchAppWithNotify(*record);
}

void AppDashboardRelay::clearAllNotification() { m_controller->clearAllNotification(); }

void AppDashboardRelay::removeNotifyRecord(const VQNotification::Ptr& record)
{
    // Both the manager and the record must exist. The manager is fetched once and held for the
    // length of the statement, so it cannot change between the test and the call.
    if (const auto manager = m_controller->notifyManager(); manager && record)
        manager->removeNotificationRecord(record);
}

void AppDashboardRelay::setNotifyIsSent(const VQNotification::Ptr& record) { m_controller->setNotifyIsSent(record); }

void AppDashboardRelay::postMessageViaMCCommunicator(const std::shared_ptr<MCMessage>& message)
{
    m_controller->postMessageViaMCCommunicator(message);
}

bool AppDashboardRelay::isFullScreenActive() const
{
    // The mirroring window's services are a borrowed pointer that may be null, which reads as not
    // full screen. The assembly owns them and declares them ahead of this relay, so they are
    // destroyed after it.
    return m_mirroringWindow && m_mirroringWindow->activateFullScreen();
}

void AppDashboardRelay::closeFullScreen()
{
    if (!m_mirroringWindow)
        return;
    // The window is closed first and the flag behind isFullScreenActive is reset afterwards. The
    // flag is touched only if a mirroring window controller exists at that point; without one it
    // stays as it is.
    m_mirroringWindow->closeFullScreenWindow();
    if (PSSWindowController::existingInstance())
        m_mirroringWindow->setActivateFullScreen(false);
}

void AppDashboardRelay::initRotate()
{
    // Only an instance that already exists is rotated. Asking for a rotation must not bring a
    // mirroring window into being.
    if (PSSWindowController* window = PSSWindowController::existingInstance())
        window->initRotate();
}

void AppDashboardRelay::setIsOnDashboard(const QVariantList& icons) { m_controller->setIsOnDashboard(icons); }

// ---- The popups' services ----------------------------------------------------

void fillPopupServices(AppPSSWindowServices* windowServices, std::shared_ptr<VeloquinMainController> controller)
{
    // This is a reference to the one set of services shared by the popups, so each assignment
    // replaces a slot for all of them. The callbacks hold windowServices as a plain pointer and
    // the controller as a shared one. They must therefore be emptied before windowServices is
    // destroyed, and until then they keep the controller alive.
    popups::Services& services = popups::services();
    services.setWindowStyleWithRecentlyShowedWindow = [controller](QWidget* window, int style) {
        controller->setWindowStyleWithRecentlyShowedWindowStyle(window, style);
    };
    // The flag is stored in the window services, where the mirroring window reads it back through
    // isExitPopupShowing. The popups set it and the windows see it without knowing each other.
    services.setIsVeloquinExitPopup = [windowServices](bool showing) { windowServices->setIsExitPopup(showing); };
    services.isTranferWorkingPopup = [windowServices] { return windowServices->isTranferWorkingPopup(); };
    services.isConnectionModeExitPopup = [windowServices] { return windowServices->isConnectionModeExitPopup(); };
    services.setIsConnectionModeExitPopup = [windowServices](bool showing) {
        windowServices->setIsConnectionModeExitPopup(showing);
    };
    services.setMirroringModeButtonEnabled = [](bool enabled) {
        // The window is looked up at each call and not when the slot is filled, so this also works
        // for a window made later. The mode button may be missing even when the window exists.
        if (PSSWindowController* window = PSSWindowController::existingInstance(); window && window->modeButton())
            window->modeButton()->setEnabled(enabled);
    };
    services.browsedPhone = [controller]() -> std::optional<popups::BrowsedPhone> {
        const ConnectionInfo::Ptr info = controller->connectionInfo();
        // A browsed phone needs all three: connection info, a USB connection and a USB device. If
        // one is missing, the answer is empty and not a phone with blank fields.
        if (!info || info->connectionType() != VeloquinConnectionTypeUSB || !info->usbDevice())
            return std::nullopt;
        // The location id becomes decimal text, so an id of 42 is passed on as "42". Code that
        // compares it must use the same form and not hexadecimal.
        return popups::BrowsedPhone{QString::number(info->usbDevice()->locationId()), info->usbDevice()->modelName()};
    };
    services.isFullScreenWindowVisible = [] {
        const PSSFullScreenWindowController* fullScreen = PSSFullScreenWindowController::existingInstance();
        // Existence alone is not enough, since the controller can exist while its window is
        // hidden.
        return fullScreen && fullScreen->isWindowVisible();
    };
    services.leaveFullScreen = [] {
        // This takes the full-screen window's own return-to-size path instead of the relay's
        // closeFullScreen, so the flag handling there is not run from here.
        if (PSSFullScreenWindowController* fullScreen = PSSFullScreenWindowController::existingInstance())
            fullScreen->clickReturnSize();
    };
}

// Assigning an empty value drops every slot at once, including showSettingWC, which the assembly
// sets outside fillPopupServices. It also releases the controller references held by the
// callbacks.
void clearPopupServices() { popups::services() = {}; }

// ---- The favourites' services ------------------------------------------------

VeloquinMainWindowFavoritesServices makeFavoritesServices(const std::shared_ptr<VeloquinMainController>& controller)
{
    // Unlike the popups' callbacks, these hold the controller weakly, so whoever keeps the
    // returned services does not prolong its life. Each callback that needs the controller locks
    // it for the length of the call and falls back to an empty result or to doing nothing once it
    // is gone.
    const std::weak_ptr<VeloquinMainController> weak = controller;
    VeloquinMainWindowFavoritesServices services;
    services.listFavoriteApps = [weak] {
        const auto c = weak.lock();
        return c ? c->listFavoriteApps() : QVariantList();
    };
    // This is called on the class and not on an instance, so the defaults stay available even
    // after the controller has gone.
    services.defaultFavoriteApps = [] { return VeloquinMainController::setDefaultFavoriteApps(); };
    services.phoneAppList = [weak] {
        const auto c = weak.lock();
        // The app list is a separate object that may not exist yet, so both it and the controller
        // are tested. Either one missing gives an empty list.
        return c && c->appList() ? c->appList()->listAppInfo() : QVariantList();
    };
    services.favouriteAppInfo = [weak]() -> std::optional<QVariantList> {
        const auto c = weak.lock();
        // No value and an empty list are different answers. A missing controller gives no value,
        // and the controller itself may also return none.
        return c ? c->getFavourtieAppInfor() : std::nullopt;
    };
    services.handlePSSWindowState = [weak] {
        if (const auto c = weak.lock())
            c->handlePSSWindowState();
    };
    services.launchAppWithPackageName = [weak](const QVariantMap& app) {
        if (const auto c = weak.lock())
            c->launchAppWithPackageName(app);
    };
    services.runFileTransferSelectedWithTag = [weak](int tag) {
        if (const auto c = weak.lock())
            c->runFileTransferSelectedWithTag(tag);
    };
    services.closeToolBox = [] {
        if (PSSWindowController* window = PSSWindowController::existingInstance())
            window->closeToolBox();
    };
    services.refreshToolBox = [] {
        PSSWindowController* window = PSSWindowController::existingInstance();
        if (!window)
            return;
        // The cast gives null both for a missing tool box and for a view of another class, so
        // either is skipped. The skin below is repainted regardless of the outcome.
        if (auto* box = qobject_cast<NewToolBoxView*>(window->newToolBoxView()))
            box->refreshItems();
        // Qt's update only schedules a repaint, so the skin is drawn later from the event loop,
        // after the items have been refreshed.
        if (window->skinContentView())
            window->skinContentView()->update();
    };
    return services;
}

// ---- The assembly --------------------------------------------------------------

AppWindowServicesAssembly::AppWindowServicesAssembly(std::shared_ptr<VeloquinMainController> controller,
                                                     VeloquinMainWindowController* mainWindow)
    : m_windowServices(controller, mainWindow)
    , m_mirroringWindow(std::make_unique<PSSMirroringWindowProxy>())
    , m_dashboardRelay(controller, m_mirroringWindow.get())
    , m_connectionWorkingState(controller, &m_windowServices)
{
    PSSWindowController::registerDefaults();
    // The factories below are stored in the mirroring window's environment, which outlives this
    // constructor. What they capture must therefore stay valid until the destructor empties that
    // environment.
    PSSWindowViews views;
    // The call view's reply rows read the ringing caller's number the skin keeps.
    views.callForwardView = [](QWidget* parent) {
        auto* view = new PSSCallForwardView(parent);
        // The call view is returned for any parent, but its reply rows get a number source only
        // when the parent is the skin. With another parent the cast gives null and the wiring is
        // skipped.
        if (auto* skin = qobject_cast<SkinContentView*>(parent)) {
            CallForwardingSendRejectMessage* rows = view->rejectMessageView();
            // The number is read each time the rows ask and is not copied now, so a later caller
            // is picked up. The QPointer covers rows that outlive the skin; they then get an empty
            // string.
            rows->setPhoneNumberSource([skin = QPointer<SkinContentView>(skin)] {
                return skin ? skin->callerNumberStr() : QString();
            });
            // The signal makes the rows read the source again when the skin's call fields change.
            // Qt removes the connection by itself when either object is destroyed.
            QObject::connect(skin, &SkinContentView::callForwardingFieldsChanged, rows,
                             &CallForwardingSendRejectMessage::refresh);
        }
        return view;
    };
    views.dragDropView = [](QWidget* parent) { return new DragDropView(parent); };
    // The quick panel zones' button opens or closes the phone's notification shade.
    views.inputView = [weak = std::weak_ptr<VeloquinMainController>(controller)](QWidget* parent) {
        // The default input view is built first and then extended, so it keeps its normal
        // behaviour. An input view of another class is returned as it is, without the quick panel
        // action.
        PSSInputView* view = PSSWindowViews::defaults().inputView(parent);
        if (auto* capturing = qobject_cast<MouseCapturingView*>(view))
            capturing->setQuickPanelAction([weak] {
                if (const auto c = weak.lock())
                    c->didClickQuickPanelButton();
            });
        return view;
    };
    views.quickInputWindow = [controller](QWidget* skin) -> QWidget* {
        QPointer<SkinContentView> skinView = qobject_cast<SkinContentView*>(skin);
        // The text callback gets a weak reference, so an open quick input window does not keep the
        // controller alive. The factory around it does hold a shared one, which is released when
        // the environment is emptied.
        const std::weak_ptr<VeloquinMainController> weak = controller;
        return quickpanel::makeQuickInputWindow(
            [weak](const QString& text) {
                if (const auto c = weak.lock())
                    c->postQuickInputMsgWithStr(text);
            },
            [skinView](const QSize& size) {
                // The skin may be destroyed while the quick input window is still open. The origin
                // is then (0, 0), because there is nothing left to place the window against.
                if (!skinView)
                    return QPointF();
                const QScreen* screen = skinView->screen();
                // The available area leaves out space reserved by the system, such as a menu bar
                // or dock. It is converted to global coordinates because the skin calculates the
                // origin in those. With no screen, an empty rectangle is passed.
                const QRectF frame = screen ? platform::geometry::qtToGlobal(QRectF(screen->availableGeometry())) : QRectF();
                return skinView->calculateQuickInputOriginInScreen(frame, QSizeF(size));
            });
    };
    // This captures the assembly itself to reach m_windowServices, so it may not be called after
    // the assembly has gone. The destructor prevents that by resetting the environment.
    views.showDisconnectionPopup = [this, weak = std::weak_ptr<VeloquinMainController>(controller)](
                                       VeloquinMainWindow* mainWindow) {
        if (const auto c = weak.lock())
            showDisconnectionPopup(c, m_windowServices, mainWindow);
    };
    // The environment receives the address of a member, which is one reason the assembly cannot be
    // copied. Factories not set above are left to withDefaults.
    PSSWindowController::setEnvironment({&m_windowServices, views.withDefaults()});
    PSSFullScreenWindowController::Environment fullScreen;
    fullScreen.services = &m_windowServices;
    // The incoming-call and notification bubbles stay above full-screen mirroring.
    fullScreen.bubbleWindows = [weak = std::weak_ptr<VeloquinMainController>(controller)] {
        // The list is built anew at each call, so it holds just the bubbles that have a window at
        // that moment. The widgets in it are borrowed, with the call bubble ahead of the
        // notification one.
        QList<QWidget*> bubbles;
        if (QWidget* call = BPIncomingCallWindowController::sharedInstance().window())
            bubbles << call;
        if (const auto c = weak.lock()) {
            // The controller hands out its notification window under a more general type, so the
            // cast is needed to reach the window. A controller of another class, or none, adds
            // nothing.
            if (const auto bubble = std::dynamic_pointer_cast<BPNotificationsWindowController>(
                    c->popupNotificationWindowController()); bubble && bubble->window())
                bubbles << bubble->window();
        }
        return bubbles;
    };
    PSSFullScreenWindowController::setEnvironment(fullScreen);
    // Menus and buttons switched while something is at work follow the connection.
    ViewUtil::setConnectionState(&m_connectionWorkingState);
    ViewUtil::setToolButtons(&m_toolButtons);
    // The relay, like the two objects registered just above, is shared by plain address. It must
    // be withdrawn before the members are destroyed.
    DashboardControllerRelay::setShared(&m_dashboardRelay);
    fillPopupServices(&m_windowServices, controller);
    // The status-bar menu's Settings item opens the settings as the more menu does.
    if (mainWindow) {
        // This slot is set here because fillPopupServices is not given the main window. Without a
        // main window the slot stays unset, and if the window goes later the QPointer turns the
        // call into a no-op.
        popups::services().showSettingWC = [mainWindow = QPointer<VeloquinMainWindowController>(mainWindow)] {
            if (mainWindow)
                mainWindow->morePanelActions().showSettingWC();
        };
    }
    // A phone key pressed on the mirroring skin closes the side tool box; a
    // press in the dashboard's lists outside the more menu closes the menu.
    toolkit::ToolkitServices& toolkitServices = toolkit::services();
    toolkitServices.closeSideToolBox = [] {
        if (PSSWindowController* window = PSSWindowController::existingInstance())
            window->closeToolBox();
    };
    // This one is set even without a main window, since the QPointer is then null and the callback
    // returns without acting. The dashboard controller is tested too, as it may be missing.
    toolkitServices.checkMouseLocalToCloseMoreDrop = [mainWindow = QPointer<VeloquinMainWindowController>(mainWindow)](
                                                         const QPoint& globalPosition) {
        if (mainWindow && mainWindow->dashboardController())
            mainWindow->dashboardController()->checkMouseLocalToCloseMoreDrop(globalPosition);
    };
    // The controller is moved only here, after the callbacks above have taken their copies, so the
    // parameter must not be used below this line. The features are the last member declared and
    // are destroyed first, while the window services they point to still exist.
    m_features = std::make_unique<AppFeatureServices>(std::move(controller), mainWindow, &m_windowServices);
}

AppWindowServicesAssembly::~AppWindowServicesAssembly()
{
    // The popups close first, while the services their callbacks use are still filled.
    MLPopupManager::sharedInstance().closeAllPopups();
    // The mirroring window is destroyed before its environment is emptied, so its teardown can
    // still reach the window services. Reversing the two steps would take them away while the
    // window still exists.
    PSSWindowController::destroySharedInstance();
    PSSWindowController::setEnvironment({});
    PSSFullScreenWindowController::setEnvironment({});
    // The pointers to the connection state and the tool buttons are cleared in the destructor's
    // body, because the members they refer to are destroyed as soon as it ends.
    ViewUtil::setConnectionState(nullptr);
    ViewUtil::setToolButtons(nullptr);
    // The shared relay is cleared only if it is still this assembly's own, so one registered by
    // someone else in the meantime stays in place.
    if (DashboardControllerRelay::shared() == &m_dashboardRelay)
        DashboardControllerRelay::setShared(nullptr);
    clearPopupServices();
    // The whole set is replaced, not just the two callbacks installed by the constructor, so
    // toolkit services set elsewhere are dropped as well.
    toolkit::services() = {};
}

// The caller borrows this pointer, which is the same object the dashboard relay uses. It is valid
// only as long as the assembly lives.
VQMirroringWindowServices* AppWindowServicesAssembly::mirroringWindow() const { return m_mirroringWindow.get(); }
