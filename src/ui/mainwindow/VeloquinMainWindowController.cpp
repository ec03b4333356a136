// The main window controller: load, the two views, a connection coming up or
// going away, keys and the status-icon notices.
#include "ui/mainwindow/VeloquinMainWindowController.h"
#include "platform/Wiring.h"

#include "app/StandInServices.h"
#include "common/DottedVersion.h"
#include "common/LocalExtensions.h"
#include "common/UserDefaultUtil.h"
#include "common/ViewUtil.h"
#include "file_transfer/ui/TransferDelegateBridge.h"
#include "platform/KeyEvent.h"
#include "platform/NotificationCenter.h"
#include "platform/QtLog.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/ViewGeometry.h"
#include "platform/WindowLevels.h"
#include "ui/dashboard/popups/MLPopupManager.h"
#include "ui/mainwindow/MainWindowDashboardHost.h"
#include "ui/mainwindow/MainWindowFavorites.h"
#include "ui/mainwindow/VeloquinMainWindow.h"
#include "ui/toolkit/TextField.h"
#include "ui/toolkit/VeloquinViewBase.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>

#include <algorithm>

namespace {

// Runs the application's main window and swaps two views in it: a first-launch view while no phone
// is connected and a dashboard once one is. showWindow() loads the window on first use; a
// connection notice then leads through showDashboardForConnection() to changeViewController(1),
// and a closing notice through closeDashBoardByError() back to changeViewController(0).
// m_firstLaunch and m_dashboard say which view controllers exist, m_current which one is on show.
// Outside work goes through service slots that may be empty, in which case a call usually does
// nothing or only logs.
const char* const kTag = "VeloquinMainWindowController";
const QString kMainWindowFrameName = QStringLiteral("VeloquinMainWindow");
// A second frame record beside the window's own: the first name is the window's autosave name and
// is read at load, this one is read when a connection brings up the dashboard.
const QString kDashboardFrameName = QStringLiteral("VeloquinDashboardView");

platform::UserDefaults& defaults() { return platform::UserDefaults::standardUserDefaults(); }
platform::NotificationCenter& center() { return platform::NotificationCenter::defaultCenter(); }

// A window cannot outlive the application object, so the shared controller is
// ended explicitly rather than at static destruction.
std::unique_ptr<VeloquinMainWindowController>& sharedController()
{
    // Starts out null and is made on first use, so reaching the holder costs nothing until
    // sharedInstance() fills it. Once released it is null again, and static destruction finds
    // nothing to delete.
    static std::unique_ptr<VeloquinMainWindowController> controller;
    return controller;
}

}  // namespace

VeloquinMainWindowController& VeloquinMainWindowController::sharedInstance()
{
    std::unique_ptr<VeloquinMainWindowController>& controller = sharedController();
    // The pointer stays null until the constructor has returned, so nothing the constructor runs
    // may call sharedInstance(): it would start a second controller. There is no lock either; call
    // it from the GUI thread, as the controller makes a widget. A call after
    // releaseSharedInstance() builds a new controller whose services are empty.
    if (!controller)
        controller = std::make_unique<VeloquinMainWindowController>(VeloquinMainWindowControllerServices{});
    return *controller;
}

// Has to run while the application object still exists. reset() nulls the holder before it deletes
// the controller, so code reached from the destructor must not go through sharedInstance().
void VeloquinMainWindowController::releaseSharedInstance() { sharedController().reset(); }

// Makes only the window, its handlers and the long-lived helpers. Neither view controller exists
// yet; the saved frame, the notification observers and the first view come with windowDidLoad().
VeloquinMainWindowController::VeloquinMainWindowController(VeloquinMainWindowControllerServices services,
                                                           QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_window(std::make_unique<VeloquinMainWindow>())
{
    MorePanelActions::registerDefaults();
    // Before any dashboard: its favourite bar is set up only with a keeper.
    m_favoritesHost = makeFavoritesHost(*this);
    m_favorites = std::make_unique<FavoriteAppsKeeper>(*m_favoritesHost, UserDefaultUtil::sharedInstance());
    // The panel gets functions rather than pointers because m_dashboard comes and goes with
    // connections: asked at call time, it gives the present dashboard, or null when there is none.
    m_morePanel = std::make_unique<MorePanelActions>(MorePanelActions::Environment{
        .relay = [] { return DashboardControllerRelay::shared(); },
        .dashboard = [this] { return m_dashboard.get(); },
        .hidePanel = [this] { ShowMoreDrop(false); },
        .addModalChild =
            [this](QWidget* window) {
                // Registered as a modal child first, which makes the main window inert, and placed
                // before show() so that it does not appear somewhere else and then jump.
                m_window->addModalChildWindow(window);
                placeOverMainWindow(window);
                window->show();
            },
    });
    m_window->setWindowTitle(localizedString(QStringLiteral("NAS_NortavoVeloquin")));
    m_window->setObjectName(QStringLiteral("VeloquinMainWindow"));
    // The first-launch view's size, so that a first placement fits it.
    m_window->resize(int(FirstLaunchViewController::kWidth), int(FirstLaunchViewController::kHeight));
    m_window->setKeyHandler([this](QKeyEvent* event, bool down) { down ? keyDown(event) : keyUp(event); });
    m_window->setCursorUpdateHandler([this] { cursorUpdate(); });
    // A press, move or drag on the window itself closes the dashboard's open menu.
    m_window->setPointerActivityHandler([this] {
        // Looked up again on every pointer event, since the dashboard this handler would otherwise
        // remember may have been destroyed in between.
        MoreMenuController* menu = m_dashboard ? m_dashboard->moreMenu() : nullptr;
        if (menu && menu->isVisible())
            menu->cancelTrackingWithoutAnimation();
    });
    m_window->setFrameChangeHandler([this] { showNotificationListOnScreen(); });
    m_window->setDeminiaturizeHandler([this] {
        if (m_dashboard)
            m_dashboard->windowDidDeminiaturize();
    });
    // Clicks in other applications close the more menu: here, the application going inactive.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Any state other than active counts, hidden and suspended included. The flag test keeps
        // an already closed panel from being closed again.
        if (state != Qt::ApplicationActive && m_showMoreDrop)
            ShowMoreDrop(false);
    });
}

