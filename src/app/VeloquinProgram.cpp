// The veloquin program's objects, made and connected as the program runs
// them: the application object's delegate and the services around it. main
// runs the event loop over them; the wiring check looks at them instead.
#include "app/VeloquinProgram.h"

#include "CallForwarding/BPIncomingCallWindowController.h"
#include "CallForwarding/CallForwardingManager.h"
#include "CallForwarding/ControllerCallEnvironment.h"
#include "CallForwarding/DefaultRingtone.h"
#include "CallForwarding/NativeVoiceEngine.h"
#include "CallForwarding/RemoteCallController.h"
#include "CallForwarding/VQCallsAndNotifications.h"
#include "KMS/ScreenManager/HIDListener.h"
#include "MTPBrowser/Classes/MTPBrowserWindowController.h"
#include "MTPBrowser/Classes/MTPDeviceDetachBridge.h"
#include "PSSSession/PSSController.h"
#include "PSSSession/PSSStateController.h"
#include "PSSWindow/PSSWindowController.h"
#include "Veloquin/Controller/VeloquinMainController.h"
#include "Veloquin/DeviceConfig.h"
#include "Veloquin/ZLVConnectivityOperator.h"
#include "app/AppAboutUpdates.h"
#include "app/AppConnectivityEnvironment.h"
#include "app/AppMirroringInput.h"
#include "app/AppModeControllers.h"
#include "app/AttachedPhoneProbe.h"
#include "app/DeviceNotifierThreads.h"
#include "app/LogindSleepMonitor.h"
#include "app/NortavoUSBDriverManager.h"
#include "app/PlatformWifiSignalSource.h"
#include "app/QuitSignalWatcher.h"
#include "app/SelfRelaunch.h"
#include "app/SingleInstanceGuard.h"
#include "app/StandInServices.h"
#include "app/StartAtLoginController.h"
#include "app/SystemdUserManager.h"
#include "app/VQMutexCheck.h"
#include "app/VeloquinSleepWake.h"
#include "app/AppFeatureServices.h"
#include "app/AppMenus.h"
#include "app/AppMTPDevices.h"
#include "app/AppPhoneFeatures.h"
#include "app/AppSharingToast.h"
#include "app/AppWindowServices.h"
#include "app/ZRAppDelegate.h"
#include "app/ZRApplication.h"
#include "WLanDiscovery/WLanDiscoverManager.h"
#include "common/ViewUtil.h"
#include "file_transfer/mirroring/PSSFileSetDownloader.h"
#include "file_transfer/ui/ZRFileTransferSelectOptionPopupController.h"
#include "live_update/CrashReporterSettingUpOperator.h"
#include "live_update/LiveUpdatePopups.h"
#include "live_update/UpdateDonePopup.h"
#include "live_update/UpdateProgressPopup.h"
#include "platform/UserDefaults.h"
#include "platform/ViewGeometry.h"
#include "settings/Settings.h"
#include "ui/about/AboutPopups.h"
#include "ui/changemode/ZRChangeModePopupControllerWindowController.h"
#include "ui/dashboard/DashboardNeighbours.h"
#include "ui/dashboard/popups/MLPopupManager.h"
#include "ui/mainwindow/VeloquinMainWindow.h"
#include "ui/menus/MainMenuController.h"
#include "ui/mainwindow/VeloquinMainWindowController.h"
#include "ui/pairing/PairingFrontEnd.h"

#include <QGuiApplication>

#include <atomic>

