// One connection's life cycle: its children, the USB device, the mode
// controllers the phone enables, and the notifications at its start and end.
#include "Veloquin/Controller/VeloquinMainController.h"
#include "platform/Wiring.h"

#include "CRM/CRMLogController.h"
#include "Veloquin/PasteboardManager.h"
#include "Veloquin/ZLVConnectivityOperator.h"
#include "common/PhoneHttp.h"
#include "common/UserDefaultUtil.h"
#include "platform/NotificationCenter.h"
#include "platform/QtLog.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"

using platform::ErrorPtr;
using platform::RunLoop;

// Drives one phone connection at a time as a parent operator. startWithConnectionInfo stores the
// info and starts; exeStart resets the connection's flags, opens the USB device and starts the
// main channel with the services it needs. Once the channel has started, sharing is asked of the
// phone, and the phone's answers create the sharing and mirroring controllers; the first of these
// to start completes the connection's own start. exeStop lets the children go, and
// didStopWithError clears the remaining state and announces the end. Child callbacks are told
// apart by comparing pointers with the members, so a member is set before its child is started.
const QString MenuBarShowConnectedPopupNotification = QStringLiteral("MenuBarShowConnectedPopupNotification");
const QString MenuBarShowDisconnectedPopupNotification = QStringLiteral("MenuBarShowDisconnectedPopupNotification");
const QString MenuBarDeviceNameKey = QStringLiteral("MenuBarDeviceNameKey");
const QString MenuBarConnectionMethodKey = QStringLiteral("MenuBarConnectionMethodKey");
const QString MenuBarConnectionMethodWifi = QStringLiteral("MenuBarConnectionMethodWifi");
const QString MenuBarConnectionMethodUSB = QStringLiteral("MenuBarConnectionMethodUSB");
const QString MenuBarConnectionModeKey = QStringLiteral("MenuBarConnectionModeKey");
const QString MenuBarConnectionModePSS = QStringLiteral("MenuBarConnectionModePSS");
const QString MenuBarConnectionModeKMS = QStringLiteral("MenuBarConnectionModeKMS");
const QString MenuBarRegistryDeviceCodeKey = QStringLiteral("RegistryDeviceCode");
const QString MenuBarSrcWfdSupportKey = QStringLiteral("SrcWfdSupport");
const QString MenuBarErrorKey = QStringLiteral("MenuBarErrorKey");

namespace {

constexpr const char* kTag = "VeloquinMainController";
constexpr const char* kClearIgnoreDeviceAddEvent = "clearIgnoreDeviceAddEvent";
const QString kSetSelectionPopupNotification = QStringLiteral("SetSelectionPopup");
const QString kEnableStatusItemNotification = QStringLiteral("ENABLE_STATTUS_ITEM");
const QString kCloseDashBoardMaximizedNotification = QStringLiteral("closeDashBoardWithErrorMaximizePSS");
// The order matters: updateReceivedNotification reads these by index, 0 for receiving, 1 for the
// popup and 2 for internet notifications.
const QString kNotificationSwitchKeys[] = {QStringLiteral("IS_RECEIVED_NOTIFICATION"),
                                           QStringLiteral("IS_SHOW_POPUP_NOTI"),
                                           QStringLiteral("IS_RECEIVE_INTERNET_NOTI")};

// The last reference to an operator is dropped on a later pass of the main
// loop: the operator may be reporting its own stop further up the stack.
template <typename T> void releaseLater(std::shared_ptr<T>& pointer)
{
    if (!pointer)
        return;
    // The task takes over the reference, so the member is empty as soon as this returns and
    // callbacks that compare against it no longer match, while the object lives at least until the
    // main loop reaches the task.
    RunLoop::performOnMain([released = std::move(pointer)]() mutable { released.reset(); });
    pointer.reset();
}

} // namespace

std::shared_ptr<VeloquinMainController> VeloquinMainController::sharedInstance()
{
    static const std::shared_ptr<VeloquinMainController> instance = std::make_shared<VeloquinMainController>();
    return instance;
}

VeloquinMainController::VeloquinMainController()
{
    // For the controller's whole life, across connections.
    platform::NotificationCenter::defaultCenter().addObserver(
        this, kSetSelectionPopupNotification, [this](const platform::Notification&) { setSelectionPopup(); });
    observeCaptures();
    registerFavoriteDefaults();
}

VeloquinMainController::~VeloquinMainController()
{
    // Our own exeStop must run while this is still a connection controller.
    stop();
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    // A capture asked for is written before the controller goes.
    m_captures.finish();
}