VeloquinMainWindowController::~VeloquinMainWindowController()
{
    // Observers and delayed calls hold this pointer, so they go first and cannot run on a
    // half-destroyed controller. The view controllers then go in the body, while the window and
    // the services they were built with are still alive; the remaining members are destroyed only
    // after it.
    center().removeObserver(this);
    platform::RunLoop::cancelPerforms(this);
    m_firstLaunch.reset();
    m_dashboard.reset();
}

void VeloquinMainWindowController::setCrossFadeTickerFactory(std::function<std::unique_ptr<RepeatingTicker>()> factory)
{
    // Takes effect when the next first-launch controller is made; one that already exists keeps
    // the ticker it got. Without a factory the controller is given a null ticker.
    m_tickerFactory = std::move(factory);
}

// Meant to run once, before the window is first shown: showWindow() calls it while there is no
// content view. A second run would add each observer again.
void VeloquinMainWindowController::windowDidLoad()
{
    // The state closeDashBoardByError() puts a still existing first-launch view back into.
    m_recentlyState = FirstLaunchScanning;
    // Set ahead of the first show, because Qt does not support switching this attribute uniformly
    // once a window has been shown.
    m_window->setAttribute(Qt::WA_TranslucentBackground);
    m_window->setFrameAutosaveName(kMainWindowFrameName);
    m_lastName.clear();
    m_isDashBoardAppear = false;
    m_window->setFrame(m_window->flexibleFrameAutoString(kMainWindowFrameName), false);
    // Until this is set cursorUpdate() does nothing, although its handler is installed from the
    // constructor on.
    m_isAllowUpdateCursor = true;

    // Observers are registered under this controller, so the single removeObserver(this) in the
    // destructor drops all of them.
    center().addObserver(this, QStringLiteral("MenuBarShowConnectedPopupNotification"),
                         [this](const platform::Notification& note) { showDashboardForConnection(note.userInfo); });
    center().addObserver(this, QStringLiteral("closeDashBoardWithError"),
                         [this](const platform::Notification&) { closeDashBoardByError(); });
    // Drops only the first-launch controller and leaves the dashboard alone. The next
    // changeViewController(0) then builds a new one instead of reusing it.
    center().addObserver(this, QStringLiteral("closeDashBoardWithErrorMaximizePSS"),
                         [this](const platform::Notification&) { m_firstLaunch.reset(); });
    center().addObserver(this, QStringLiteral("DOWNLOADED_ICON"),
                         [this](const platform::Notification&) { m_isLoadedIcon = true; });
    // A refused Wi-Fi connection request is only logged: the view stays as it is.
    center().addObserver(this, QStringLiteral("WLAN_Device_Deny"), [](const platform::Notification& note) {
        VQ_LOG_INFO(kTag) << "the phone refused the connection request: "
                          << note.userInfo.value(QStringLiteral("NodeFriendlyName")).toString();
    });

    if (m_services.setRecentlyShowedWindow)
        m_services.setRecentlyShowedWindow(m_window.get());
    changeViewController(0);
    m_isMessageIconTrayMenuReady = false;
    m_isShowDragDropView = true;
    // Written only when nothing is stored, so that a false the user has chosen survives the next
    // launch.
    if (!defaults().hasStoredValue(QStringLiteral("SHOW_FILE_SHARING_FIELD")))
        defaults().setBool(QStringLiteral("SHOW_FILE_SHARING_FIELD"), true);
}

void VeloquinMainWindowController::disRegistryNotifications()
{
    // The connection notice and the Wi-Fi refusal are not in this list: after this call a new
    // connection still brings up the dashboard.
    for (const char* name :
         {"closeDashBoardWithError", "closeDashBoardWithErrorMaximizePSS", "DOWNLOADED_ICON", "CHANGE_RESOLUTION_TEXT"})
        center().removeObserver(this, QString::fromLatin1(name));
}

void VeloquinMainWindowController::removeCurrentView()
{
    // The window lets go of the view first, so that it no longer resizes it. That alone leaves the
    // widget a visible child of the window, hence the hiding and unparenting below. Nothing is
    // deleted here: the view belongs to its controller and can be put back later. Without a
    // current view this does no harm.
    m_window->setContentView(nullptr);
    if (m_contentView) {
        m_contentView->hide();
        m_contentView->setParent(nullptr);
    }
    m_contentView = nullptr;
}