int VeloquinProgram::assembleAndRun(const Body& body)
{
    // Phones over MTP, for the app launcher among others.
    AppMTPDevices mtpDevices;
    const auto controller = VeloquinMainController::sharedInstance();
    const auto connectivity = ZLVConnectivityOperator::sharedInstance();
    WLanDiscoverManager discovery;
    // The pairing front ends serve the main window controller and go after it.
    // Whether the desktop sleeps is asked on other threads, also before the
    // sleep and wake handling further down exists.
    std::atomic<VeloquinSleepWake*> sleepWakeForPairing{nullptr};
    PairingFrontEnd::Parts pairingParts;
    pairingParts.controller = controller;
    pairingParts.connectivity = connectivity;
    pairingParts.discovery = &discovery;
    pairingParts.isSleeping = [&sleepWakeForPairing] {
        const VeloquinSleepWake* sleepWake = sleepWakeForPairing.load();
        return sleepWake && sleepWake->isSleeping();
    };
    pairingParts.stopCallAudio = [] {
        RemoteCallController& calls = RemoteCallController::sharedInstance();
        if (calls.isStartAE())
            CallForwardingManager::sharedInstance().stopAudioEngineWithChannel(calls.callChannel());
    };
    PairingFrontEnd pairing(pairingParts);
    VeloquinMainWindowController& mainWindow = VeloquinMainWindowController::sharedInstance();
    // The mirroring window, the dashboard's relay and the popups' services.
    AppWindowServicesAssembly windows(controller, &mainWindow);
    // The shared main window goes after everything below that holds it and
    // before what it is served by: the window services, the pairing front
    // ends and the application object.
    const struct MainWindowRelease {
        ~MainWindowRelease() { VeloquinMainWindowController::releaseSharedInstance(); }
    } mainWindowRelease;

    // The driver manager exists further down; the window asks it only once running.
    std::function<bool()> checkDriver;
    VeloquinMainWindowControllerServices windowServices;
    windowServices.frontEnd = &pairing;
    windowServices.shortcuts = &windows.windowServices().shortcutRecorder();
    windowServices.pairing = &pairing;
    windowServices.pairingFrontEnd = &pairing;
    windowServices.checkDriver = [&checkDriver] { return checkDriver && checkDriver(); };
    windowServices.checkAccessibility = [controller] { return controller->checkAccessibility(); };
    windowServices.setMainState = [controller](int state) { controller->setMainState(state); };
    windowServices.isChangeModePopUp = [controller] { return controller->isChangeModePopUp(); };
    windowServices.isDisconnectPopup = [controller] { return controller->isDisconnectPopup(); };
    windowServices.makeChangeModePopup = [] { return makeChangeModePopupWindow(); };
    windowServices.setRecentlyShowedWindow = [&windows](QWidget* window) {
        windows.windowServices().setRecentlyShowedWindow(window);
    };
    // Mirroring on at sleep starts again from the next dashboard over USB.
    windowServices.takePssAfterSleeping = [&sleepWakeForPairing] {
        VeloquinSleepWake* sleepWake = sleepWakeForPairing.load();
        return sleepWake && sleepWake->takePssAfterSleeping();
    };
    mainWindow.setServices(windowServices);
    pairing.setMainWindowController(&mainWindow);
    MessageBoxAlertPresenter alerts;
    // Alerts freeze the main window while they show.
    alerts.setModalHost([&mainWindow](QWidget* box, bool showing) {
        if (showing)
            mainWindow.window()->addModalChildWindow(box);
        else
            mainWindow.window()->removeChildModalWindow(box);
    });
    UpdateProgressPopup progress;
    UpdateDonePopup done;

    // The mirroring session with its real stream clients, input channels and
    // key tap; its keys also come from the HID listener every connection starts.
    const std::shared_ptr<HIDListener> hidListener = HIDListener::sharedInstance();
    AppMirroringInput mirroringInput(controller);
    PSSSessionEnvironment sessionEnvironment;
    sessionEnvironment.connectionController = controller.get();
    sessionEnvironment.input = &mirroringInput;
    PSSChildMakers sessionMakers = AppModeControllers::standardMakers();
    // Files dragged out of the phone's screen come down with the registry's popups.
    sessionMakers.fileSetDownloader = [&windows](const IDCFileInfoList& files) -> std::shared_ptr<VQFileSetDownloader> {
        return std::make_shared<PSSFileSetDownloader>(files, windows.features().transferPopups(),
                                                      ZRFileTransferSelectOptionPopupController::question());
    };
    AppModeControllers modeControllers(sessionEnvironment, std::move(sessionMakers), hidListener);

    // Calls: the shared call controller, its window and each connection's bubble.
    ControllerCallEnvironment::Hooks callHooks;
    callHooks.mirroringWindow = windows.mirroringWindow();
    callHooks.pssState = [controller] {
        const auto session = std::dynamic_pointer_cast<PSSController>(controller->pssController());
        const auto state = session ? session->pssStateController() : nullptr;
        return state ? state->pssState() : QString();
    };
    // The main menu comes later; a call reaches its items once it exists.
    AppMenus* menusForCalls = nullptr;
    callHooks.setPresentationMenuItemEnabled = [&menusForCalls](bool enabled) {
        if (menusForCalls && menusForCalls->mainMenu() && menusForCalls->mainMenu()->enablePresentationModeMenuItem())
            menusForCalls->mainMenu()->enablePresentationModeMenuItem()->setEnabled(enabled);
    };
    callHooks.setCaptureMenuItemEnabled = [&menusForCalls](bool enabled) {
        if (menusForCalls && menusForCalls->mainMenu() && menusForCalls->mainMenu()->captureMenuItem())
            menusForCalls->mainMenu()->captureMenuItem()->setEnabled(enabled);
    };
    // A call off hook holds the mirroring window's capture, mode and
    // presentation buttons and the menu's mode and rotation items. With no
    // mirroring window, the mode items alone: rotation follows the main state
    // there and must stay off after the call.
    callHooks.changeViewStateOnCall = [controller] {
        if (PSSWindowController* window = PSSWindowController::existingInstance())
            window->changePSSViewStateOncalling();
        else
            ViewUtil::switchEnableModeMenuItems(!controller->isOffHooked() && !ViewUtil::isTransferHoldingModes());
    };
    ControllerCallEnvironment callEnvironment(callHooks);
    CallForwardingManager::setSharedEngine(std::make_shared<NativeVoiceEngine>());
    RemoteCallController& calls = RemoteCallController::sharedInstance();
    calls.setEnvironment(&callEnvironment);
    calls.setRingtoneFactory(DefaultRingtone::factory());
    // The sharing toast steps aside while either bubble shows; its exit
    // button asks the disconnection question as the mirroring window does.
    AppSharingToast sharingToast(controller, [controller, &windows] {
        showDisconnectionPopup(controller, windows.windowServices(), windows.windowServices().mainWindow());
    });
    BPIncomingCallWindowController::Environment callWindowEnvironment;
    callWindowEnvironment.neighbours.mainState = [controller] { return controller->mainState(); };
    callWindowEnvironment.neighbours.toast = &AppSharingToast::forBubbles();
    callWindowEnvironment.isTabletMode = [controller] { return controller->isTabletMode() != 0; };
    BPIncomingCallWindowController::setSharedEnvironment(callWindowEnvironment);
    VQCallsAndNotifications notificationsAndCalls(
        {&platform::UserDefaults::standardUserDefaults(), [&mainWindow] { return mainWindow.serialNumber(); },
         [&mainWindow] { mainWindow.changeTrayIconMessage(); }},
        calls, [&mainWindow] {
            // A quick reply to an app's notification goes out as a launch of
            // that app with the reply, as the dashboard launches apps.
            return VQCallsAndNotifications::applicationBubbleEnvironment(
                [&mainWindow] { mainWindow.changeTrayIconNormal(); },
                [&mainWindow](const QVariantMap& entry) { mainWindow.favorites().runSelectedAppWithPackage(entry); },
                &AppSharingToast::forBubbles());
        });

    VeloquinMainControllerServices controllerServices;
    controllerServices.mainWindow = &mainWindow;
    controllerServices.notificationsAndCalls = &notificationsAndCalls;
    controllerServices.modeControllers = &modeControllers;
    controllerServices.hidListener = hidListener;
    controllerServices.loginItem = &StartAtLoginController::sharedInstance();
    // The main channel gets the same mirroring window from the controller; the
    // window's widget registers with mirroringInput while it exists.
    controllerServices.mirroringWindow = windows.mirroringWindow();
    controller->setServices(controllerServices);

    PlatformWifiSignalSource wifiSignal;
    SingleInstanceGuard instanceGuard;
    VQMutexCheck mutexCheck(&alerts);
    DeviceNotifierThreads notifierThreads;
    LogindSleepMonitor sleepMonitor;
    VeloquinSleepWake sleepWake(controller, &mainWindow, nullptr,
                                {[connectivity] { return connectivity->isRunning(); },
                                 [connectivity] { connectivity->startSearchConnectedDeviceForAutoConnect(); }});
    sleepWakeForPairing = &sleepWake;

    // Live update, the About window's check, and the crash reporter watching this process.
    CrashReporterSettingUpOperator crashReporter;
    LiveUpdateController& liveUpdate = LiveUpdateController::sharedInstance();
    LiveUpdatePopups::registerWith(MLPopupManager::sharedInstance(), liveUpdate);
    AppAboutUpdates aboutUpdates(liveUpdate);
    about::registerPopups(MLPopupManager::sharedInstance(), &aboutUpdates);
    dashboard::neighbours().showAboutPopup = &about::showAbout;
    dashboard::neighbours().showHelpPopup = &about::showHelp;
    // The phone's storage browser; a phone unplugged while it shows closes it.
    registerMTPBrowser(MLPopupManager::sharedInstance());
    MTPDeviceDetachBridge mtpDetachBridge;
    dashboard::neighbours().showMTPBrowser = [] { MLPopupManager::sharedInstance().showMTPBrowser(); };

    // The phone's hotspot, music strip and battery popover for the dashboard.
    AppPhoneFeatures phoneFeatures(
        {controller, &mainWindow, windows.mirroringWindow(), &notificationsAndCalls, &sleepWake});

    // Keyboard and mouse sharing: offered phone files show the registry's popups.
    modeControllers.setSharingParts({windows.features().transferPopups(), {}, &mainWindow});

    // The dashboard's favourite apps: the connection controller and the mirroring window.
    mainWindow.setFavoritesServices(makeFavoritesServices(controller));

    // The main menu and the status-bar menu, on the controller's main state.
    AppMenus::Parts menuParts;
    menuParts.controller = controller;
    menuParts.mainWindow = &mainWindow;
    menuParts.pairing = &pairing;
    menuParts.incomingCall = &BPIncomingCallWindowController::sharedInstance();
    menuParts.windowServices = &windows.windowServices();
    AppMenus appMenus(menuParts);
    menusForCalls = &appMenus;
    struct MenusForCallsRelease {
        AppMenus*& menus;
        ~MenusForCallsRelease() { menus = nullptr; }
    } menusForCallsRelease{menusForCalls};

    ZRAppDelegate::Parts parts;
    parts.controller = controller;
    parts.services.mainWindow = &mainWindow;
    parts.services.menus = &appMenus;
    parts.services.alerts = &alerts;
    parts.services.crashReporter = &crashReporter;
    parts.services.liveUpdate = &liveUpdate;
    parts.instanceGuard = &instanceGuard;
    parts.mutexCheck = &mutexCheck;
    parts.notifierThreads = &notifierThreads;
    parts.sleepMonitor = &sleepMonitor;
    parts.sleepWake = &sleepWake;
    parts.wifiSignalSource = &wifiSignal;
    parts.stopConnectivityOperator = [connectivity] { connectivity->stop(); };
    // Quitting stops the connection's running file transfers.
    parts.fileTransferStop = [controller] { controller->fileTransferStop(); };
    ZRAppDelegate delegate(parts);
    appMenus.setApplicationDelegate(&delegate);
    // The mirroring session asks to quit through the connection controller.
    controller->setSafeTerminateHandler([&delegate] { delegate.controllerSafeTerminate(); });

    ZRApplication application(&delegate);
    delegate.setApplication(&application);
    LiveUpdateController::Environment updateHooks = liveUpdate.environment();
    updateHooks.closeMainWindow = [&mainWindow] {
        if (QWidget* window = mainWindow.window())
            window->close();
    };
    updateHooks.stopConnection = [controller] { controller->stop(); };
    updateHooks.terminate = [&application] { application.terminate(); };
    // The download's progress (and the driver's done notice when shown on its own)
    // open centred over the window the user last saw.
    updateHooks.progressPopupOrigin = [controller](QSize size) {
        const QSizeF extent(size);
        const QRectF frame = platform::geometry::qtToGlobal(QRectF(QPointF(), extent));
        return platform::geometry::globalToQt(QRectF(controller->getCenterOrigin(frame), extent)).topLeft().toPoint();
    };
    liveUpdate.setEnvironment(updateHooks);
    done.setCenterOrigin(updateHooks.progressPopupOrigin);
    QObject::connect(&instanceGuard, &SingleInstanceGuard::reopenRequested, &application,
                     [&] { application.reopen(mainWindow.isWindowVisible()); });

    SystemdUserManager userManager;
    NortavoUSBDriverManager::Services driverServices;
    driverServices.alerts = &alerts;
    driverServices.progress = &progress;
    driverServices.done = &done;
    driverServices.menus = &appMenus;
    driverServices.relaunchAfterDelay = [&application](double delay) {
        SelfRelaunch::relaunchAfterDelay(application, delay);
    };
    driverServices.applicationEnded = [&application] { return application.hasTerminated(); };
    NortavoUSBDriverManager driverManager(
        VQUSBDriverPaths::installed(), &userManager,
        [] { return AttachedPhoneProbe::isDeviceWithVendorAttached(DeviceConfig::current().vendorId); },
        driverServices);
    driverManager.setSimulatedBus(!AppMTPDevices::simulatedBusPath().isEmpty());
    checkDriver = [&driverManager] { return driverManager.checkDriver(); };
    AppConnectivityEnvironment environment(controller, &driverManager, &sleepWake, &mainWindow);
    connectivity->setEnvironment(&environment);

    QuitSignalWatcher quitSignals;
    QObject::connect(&quitSignals, &QuitSignalWatcher::quitRequested, &application, [&] { application.terminate(); });
    // The session ending asks the application to quit like a quit item.
    QObject::connect(qGuiApp, &QGuiApplication::commitDataRequest, &application,
                     [&] { application.terminate(); });

    Assembly assembly;
    assembly.controller = controller;
    assembly.mainWindow = &mainWindow;
    assembly.windows = &windows;
    assembly.menus = &appMenus;
    assembly.delegate = &delegate;
    assembly.application = &application;
    assembly.notificationsAndCalls = &notificationsAndCalls;
    assembly.modeControllers = &modeControllers;
    assembly.phoneFeatures = &phoneFeatures;
    assembly.driverManager = &driverManager;
    const int code = body(assembly);
    // However the loop ended, no update check outlives the application object.
    liveUpdate.cancelChecks();
    // The popups still open (About holds the update check above) close while
    // what they use exists.
    MLPopupManager::sharedInstance().closeAllPopups();
    checkDriver = nullptr;
    connectivity->setEnvironment(nullptr);
    controller->setSafeTerminateHandler(nullptr);
    controller->setServices({});
    calls.setEnvironment(nullptr);
    hidListener->stop();
    sleepWakeForPairing = nullptr;
    // Work still queued for the main loop, an operator's deferred release for
    // one, may reach the services above: it runs now, while they still exist,
    // and not when the application object deletes it after they are gone.
    QCoreApplication::sendPostedEvents();
    return code;
}