void VeloquinMainController::startWithConnectionInfo(const ConnectionInfo::Ptr& info)
{
    // Refused before m_connectionInfo is touched, so the running connection keeps its own info. A
    // connection still setting up or stopping refuses a new one just as a started one does.
    if (state() != ZROperatorStateStopped) {
        VQ_LOG_WARN(kTag) << "A connection runs already (state " << state() << "); the new one is not started";
        return;
    }
    m_connectionInfo = info;
    if (m_services.mainWindow)
        m_services.mainWindow->onConnectionWorking(true);
    start();
}

// ---- Life cycle

void VeloquinMainController::exeStart()
{
    // A second reference, which the mode controllers are made from; didStopWithError clears
    // m_connectionInfo but not this one.
    m_mConnectionInfo = m_connectionInfo;
    // With no info given, a blank one stands in so that the reads below need no null checks.
    const ConnectionInfo::Ptr info = m_mConnectionInfo ? m_mConnectionInfo : std::make_shared<ConnectionInfo>();
    // Nothing of an earlier connection, or of a late call made after it ended,
    // carries over: mirroring is asked of this phone afresh.
    m_isStartedPSSMode = false;
    m_isMultiWindowState = false;
    m_isGotFavAppsCustomize = false;
    m_isDownloadedFavApps = false;
    m_isOpenFileBrowser = false;

    startChildOperator(PasteboardManager::sharedInstance());
    if (m_services.hidListener)
        startChildOperator(m_services.hidListener);
    m_canSwitchMode = false;

    // The library's device handle must exist before any channel asks for its endpoint.
    if (const USBDevice::Ptr device = info->usbDevice()) {
        // m_openedDevice is set only on success, so exeStop closes no device that was not opened
        // here. A failure is logged and the start goes on.
        if (ZLVConnectivityOperator::sharedInstance()->openDevice(device))
            m_openedDevice = device;
        else
            VQ_LOG_ERROR(kTag) << "The phone's USB device could not be opened";
    }

    // The phone's app list starts empty with every connection.
    const bool overUSB = info->connectionType() == VeloquinConnectionTypeUSB;
    // Made before the channel's services are filled in, because they carry it as a raw pointer.
    // exeStop lets the channel go ahead of the keeper, which keeps to that dependency.
    m_appList = std::make_shared<MCAppListKeeper>(PhoneHttp::hostForConnection(overUSB, info->peerIpAddress()), this,
                                                  m_services.mainWindow, m_mainChannelSettings.appList);

    MCCommunicatorServices channelServices;
    channelServices.connectionController = this;
    channelServices.mainWindow = m_services.mainWindow;
    channelServices.mirroringWindow = m_services.mirroringWindow;
    channelServices.notificationsAndCalls = m_services.notificationsAndCalls;
    channelServices.appList = m_appList.get();
    auto communicator = std::make_shared<MCCommunicator>(info, channelServices);
    communicator->setDelegate(this);
    communicator->setPhonePort(m_mainChannelSettings.phonePort);
    communicator->setTiming(m_mainChannelSettings.timing);
    if (m_mainChannelSettings.crypto)
        communicator->setCryptUtil(m_mainChannelSettings.crypto);
    communicator->setShouldNotFail(true);
    communicator->setShouldNotStopBySelf(true);
    m_mcCommunicator = communicator;
    startChildOperatorWithTimeout(communicator, m_timing.childSetUpTimeout);

    auto& defaults = platform::UserDefaults::standardUserDefaults();
    // Only a switch with no stored value is turned on, so one the user has turned off stays off.
    for (const QString& key : kNotificationSwitchKeys) {
        if (!defaults.objectForKey(key).isValid())
            defaults.setBool(key, true);
    }
    // Read after the loop, so a first run already finds the three switches on.
    updateReceivedNotification();

    m_listFavoriteApps.clear();
    m_checkConnect = true;
    if (m_services.notificationsAndCalls) {
        m_notifyManager = m_services.notificationsAndCalls->makeNotificationManager();
        m_popupNotificationWindowController = m_services.notificationsAndCalls->makeNotificationBubble();
    }
    m_isHotspotWorking = false;
    m_isPermission = 0;
    m_deviceHotspotStatus = 0;
    // Started only once a mirroring or sharing controller has started.
}