// Shows the first-launch view for 0 and the dashboard for 1; any other number returns before
// anything is touched. Both branches take the old view out, close the more panel, make the
// controller if needed, record it in m_current and then put its view in.
void VeloquinMainWindowController::changeViewController(int view)
{
    if (view == 0) {
        removeCurrentView();
        if (m_services.frontEnd)
            m_services.frontEnd->startQRCallbackListener();
        m_connectComplete = false;
        m_isDashBoardAppear = false;
        // The phone's identity ends with its connection; showDashboardForConnection() sets it
        // again for the next one.
        m_serialNumber.clear();
        if (m_showMoreDrop)
            ShowMoreDrop(false);
        // A controller that was kept is reused, and only its search for phones is started again. A
        // newly made one gets no such call here.
        if (m_firstLaunch) {
            if (m_services.frontEnd)
                m_services.frontEnd->startWlanDiscovery();
        }
        else {
            m_firstLaunch = std::make_unique<FirstLaunchViewController>(
                this, m_services.pairing, m_tickerFactory ? m_tickerFactory() : nullptr);
        }
        // cursorUpdate() and initializeFirstLaunchView() compare this pointer with their
        // controller to tell which view is on show, so it must change together with the content
        // view.
        m_current = m_firstLaunch.get();
        m_currentTitle = QStringLiteral("FirstLaunchViewController");
        updateContentView(m_firstLaunch->view());
        return;
    }
    if (view != 1)
        return;
    // The view leaves the window before the first-launch controller is destroyed below, and that
    // controller's animation timer and Wi-Fi signal are stopped before it goes.
    removeCurrentView();
    if (m_firstLaunch) {
        m_firstLaunch->stopAnimationTimer();
        m_firstLaunch->hiddenSignalWifi();
        m_firstLaunch.reset();
    }
    m_lastName.clear();
    m_isDashBoardAppear = true;
    if (m_showMoreDrop)
        ShowMoreDrop(false);
    // showDashboardForConnection() has normally made the dashboard already and given it the device
    // name. Making another here would lose that name.
    if (!m_dashboard)
        makeDashboard();
    m_current = m_dashboard.get();
    m_currentTitle = QStringLiteral("DashBoardViewController");
    m_window->show();
    center().post(QStringLiteral("REQUEST_INSTANCEHOTSPOT_INFO"));
    finishHotspotSwitchOverWifi();
    // Delayed under a name so that closeDashBoardByError() can cancel it when the connection ends
    // before the delay is over.
    platform::RunLoop::performAfter(this, "enablePssAfterSleeping", m_timing.pssAfterSleepingDelay,
                                    [this] { enablePssAfterSleeping(); });
    m_dashboardReleased = false;
    updateContentView(m_dashboard->contentView());
    m_dashboard->addDashboardView();
}

void VeloquinMainWindowController::enablePssAfterSleeping()
{
    // The order of the tests matters: the service is asked last, so that it is not called at all
    // when there is no dashboard to act on its answer.
    if (m_dashboard && m_services.takePssAfterSleeping && m_services.takePssAfterSleeping())
        m_dashboard->actionPhoneMirroring();
}

void VeloquinMainWindowController::finishHotspotSwitchOverWifi()
{
    // No hotspot service is a normal case and ends the method quietly.
    InstantHotspotService* hotspot = dashboard::neighbours().hotspot;
    if (!hotspot)
        return;
    if (hotspot->connectionType() == 1) {
        // Only states 3 and 0 are announced, as enabled and disabled; any other state posts
        // nothing. The mirroring part below does not depend on the connection type.
        if (hotspot->hotspotState() == 3)
            center().post(QStringLiteral("EnableHotspot"));
        else if (hotspot->hotspotState() == 0)
            center().post(QStringLiteral("DisableHotspot"));
    }
    // Mirroring comes back once, for the connection the switch interrupted.
    if (hotspot->isPSSClient()) {
        // Cleared before the handler runs, so that a call coming back here from the handler does
        // not start it a second time. It is cleared even when no handler is set.
        hotspot->setIsPSSClient(false);
        if (m_favoritesServices.handlePSSWindowState)
            m_favoritesServices.handlePSSWindowState();
    }
}

void VeloquinMainWindowController::makeDashboard()
{
    // Assigning would destroy an earlier dashboard, so both callers first check that there is
    // none.
    m_dashboard = std::make_unique<DashBoardViewController>(makeDashboardHost(*this), DashboardControllerRelay::shared());
    m_notificationListHiddenLow = false;
    // The header calls back on this controller. That holds because the controller owns the
    // dashboard and destroys it in its own destructor.
    m_dashboard->dashboardHeaderView->setDelegate(this);
}

void VeloquinMainWindowController::setIsDashboardDragging(bool dragging)
{
    // Read by cursorUpdate(), which shows no popover during a drag, and by shouldDropDashboard(),
    // which puts the window back on a screen when the drag ends.
    m_isDashboardDragging = dragging;
    // The window leaves the indicators behind while it moves.
    if (dragging && m_dashboard) {
        m_dashboard->HiddenPopOver();
        m_dashboard->HiddenWifiSignal();
    }
}

void VeloquinMainWindowController::shouldDropDashboard()
{
    // A drag still being tracked is ended first. If the dragging flag is set even after that, the
    // drag is closed here: the flag is cleared and the window is moved to where flexibleFrame()
    // allows it.
    if (m_dashboard && m_dashboard->isTrackingMouse())
        m_dashboard->dropWindowDrag();
    if (m_isDashboardDragging) {
        m_isDashboardDragging = false;
        setWindowFrame(flexibleFrame(windowFrame()));
    }
}

QRectF VeloquinMainWindowController::windowFrame() const { return m_window->frame(); }

void VeloquinMainWindowController::moveWindowByDragWithDeltaPoint(const QPointF& delta,
                                                                  const QRectF& originalWindowFrame)
{
    m_window->moveWindowByDragWithDeltaPoint(delta, originalWindowFrame);
}

QRectF VeloquinMainWindowController::flexibleFrame(const QRectF& frame) const
{
    return m_window->flexibleFrame(frame);
}

// Sets the frame as given, without animation and without keeping it on a screen. A caller that
// needs that passes the frame through flexibleFrame() first, as shouldDropDashboard() does.
void VeloquinMainWindowController::setWindowFrame(const QRectF& frame) { m_window->setFrame(frame, false, false); }

void VeloquinMainWindowController::willConnectDevice()
{
    // The waiting state and the delegate's notice come before any search starts, so that both are
    // in place when a phone is found.
    if (m_services.frontEnd)
        m_services.frontEnd->setWaitingForUSB();
    if (m_delegate)
        m_delegate->willBeStartDeviceNotify();
    // The connection-library client needs the USB support; the check may offer to install it.
    if (m_services.checkDriver && m_services.checkDriver()) {
        if (m_services.frontEnd)
            m_services.frontEnd->startUSBService();
    }
    else
        VQ_LOG_INFO(kTag) << "USB support is not installed: phones are found over Wi-Fi only";
    // Started whether or not USB support is there, so that Wi-Fi phones are found in both cases.
    // An empty checkDriver slot counts as no USB support.
    if (m_services.frontEnd)
        m_services.frontEnd->startWlanDiscovery();
}

void VeloquinMainWindowController::showDashboardForConnection(const QVariantMap& userInfo)
{
    m_deviceName = userInfo.value(QStringLiteral("MenuBarDeviceNameKey")).toString();
    // Made here rather than left to changeViewController(), so that the device name is set before
    // the dashboard is shown. changeViewController(1) then finds this dashboard and keeps it.
    if (!m_dashboard)
        makeDashboard();
    m_dashboard->setDeviceName(m_deviceName);
    changeViewController(1);
    platform::RunLoop::performAfter(this, "applyMode", m_timing.applyModeDelay, [this] {
        // The mode is read when the delay ends, not when the call is scheduled, so a change in
        // between counts. Values other than 1 and 2 leave the state alone.
        const long long mode = defaults().integerForKey(QStringLiteral("VELOQUIN_MODE"));
        if ((mode == 1 || mode == 2) && m_services.setMainState)
            m_services.setMainState(int(mode));
    });
    m_serialNumber = userInfo.value(QStringLiteral("RegistryDeviceCode")).toString();
    m_minSize = 145;
    showHeldFavorites();

    // A name without a saved record gives the current frame kept on a screen, so the block below
    // runs for a first connection too.
    QRectF saved = m_window->flexibleFrameAutoString(kDashboardFrameName);
    if (!saved.isEmpty()) {
        if (defaults().boolForKey(QStringLiteral("OPENED_MUSIC")))
            saved.setHeight(saved.height() - 100);
        // Like the music strip, the drop zone comes back by itself and grows the window then.
        saved.setHeight(saved.height() - m_dashboard->dropZoneHeightToCome());
        QRectF frame = m_window->frame();
        // The saved size is taken, width included, only when it makes the window taller. With a
        // saved height of 700, the music strip open and 120 to come for the drop zone, 700 - 100 -
        // 120 = 480 is compared: a window 400 high takes the saved width and 480, one 500 high
        // keeps its own size. The position is not taken from the record.
        if (saved.height() > frame.height())
            frame.setSize(saved.size());
        // setFrameFlip() keeps the top-left corner in place. A plain setFrame() with y-up frames
        // would hold the bottom edge and let the window grow upwards.
        m_window->setFrameFlip(m_window->flexibleFrame(frame), true, false);
        // Taken less the music strip: saved so, the strip's state goes with it.
        m_dashboard->saveDashboardFrame();
    }
}

void VeloquinMainWindowController::closeDashBoardByError()
{
    // What the dashboard scheduled belongs to the connection that ended.
    platform::RunLoop::cancelPerforms(this, "enablePssAfterSleeping");
    // Without this the ended connection's mode could be applied to the first-launch view, or to a
    // new connection made within the delay.
    platform::RunLoop::cancelPerforms(this, "applyMode");
    // The opening app, the settings window and the favourites picker are let go while the
    // dashboard still exists, because the panel's functions reach into it.
    m_favorites->clearOpeningApp();
    m_morePanel->closeSettingsWindow();
    m_favorites->releasePicker();
    // Applies only when the first-launch controller is still there, as when the error comes before
    // the dashboard was shown: changeViewController(1) destroys that controller.
    if (m_firstLaunch) {
        m_firstLaunch->setFirstLaunchState(m_recentlyState);
        m_hasDeviceNode = false;
    }
    // The views are swapped before the dashboard is destroyed, so that its view is out of the
    // window and m_current points at the first-launch controller by the time it goes.
    changeViewController(0);
    m_dashboardReleased = true;
    m_dashboard.reset();
    // A drag by the header ends with it.
    m_isDashboardDragging = false;
    m_window->makeKeyAndOrderFront();
    // Each popup is told to close only when its service reports it open; an empty slot counts as
    // not open.
    if (m_services.isChangeModePopUp && m_services.isChangeModePopUp())
        center().post(QStringLiteral("CLOSE_CHANGE_MODE_POPUP"));
    if (m_services.isDisconnectPopup && m_services.isDisconnectPopup())
        center().post(QStringLiteral("CLOSE_DISCONNECT_POPUP"));
}