void VeloquinMainController::childOperatorDidStart(ZROperator* child)
{
    if (m_mcCommunicator && child == m_mcCommunicator.get()) {
        // The phone is authenticated and its terminal information handled.
        setUpDesiredModeFromUserDefaults();
        setMainState(VeloquinMainStateDashboard);
        const QString serialNumber = m_connectionInfo ? m_connectionInfo->serialNumber() : QString();
        m_listFavoriteApps = UserDefaultUtil::sharedInstance().getListFavoritesAppByDeviceCode(serialNumber).value_or(QVariantList());
        setIsGotFavAppCustomize(true);
        // Sharing is asked for whatever the desired mode is; its controller is made when
        // mainChannelDidEnableKMS brings the answer.
        m_mcCommunicator->enableKMS();
        // Posts the mode held in m_desiredMode, so it follows the mode's setup above.
        closeFirstLaunchView();
        CRMLogController::sharedInstance().didConnectWithInfo(m_connectionInfo);
        return;
    }
    // A replaced controller has already left its member, so a late start of it matches neither and
    // is ignored, as is the start of the pasteboard or the HID listener.
    const bool isMirroring = m_pssController && child == m_pssController.get();
    const bool isSharing = m_kmsController && child == m_kmsController.get();
    if (!isMirroring && !isSharing)
        return;
    // Whichever mode controller starts first completes the connection's start, and the other finds
    // it started. With sharing first, a mirroring controller that follows takes the second branch
    // and only has m_canSwitchMode worked out again.
    if (state() == ZROperatorStateSettingUp) {
        didStart();
    } else if (state() == ZROperatorStateStarted) {
        if (!m_isMultiWindowState && isSharing && m_pssController)
            m_pssController->outPSSWindow();
        calcalateCanSwitchMode();
    }
}

void VeloquinMainController::childOperatorDidStopWithError(ZROperator* child, const ErrorPtr& error)
{
    // Known before the framework's handling, which may end the whole connection.
    const bool isModeController = (m_pssController && child == m_pssController.get())
        || (m_kmsController && child == m_kmsController.get());
    ZROperator::childOperatorDidStopWithError(child, error);
    if (!isModeController)
        return;
    // In multi window the stop of either controller only ends that state, and m_canSwitchMode
    // keeps its value; outside it the value is worked out again.
    if (m_isMultiWindowState)
        m_isMultiWindowState = false;
    else
        calcalateCanSwitchMode();
}

void VeloquinMainController::exeStop()
{
    if (m_services.mainWindow)
        m_services.mainWindow->closeAllPopups();
    // Whatever ended the connection, the device it opened is closed.
    if (const USBDevice::Ptr device = std::exchange(m_openedDevice, nullptr))
        ZLVConnectivityOperator::sharedInstance()->closeDevice(device);
    m_wifiQualityProbe.stop();
    releaseLater(m_mcCommunicator);
    releaseLater(m_appList);
    releaseLater(m_pssController);
    // Has to come before the release below, which empties m_kmsController: with the member empty
    // this call does nothing, and sharing would get no graceful stop.
    stopKMSController();
    releaseLater(m_kmsController);
    m_desiredMode.clear();
    setMainState(VeloquinMainStateIdle);
    platform::NotificationCenter::defaultCenter().post(kEnableStatusItemNotification);
}

void VeloquinMainController::didStopWithError(const ErrorPtr& error)
{
    m_isCryptoPPShouldGenerated = false;
    if (VQMainWindowServices* mainWindow = m_services.mainWindow) {
        mainWindow->willClosePopAuthenticationPopupIfExist();
        mainWindow->dashboardHiddenWifiSignal();
        mainWindow->dashboardEnableScreenSaver();
        mainWindow->setIsLoadedIcon(false);
    }
    m_checkConnect = false;
    m_isStartedPSSMode = false;
    m_isGotFavAppsCustomize = false;
    m_isDownloadedFavApps = false;
    setIsHorizontalOrientation(false);
    auto& center = platform::NotificationCenter::defaultCenter();
    if (m_services.mirroringWindow && m_services.mirroringWindow->maximizePSS())
        center.post(kCloseDashBoardMaximizedNotification);
    if (m_services.mainWindow)
        m_services.mainWindow->closeDashBoardByError();

    // Built before m_connectionInfo is reset below, as the device name is read from it.
    QVariantMap userInfo{{MenuBarDeviceNameKey,
                          m_connectionInfo ? m_connectionInfo->userFriendlyDisplayName() : QString()}};
    if (error)
        userInfo.insert(MenuBarErrorKey, QVariant::fromValue(error));
    center.post(MenuBarShowDisconnectedPopupNotification, this, userInfo);

    if (m_services.mirroringWindow)
        m_services.mirroringWindow->didCloseTip();
    m_notifyManager.reset();
    m_notifyIsSent.reset();
    m_listFavoriteApps.clear();
    m_connectionInfo.reset();
    // The member is emptied first, so a call that comes back here while the bubble closes finds
    // none. The reference held here goes at the end of this block.
    if (const auto bubble = std::exchange(m_popupNotificationWindowController, nullptr)) {
        if (bubble->isShowingWindow())
            bubble->terminateBubblePopup();
    }
    if (m_services.notificationsAndCalls)
        m_services.notificationsAndCalls->remoteCallDidStop();
    ZROperator::didStopWithError(error);
}