void VeloquinMainWindowController::connectingToDeviceVia(const QString& name, const QString& via)
{
    if (!m_firstLaunch)
        return;
    // The two-argument form of arg() fills both places in one pass. With chained calls, a phone
    // name that itself contains %2 would have the connection kind put into it.
    m_firstLaunch->deviceNameViaConnectLabel->setText(
        localizedString(QStringLiteral("NAS_CONNECTING_TO_VIA")).arg(name, via));
    m_firstLaunch->setFirstLaunchState(FirstLaunchConnecting);
}

// ---- keys and status icon -------------------------------------------------

void VeloquinMainWindowController::keyDown(QKeyEvent* event) { postKey(event, true); }

void VeloquinMainWindowController::keyUp(QKeyEvent* event) { postKey(event, false); }

void VeloquinMainWindowController::postKey(QKeyEvent* event, bool down)
{
    // Sorts the keys that no view took. A mode-switch shortcut is left unaccepted and not
    // announced; every other key is posted as a notice and accepted, so that it goes no further.
    const platform::KeyEvent key = platform::KeyEvent::fromQKeyEvent(*event);
    if (m_services.shortcuts && m_services.shortcuts->isModeSwitchShortcut(key)) {
        // The registered shortcut goes to the normal key handling.
        event->ignore();
        return;
    }
    // The notice name and the key of its payload both depend on the direction, so an observer has
    // to read the scan-code key that belongs to the notice it got.
    center().post(QString::fromLatin1(down ? platform::kSendKeyDownNotification : platform::kSendKeyUpNotification),
                  this,
                  {{QString::fromLatin1(down ? platform::kKeyDownScanCodeKey : platform::kKeyUpScanCodeKey),
                    key.toVariant()}});
    event->accept();
}

void VeloquinMainWindowController::cursorUpdate()
{
    // The content view shows the plain pointer; views that want another set
    // their own. The pointer entering the window also stands for its becoming
    // the main window, which has no counterpart apart from focus here (and
    // focus on hover would take keys from the window the user types in).
    if (m_isAllowUpdateCursor)
        m_window->setCursor(Qt::ArrowCursor);
    // The dashboard's strips and title have cursors and a popover of their own.
    // While the header drags the window the pointer stays on the title: no popover then.
    if (m_isAllowUpdateCursor && m_dashboard && m_current == m_dashboard.get() && !m_isDashboardDragging) {
        QWidget* content = m_dashboard->contentView();
        // The handler passes no event, so the position is read from the system pointer. It may be
        // outside by then, for instance when the pointer has just left the window, and the
        // dashboard is told only of points inside its view.
        const QPointF local = content->mapFromGlobal(QCursor::pos());
        if (content->rect().contains(local.toPoint()))
            m_dashboard->cursorUpdate(platform::geometry::qtPointToLocal(local, content->height()));
    }
}

void VeloquinMainWindowController::changeTrayIconMessage()
{
    // The flag is only read here and in changeTrayIconNormal(), so a repeated call posts again
    // until the flag changes. The two methods test it the opposite way round: at most one of them
    // posts at any time.
    if (!m_isMessageIconTrayMenuReady)
        center().post(QStringLiteral("TRAYICON_MESSAGE_CHANGE"));
}

void VeloquinMainWindowController::changeTrayIconNormal()
{
    if (m_isMessageIconTrayMenuReady)
        center().post(QStringLiteral("TRAYICON_NORMAL_CHANGE"));
}

// ---- services the application asks for ---------------------------------------

void VeloquinMainWindowController::showWindow()
{
    // Once, at launch, before the window shows: the application goes on
    // without input capture when untrusted, so a later showing warns no more.
    if (!m_isAccessibilityChecked) {
        // Set before the check runs, so that a showing requested during the check does not ask a
        // second time.
        m_isAccessibilityChecked = true;
        if (m_services.checkAccessibility)
            m_services.checkAccessibility();
    }
    // A content view is the sign that loading is done. Loading comes before the window is ordered
    // front, so it appears at its restored frame with a view in it.
    if (!m_contentView)
        windowDidLoad();
    m_window->makeKeyAndOrderFront();
}

bool VeloquinMainWindowController::isWindowVisible() const { return m_window->isVisible(); }

void VeloquinMainWindowController::makeWindowVisible()
{
    // show() alone leaves a minimised window minimised, so that state is undone first. Unlike
    // showWindow() this neither loads a view nor activates the window.
    if (m_window->isMinimized())
        m_window->showNormal();
    m_window->show();
}

void VeloquinMainWindowController::setDashboardCloseButtonToolTip(const QString& toolTip)
{
    // Nothing is remembered for later: without a dashboard the text is dropped, and a dashboard
    // made afterwards does not get it. The other setters that forward to the dashboard work the
    // same way.
    if (m_dashboard)
        m_dashboard->setCloseButtonToolTip(toolTip);
}

void VeloquinMainWindowController::initializeFirstLaunchView()
{
    // Only the first-launch view restarts, and not while it connects to a phone.
    if (!m_firstLaunch || m_current != m_firstLaunch.get())
        return;
    const int state = m_firstLaunch->firstLaunchState();
    if (state == FirstLaunchConnecting || state == FirstLaunchConnectingByPin)
        return;
    // The phones listed before may be gone; the new view's discovery lists
    // the present ones, and the remembered phone connects again when found.
    if (m_services.frontEnd)
        m_services.frontEnd->forgetWlanDevices();
    removeCurrentView();
    // With the controller gone, changeViewController(0) builds a new one; had it been kept, only
    // the search would start again. The view is taken out of the window beforehand, while it still
    // exists.
    m_firstLaunch.reset();
    changeViewController(0);
}

void VeloquinMainWindowController::setDashboardWifiImage(const QString& imageName)
{
    if (m_dashboard)
        m_dashboard->setWifiImageName(imageName);
}

void VeloquinMainWindowController::setFirstLaunchWifiImage(const QString& imageName)
{
    if (m_firstLaunch)
        m_firstLaunch->wifiSignal->setImageName(imageName);
}

void VeloquinMainWindowController::deviceChanged(const QVariantMap& userInfo)
{
    // Without a pairing front end the event is only logged, with type 0 when the type is missing
    // or not a number.
    if (m_services.pairingFrontEnd) {
        m_services.pairingFrontEnd->deviceChanged(userInfo);
        return;
    }
    VQ_LOG_INFO(kTag) << "deviceChanged event "
                      << userInfo.value(QStringLiteral("NOTIFIER_NOTI_EVENT_TYPE")).toInt();
}

void VeloquinMainWindowController::showScanForOtherDevicesPopup(const QString& friendlyName,
                                                                const QString& serialNumber,
                                                                const QString& modelName, std::uint32_t locationId)
{
    if (m_services.pairingFrontEnd) {
        m_services.pairingFrontEnd->showScanForOtherDevicesPopup(friendlyName, serialNumber, modelName, locationId);
        return;
    }
    VQ_LOG_INFO(kTag) << "a further phone was plugged in: " << friendlyName;
}

void VeloquinMainWindowController::onConnectionWorking(bool working) { ViewUtil::OnConnectionWorking(working); }

void VeloquinMainWindowController::showAuthenticationPopUpWithPassKeyAndDeviceName(const QString& passKey,
                                                                                   const QString& deviceName)
{
    // The pass key itself is never logged.
    VQ_LOG_INFO(kTag) << "pass-key confirmation asked for " << deviceName;
    if (m_services.pairingFrontEnd)
        m_services.pairingFrontEnd->showAuthenticationPopUpWithPassKeyAndDeviceName(passKey, deviceName);
}

void VeloquinMainWindowController::actionTheFirstOpenPSS()
{
    // Passes on the major version that checkPlatformVersion() stored, so that method must have run
    // for this phone beforehand.
    if (m_services.pairingFrontEnd)
        m_services.pairingFrontEnd->actionTheFirstOpenPSS(m_deviceAndroidVersion, m_favorites->selectedApp());
}

void VeloquinMainWindowController::closeTheFirstOpenPSSHint()
{
    if (m_services.pairingFrontEnd)
        m_services.pairingFrontEnd->closeTheFirstOpenPSSHint();
}

void VeloquinMainWindowController::willClosePopAuthenticationPopupIfExist()
{
    if (m_services.pairingFrontEnd)
        m_services.pairingFrontEnd->willClosePopAuthenticationPopupIfExist();
}

void VeloquinMainWindowController::dismissAuthenticationPopUp()
{
    if (m_services.pairingFrontEnd)
        m_services.pairingFrontEnd->dismissAuthenticationPopUp();
}

void VeloquinMainWindowController::stopWlanDiscovery()
{
    if (m_services.frontEnd)
        m_services.frontEnd->stopWlanDiscovery();
}

void VeloquinMainWindowController::setIgnoresMouseEvents(bool ignores)
{
    m_window->setAttribute(Qt::WA_TransparentForMouseEvents, ignores);
}

void VeloquinMainWindowController::closeAllPopups()
{
    MLPopupManager::sharedInstance().closeAllPopups();
}

void VeloquinMainWindowController::checkPlatformVersion(const QString& platformVersion)
{
    // "6.0.1" gives true and major version 6, "5.1.1" gives false and 5. An empty version is
    // tested for by itself, so that an unknown phone counts as unsupported; its major version
    // becomes 0.
    m_isSupportContinuePlayVideo = !platformVersion.isEmpty() && !DottedVersion::isBefore(platformVersion, QStringLiteral("6.0"));
    m_deviceAndroidVersion = platformVersion.section(u'.', 0, 0).toInt();
}