void VeloquinMainController::closeFirstLaunchView()
{
    const ConnectionInfo::Ptr info = m_connectionInfo ? m_connectionInfo : std::make_shared<ConnectionInfo>();
    // Two values are chosen by a single test each: a connection that is not Wi-Fi is reported as
    // USB, and a desired mode other than PSS, an empty one included, as KMS.
    const QVariantMap userInfo{
        {MenuBarDeviceNameKey, info->userFriendlyDisplayName()},
        {MenuBarConnectionMethodKey, info->connectionType() == VeloquinConnectionTypeWifi ? MenuBarConnectionMethodWifi
                                                                                          : MenuBarConnectionMethodUSB},
        {MenuBarConnectionModeKey,
         m_desiredMode == VQSettingStartModePSS ? MenuBarConnectionModePSS : MenuBarConnectionModeKMS},
        {MenuBarRegistryDeviceCodeKey, info->serialNumber()},
        {MenuBarSrcWfdSupportKey, 1},
    };
    platform::NotificationCenter::defaultCenter().post(MenuBarShowConnectedPopupNotification, this, userInfo);
}

void VeloquinMainController::updateReceivedNotification()
{
    const auto& defaults = platform::UserDefaults::standardUserDefaults();
    m_isReceivingNotification = defaults.boolForKey(kNotificationSwitchKeys[0]);
    m_isShowPopupNotification = defaults.boolForKey(kNotificationSwitchKeys[1]);
    m_isReceiveInternetNotification = defaults.boolForKey(kNotificationSwitchKeys[2]);
}

void VeloquinMainController::setIsHorizontalOrientation(bool v)
{
    m_isHorizontalOrientation = v;
    // Emitted even when the value is unchanged, so the end of a connection sends false whatever
    // came before.
    emit horizontalOrientationChanged(v);
}

// ---- Mode controllers

void VeloquinMainController::calcalateCanSwitchMode()
{
    // At least one of the two is not stopped (an absent one counts as stopped).
    const bool mirroring = m_pssController && m_pssController->state() != ZROperatorStateStopped;
    const bool sharing = m_kmsController && m_kmsController->state() != ZROperatorStateStopped;
    // A controller still setting up or stopping counts too. Sharing started with no mirroring
    // gives true; both absent gives false.
    m_canSwitchMode = mirroring || sharing;
}

void VeloquinMainController::mainChannelDidEnablePSS(MCCommunicator*)
{
    // Comes before the early returns, so the request counts as answered even when no controller
    // can be made.
    mirroringRequestAnswered();
    if (!m_services.modeControllers) {
        VQ_LOG_WARN(kTag) << "No mirroring controller can be made";
        return;
    }
    // An earlier mirroring controller does not run on without its owner's reference.
    if (m_pssController) {
        // Stopped while the member still points to it, so a stop reported at once is still
        // recognised as a mode controller's.
        m_pssController->stopWithError(nullptr);
        releaseLater(m_pssController);
    }
    std::shared_ptr<VQMirroringController> controller = m_services.modeControllers->makeMirroringController(m_mConnectionInfo);
    if (!controller)
        return;
    controller->setShouldNotFail(true);
    controller->setDelegate(this);
    controller->setPssSupportSelectionPopup(m_isSupportSelectionPopup);
    // Set before the start, so that a start or stop reported at once finds the controller in its
    // member.
    m_pssController = controller;
    startChildOperatorWithTimeout(controller, m_timing.childSetUpTimeout);
    calcalateCanSwitchMode();
}

void VeloquinMainController::mainChannelDidEnableKMS(MCCommunicator*) { startKMSController(); }