void VeloquinMainWindowController::placeOverMainWindow(QWidget* window) const
{
    // Centres the window on the main window, frame included. The size is read now, so the window
    // must have its final size before the call; it is not centred again if it grows later.
    const QRect main = m_window->frameGeometry();
    QRect frame(QPoint(), window->size());
    frame.moveCenter(main.center());
    // Kept whole on the main window's screen.
    if (const QScreen* screen = m_window->screen()) {
        // The available area leaves out system bars such as the task bar, so the window is not
        // placed under them.
        const QRect area = screen->availableGeometry();
        // QRect::right() is left + width - 1, hence the + 1: on an area from 0 to 1919 a window
        // 400 wide may start at 1520 at most. One 2000 wide would give -80, below the lower bound,
        // which std::clamp does not allow; std::max raises it to 0, and the window lines up with
        // the left edge. The top works the same way.
        frame.moveLeft(std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() + 1 - frame.width())));
        frame.moveTop(std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height())));
    }
    window->move(frame.topLeft());
}

void VeloquinMainWindowController::showChangeModePopup(bool aboveScreenSaver)
{
    if (!m_services.makeChangeModePopup)
        return;
    // The popup is neither stored nor deleted here, and the service may return null to show
    // nothing.
    QWidget* popup = m_services.makeChangeModePopup();
    if (!popup)
        return;
    // A modal child of the main window, over which it opens.
    m_window->addModalChildWindow(popup);
    placeOverMainWindow(popup);
    // Asked by the connection controller while sharing, it stays above everything.
    platform::WindowLevels::sharedInstance().setLevel(
        popup, aboveScreenSaver ? platform::WindowLevel::ScreenSaver : platform::WindowLevel::Normal);
    // Shown only after its place and level are set, so that it does not appear elsewhere or
    // beneath another window first.
    popup->show();
    popup->raise();
    popup->activateWindow();
}

// ---- favourites -----------------------------------------------------------------

void VeloquinMainWindowController::showHeldFavorites()
{
    // Needs a dashboard, so call it only after one is made, as showDashboardForConnection() does.
    // An empty slot counts the same as an empty list, and the default apps are shown then.
    const QVariantList held =
        m_favoritesServices.listFavoriteApps ? m_favoritesServices.listFavoriteApps() : QVariantList();
    if (!held.isEmpty()) {
        m_dashboard->setIcons(held);
        m_dashboard->setIsLoaded(true);
        m_dashboard->canRunApp(true);
        return;
    }
    // Until the phone's own list arrives its apps may not run yet.
    if (m_favoritesServices.defaultFavoriteApps)
        m_dashboard->setIcons(m_favoritesServices.defaultFavoriteApps());
}

bool VeloquinMainWindowController::isFavoritesPickerVisible() const
{
    // The picker, its window or both may not exist yet; each of these cases counts as not visible.
    const FavouritesAppWindowController* picker = m_favorites->favoritesAppPopup();
    return picker && picker->window() && picker->window()->isVisible();
}

QVariantList VeloquinMainWindowController::dashboardIcons() const
{
    return m_dashboard ? m_dashboard->icons() : QVariantList();
}

void VeloquinMainWindowController::setDashboardIcons(const QVariantList& icons)
{
    if (m_dashboard)
        m_dashboard->setIcons(icons);
}

void VeloquinMainWindowController::dashboardSetIsLoaded(bool loaded)
{
    if (m_dashboard)
        m_dashboard->setIsLoaded(loaded);
}

void VeloquinMainWindowController::dashboardSetNotifies(const QList<std::shared_ptr<VQNotificationRecord>>& records)
{
    // A dashboard made later reads the records itself when it is made.
    if (m_dashboard)
        m_dashboard->setNotifies(records);
}

void VeloquinMainWindowController::updatePhoneMirroringButtonState(int state)
{
    // Any state other than 0 counts as loaded.
    if (m_dashboard)
        m_dashboard->setPhoneMirroringLoaded(state != 0);
}

void VeloquinMainWindowController::pssScreenLoadingAnimation(bool animating)
{
    if (m_dashboard)
        m_dashboard->setPhoneMirroringLoading(animating);
}

void VeloquinMainWindowController::openInformationClick()
{
    MLPopupManager::sharedInstance().showAboutPopup();
}

void VeloquinMainWindowController::openHelpClick()
{
    MLPopupManager::sharedInstance().showHelpPopup();
}

void VeloquinMainWindowController::showCloseWhenChangeResolutionPopUp()
{
    MLPopupManager::sharedInstance().showCloseWhenChangeResolutionPopUp();
}

namespace {

// The registry's download popup as the mirroring session holds it; the popup
// tells the session itself when its transfer has ended.
class RegistryDownloadPopup : public VQFileDownloadPopup {
public:
    // Takes over the popup and forwards to it without a null test, so it must be given a real one;
    // showFileDownloadConnectingPopup() tests for that first.
    explicit RegistryDownloadPopup(std::unique_ptr<FileDownloadConnectingPopup> popup) : m_popup(std::move(popup)) {}
    bool isOpen() const override { return m_popup->isOpen(); }
    void close() override { m_popup->close(); }

private:
    std::unique_ptr<FileDownloadConnectingPopup> m_popup;
};

} // namespace

std::shared_ptr<VQFileDownloadPopup> VeloquinMainWindowController::showFileDownloadConnectingPopup(
    std::function<void()> didCancel)
{
    // The leading :: is needed: inside this method the plain name finds the member itself, which
    // hides the free function of the same name.
    auto popup = ::showFileDownloadConnectingPopup(MLPopupManager::sharedInstance(), std::move(didCancel));
    // Null tells the caller that no popup was shown. Otherwise the popup object lives as long as
    // the last holder of the returned pointer.
    return popup ? std::make_shared<RegistryDownloadPopup>(std::move(popup)) : nullptr;
}

int VeloquinMainWindowController::runCriticalAlert(const QString& message, const QString& informativeText,
                                                   const QStringList& buttons)
{
    // Lives on the stack together with the host function it is given, which is enough because both
    // are used only until runModal() returns the answer.
    MessageBoxAlertPresenter alerts;
    // The main window waits while the alert shows.
    alerts.setModalHost([this](QWidget* box, bool showing) {
        if (!m_window)
            return;
        // The window is inert while it has a modal child, so the box added on showing has to be
        // removed when it closes, or the window would go on refusing input.
        if (showing)
            m_window->addModalChildWindow(box);
        else
            m_window->removeChildModalWindow(box);
    });
    VQAlert alert;
    alert.messageText = message;
    alert.informativeText = informativeText;
    alert.buttons = buttons;
    alert.caution = true;
    return alerts.runModal(alert);
}

void VeloquinMainWindowController::dashboardCanRunApp(bool canRun)
{
    if (m_dashboard)
        m_dashboard->canRunApp(canRun);
}

// Each entry pairs a slot's name as text with the expression that reads it, so renaming a member
// means changing both. The expression goes through sharedInstance(): evaluating it builds the
// controller and its window when there is none, which needs the application object.
VQ_WIRED_SLOT("VeloquinMainWindowController::services().frontEnd", VeloquinMainWindowController::sharedInstance().services().frontEnd);
VQ_WIRED_SLOT("VeloquinMainWindowController::services().shortcuts", VeloquinMainWindowController::sharedInstance().services().shortcuts);
VQ_WIRED_SLOT("VeloquinMainWindowController::services().pairing", VeloquinMainWindowController::sharedInstance().services().pairing);
VQ_WIRED_SLOT("VeloquinMainWindowController::services().pairingFrontEnd", VeloquinMainWindowController::sharedInstance().services().pairingFrontEnd);
VQ_WIRED_SLOT("VeloquinMainWindowController::services().checkDriver", VeloquinMainWindowController::sharedInstance().services().checkDriver);
VQ_WIRED_SLOT("VeloquinMainWindowController::services().checkAccessibility", VeloquinMainWindowController::sharedInstance().services().checkAccessibility);
VQ_WIRED_SLOT("VeloquinMainWindowController::services().setMainState", VeloquinMainWindowController::sharedInstance().services().setMainState);
VQ_WIRED_SLOT("VeloquinMainWindowController::services().isChangeModePopUp", VeloquinMainWindowController::sharedInstance().services().isChangeModePopUp);
VQ_WIRED_SLOT("VeloquinMainWindowController::services().isDisconnectPopup", VeloquinMainWindowController::sharedInstance().services().isDisconnectPopup);
VQ_WIRED_SLOT("VeloquinMainWindowController::services().setRecentlyShowedWindow", VeloquinMainWindowController::sharedInstance().services().setRecentlyShowedWindow);
VQ_WIRED_SLOT("VeloquinMainWindowController::services().makeChangeModePopup", VeloquinMainWindowController::sharedInstance().services().makeChangeModePopup);
VQ_WIRED_SLOT("VeloquinMainWindowController::services().takePssAfterSleeping", VeloquinMainWindowController::sharedInstance().services().takePssAfterSleeping);
// These slots are in the separate favourites set, which showHeldFavorites() and
// finishHotspotSwitchOverWifi() read from.
VQ_WIRED_SLOT("VeloquinMainWindowController::favoritesServices().listFavoriteApps", VeloquinMainWindowController::sharedInstance().favoritesServices().listFavoriteApps);
VQ_WIRED_SLOT("VeloquinMainWindowController::favoritesServices().defaultFavoriteApps", VeloquinMainWindowController::sharedInstance().favoritesServices().defaultFavoriteApps);
VQ_WIRED_SLOT("VeloquinMainWindowController::favoritesServices().phoneAppList", VeloquinMainWindowController::sharedInstance().favoritesServices().phoneAppList);
VQ_WIRED_SLOT("VeloquinMainWindowController::favoritesServices().favouriteAppInfo", VeloquinMainWindowController::sharedInstance().favoritesServices().favouriteAppInfo);
VQ_WIRED_SLOT("VeloquinMainWindowController::favoritesServices().handlePSSWindowState", VeloquinMainWindowController::sharedInstance().favoritesServices().handlePSSWindowState);
VQ_WIRED_SLOT("VeloquinMainWindowController::favoritesServices().launchAppWithPackageName", VeloquinMainWindowController::sharedInstance().favoritesServices().launchAppWithPackageName);
VQ_WIRED_SLOT("VeloquinMainWindowController::favoritesServices().runFileTransferSelectedWithTag", VeloquinMainWindowController::sharedInstance().favoritesServices().runFileTransferSelectedWithTag);
VQ_WIRED_SLOT("VeloquinMainWindowController::favoritesServices().closeToolBox", VeloquinMainWindowController::sharedInstance().favoritesServices().closeToolBox);
VQ_WIRED_SLOT("VeloquinMainWindowController::favoritesServices().refreshToolBox", VeloquinMainWindowController::sharedInstance().favoritesServices().refreshToolBox);