void VeloquinMainController::startKMSController()
{
    if (!m_services.modeControllers) {
        VQ_LOG_WARN(kTag) << "No sharing controller can be made";
        return;
    }
    if (m_kmsController) {
        // An earlier sharing controller gets no grace period here, unlike in stopKMSController. If
        // no new one can be made below, the earlier one is gone all the same and the member stays
        // empty.
        m_kmsController->stopWithError(nullptr);
        releaseLater(m_kmsController);
    }
    std::shared_ptr<VQSharingController> controller = m_services.modeControllers->makeSharingController(m_mConnectionInfo);
    if (!controller)
        return;
    controller->setShouldNotFail(true);
    controller->setDelegate(this);
    controller->setKmsSupportSelectionPopup(m_isSupportSelectionPopup);
    m_kmsController = controller;
    startChildOperatorWithTimeout(controller, m_timing.childSetUpTimeout);
    calcalateCanSwitchMode();
    m_transferingFile = false;
}

void VeloquinMainController::stopKMSController()
{
    if (!m_kmsController)
        return;
    const int sharingState = m_kmsController->state();
    if (sharingState == ZROperatorStateSettingUp || sharingState == ZROperatorStateStarted) {
        // The member is not emptied here, so the controller's stop can still be recognised when it
        // is reported; exeStop releases it itself right after this call.
        m_kmsController->gracefullyStopWithTimeout(m_timing.sharingGracefulStop);
        m_isMultiWindowState = false;
    }
}

void VeloquinMainController::mainChannelDidSetPSSIsOn(MCCommunicator*, bool isOn)
{
    // Follows the phone in both directions; turning it off only clears the flag, with no reply
    // sent and no controller stopped.
    m_isMultiWindowState = isOn;
    if (isOn && m_mcCommunicator) {
        m_mcCommunicator->replyToSetPSSModeRequest();
        // This is this connection's mirroring request: selecting mirroring
        // afterwards shows its window instead of asking the phone again,
        // which would end the session that is starting.
        m_isStartedPSSMode = true;
        m_mcCommunicator->enablePSSMulti();
    }
}

void VeloquinMainController::mainChannelDidChangeScreenOrientation(bool flag)
{
    setIsHorizontalOrientation(flag);
    if (m_services.mirroringWindow)
        m_services.mirroringWindow->pssAutoRotation(flag);
}

void VeloquinMainController::pssControllerDidReceiveMultiWork(VQMirroringController*)
{
    m_isMultiWindowState = true;
    // An absent controller counts as stopped. While sharing is setting up or running no request is
    // made, because the phone's answer would go through startKMSController, which ends the live
    // controller to make a new one.
    const int sharingState = m_kmsController ? m_kmsController->state() : ZROperatorStateStopped;
    if (sharingState != ZROperatorStateSettingUp && sharingState != ZROperatorStateStarted && m_mcCommunicator)
        m_mcCommunicator->enableKMS();
}

// ---- Services for the main channel

void VeloquinMainController::ignoreDeviceAddEvent()
{
    // The flag goes up at once and comes down after the interval without the caller having to
    // clear it; the atomic store lets other threads read it meanwhile.
    m_shouldIgnoreDeviceAddEvent.store(true);
    RunLoop::performAfter(this, kClearIgnoreDeviceAddEvent, m_timing.ignoreDeviceAddInterval,
                          [this] { m_shouldIgnoreDeviceAddEvent.store(false); });
}

void VeloquinMainController::setStartAtLogin(bool enabled)
{
    if (m_services.loginItem)
        m_services.loginItem->setStartAtLogin(enabled);
}

// Each of these lines pairs a service's name as text with the expression that reads its pointer
// from the shared controller. The pointers may be null: the code above tests each one before
// calling it. Without a main window the app list also ignores added and removed apps.
VQ_WIRED_SLOT("VeloquinMainController::services().mainWindow", VeloquinMainController::sharedInstance()->services().mainWindow);
VQ_WIRED_SLOT("VeloquinMainController::services().mirroringWindow", VeloquinMainController::sharedInstance()->services().mirroringWindow);
VQ_WIRED_SLOT("VeloquinMainController::services().notificationsAndCalls", VeloquinMainController::sharedInstance()->services().notificationsAndCalls);
// Without this one no mirroring or sharing controller is made, and childOperatorDidStart, which
// waits for one of them, does not complete the connection's start.
VQ_WIRED_SLOT("VeloquinMainController::services().modeControllers", VeloquinMainController::sharedInstance()->services().modeControllers);
VQ_WIRED_SLOT("VeloquinMainController::services().loginItem", VeloquinMainController::sharedInstance()->services().loginItem);
VQ_WIRED_SLOT("VeloquinMainController::services().hidListener", VeloquinMainController::sharedInstance()->services().hidListener);
