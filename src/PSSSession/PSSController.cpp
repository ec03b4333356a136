// The mirroring session's life cycle, its children and what it does on the
// state machine's, the IDC channel's and the pipeline's reports.
#include "PSSSession/PSSController.h"

#include "CRM/CRMLogController.h"
#include "IDC/IDCScreenMessages.h"
#include "IDC/IDCSessionCrypto.h"
#include "MainChannel/CryptoppUtil.h"
#include "PSSClient/PSSPipelineRecords.h"
#include "PSSSession/PSSSessionNotifications.h"
#include "Veloquin/Controller/VeloquinMainController.h"
#include "common/ViewUtil.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/PhoneUrlOpener.h"
#include "platform/QtLog.h"
#include "platform/RunLoop.h"

#include <QUrl>

namespace {

constexpr const char* kTag = "PSSController";

// Mirroring window states.
constexpr int kWindowConnecting = 1;
constexpr int kWindowMirrored = 2;
constexpr int kWindowSourceWorking = 3;
// The pipeline's status once the first frame is drawn.
constexpr int kFirstFrameStatus = 2;

bool isSettingUpOrStarted(const ZROperator::Ptr& op)
{
    return op && (op->state() == ZROperatorStateSettingUp || op->state() == ZROperatorStateStarted);
}

QString objectText(const platform::Notification& notification)
{
    return notification.userInfo.value(PSSSessionNotification::ObjectKey).toString();
}

} // namespace

PSSController::PSSController(ConnectionInfo::Ptr connectionInfo, PSSSessionEnvironment environment)
    : m_connectionInfo(std::move(connectionInfo))
    , m_environment(std::move(environment))
{
    if (!m_environment.children)
        m_environment.children = std::make_shared<PSSChildFactory>();
    if (!m_environment.connectionController)
        m_environment.connectionController = VeloquinMainController::sharedInstance().get();
    if (!m_environment.crypto) {
        m_environment.crypto = std::make_shared<IDCCryptoppSessionCrypto>(
            CryptoppUtil::sharedInstance(), [] { return VeloquinMainController::sharedInstance()->isAuthComplete(); });
    }
}

PSSController::~PSSController()
{
    platform::RunLoop::cancelPerforms(this);
    auto& center = platform::NotificationCenter::defaultCenter();
    center.removeObserver(this);
    if (m_idcObserver)
        center.removeObserver(m_idcObserver);
    PasteboardManager::sharedInstance()->removeDelegate(this);
    stop();
}

VQMirroringWindowServices* PSSController::window() const
{
    VeloquinMainController* controller = m_environment.connectionController;
    return controller ? controller->services().mirroringWindow : nullptr;
}

VQMainWindowServices* PSSController::mainWindow() const
{
    VeloquinMainController* controller = m_environment.connectionController;
    return controller ? controller->services().mainWindow : nullptr;
}

// ---- Life cycle

void PSSController::exeStart()
{
    m_isSendCapslockStatus = false;
    registerNotifications();

    m_pssStateController = std::make_shared<PSSStateController>(this);
    m_pssStateController->setWindowServices(window());
    m_pssStateController->setRetryInterval(m_environment.enableRetryInterval);
    startChildOperator(m_pssStateController);

    // The window learns the phone before its state can load it: its skin
    // and size follow the phone's model and screen.
    if (VQMirroringWindowServices* w = window()) {
        w->setConnectionInfo(m_connectionInfo);
        w->setState(kWindowConnecting);
    }
    PasteboardManager::sharedInstance()->addDelegate(this);

    IDCCommunicatorServices services;
    services.connectionController = m_environment.connectionController;
    services.mirroringWindow = window();
    services.mainWindow = mainWindow();
    m_idcCommunicator = std::make_shared<IDCCommunicator>(m_connectionInfo, m_environment.crypto, services,
                                                          m_environment.idc);
    m_idcCommunicator->setDelegate(this);
    m_idcCommunicator->setShouldNotFail(true);
    startChildOperator(m_idcCommunicator);
    registerIDCNotifications();

    m_keyboardEventListener = m_environment.children->makeKeyboardEventListener();
    if (m_keyboardEventListener)
        startChildOperator(m_keyboardEventListener);

    ViewUtil::OnConnectionWorking(true);
    // Setting up lasts until the phone first enables screen sharing.
}

void PSSController::registerNotifications()
{
    using namespace PSSSessionNotification;
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(this, SinkWantToUse, [this](const platform::Notification&) {
        if (m_pssStateController)
            m_pssStateController->pssSinkWantToUse();
    });
    center.addObserver(this, ChangeToSourceWorking, [this](const platform::Notification& n) { didChangeToSourceWorking(n); });
    center.addObserver(this, PSSNotification::UIBC_Status, [this](const platform::Notification& n) { didReceiveUIBCStatus(n); });
    center.addObserver(this, PSSNotification::Status_Notification,
                       [this](const platform::Notification& n) { didReceiveMirroringStatus(n); });
    center.addObserver(this, SendMsgToOpenApp, [this](const platform::Notification& n) {
        if (m_idcCommunicator)
            m_idcCommunicator->sendIDCToOpenApp(n.userInfo.value(TypeAppOnDeviceKey).toString());
    });
    center.addObserver(this, RemoveBlackScreenRequest, [this](const platform::Notification& n) {
        const QString parameter = objectText(n);
        if (m_idcCommunicator && !parameter.isEmpty())
            m_idcCommunicator->sendRemoveBlackScreenRequest(parameter);
    });
    center.addObserver(this, InvisiablePSSWindow, [this](const platform::Notification&) { didInvisiblePSSWindow(); });
    center.addObserver(this, RejectCall, [this](const platform::Notification& n) { didReceiveRejectCall(n); });
    registerInputNotifications();
    registerDragOutNotifications();
}

void PSSController::registerIDCNotifications()
{
    using namespace PSSSessionNotification;
    IDCCommunicator* idc = m_idcCommunicator.get();
    m_idcObserver = idc;
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(idc, MouseRightDown, [idc](const platform::Notification&) { idc->sendMouseRightButtonDown(); });
    center.addObserver(idc, MouseRightUp, [idc](const platform::Notification&) { idc->sendMouseRightButtonUp(); });
    center.addObserver(idc, MouseMiddleDown, [idc](const platform::Notification&) { idc->sendMouseMiddleButtonDown(); });
    center.addObserver(idc, MouseMiddleUp, [idc](const platform::Notification&) { idc->sendMouseMiddleButtonUp(); });
    center.addObserver(idc, DeviceRotateEvent, [idc](const platform::Notification& n) {
        idc->sendDeviceRotateEventMessage(n.userInfo.value(ObjectKey).toInt());
    });
    center.addObserver(idc, SharedUrls, [idc](const platform::Notification&) { idc->postRequestUrl(); });
}

void PSSController::exeStop()
{
    platform::RunLoop::cancelPerforms(this);
    stopInput();
    if (VeloquinMainController* controller = m_environment.connectionController)
        controller->setMainState(VeloquinMainStateIdle);
    auto& center = platform::NotificationCenter::defaultCenter();
    center.removeObserver(this);
    if (m_idcObserver)
        center.removeObserver(std::exchange(m_idcObserver, nullptr));
    PasteboardManager::sharedInstance()->removeDelegate(this);
    m_idcCommunicator.reset();
    m_uibcCommunicator.reset();
    m_pssStateController.reset();
    m_pssClientOperator.reset();
    m_eventShareCommunicator.reset();
    m_keyboardEventListener.reset();
    m_fileSizeProbe.reset();
    if (VQMirroringWindowServices* w = window()) {
        w->willCloseQuickInputIfExist();
        w->destroyInstance();
    }
}

void PSSController::childOperatorDidStart(ZROperator* child)
{
    if (m_idcCommunicator && child == m_idcCommunicator.get()) {
        if (VQMirroringWindowServices* w = window(); w && !w->isPSSWindowVisible())
            w->showWindowWithReposition();
        if (m_pssStateController)
            m_pssStateController->pssDidConnect();
    } else if (m_pssClientOperator && child == m_pssClientOperator.get()) {
        if (VQMirroringWindowServices* w = window())
            w->setState(kWindowMirrored);
    }
}

void PSSController::childOperatorDidStopWithError(ZROperator* child, const platform::ErrorPtr& error)
{
    if (m_pssFileSetDownloader && child == m_pssFileSetDownloader.get())
        fileSetDownloaderDidStop();
    if (error)
        VQ_LOG_WARN(kTag) << child->className() << " stopped with " << error->toString();
    ZROperator::childOperatorDidStopWithError(child, error);
}

// ---- The connection controller's requests

void PSSController::outPSSWindow()
{
    VeloquinMainController* controller = m_environment.connectionController;
    if (controller && controller->mainState() == VeloquinMainStateMirroring && window())
        window()->orderOut();
}

void PSSController::openFileTransferSkinActionWithTag(int tag)
{
    if (!m_idcCommunicator)
        return;
    if (tag == 0)
        m_idcCommunicator->sendOpenFileTransferBrowserActionMessage();
    else if (tag == 1)
        m_idcCommunicator->sendOpenFileTransferHistoryMessage();
}

void PSSController::sendQuickPanelAction()
{
    if (m_idcCommunicator)
        m_idcCommunicator->requestActionShowHideQuickPanel();
}

void PSSController::idcFileShareFinishMessageWithInfo(const QString& info)
{
    if (m_idcCommunicator)
        m_idcCommunicator->sendFileShareFinishMessageWithInfo(info);
}

void PSSController::hideVideoWindow()
{
    if (VQMirroringWindowServices* w = window())
        w->setFullScreenAcceptsMouseMovedEvents(true);
}

// ---- IDC

void PSSController::idcDidEnableScreenShareWithResult(IDCCommunicator*, const QString& result, const QString& status)
{
    if (m_pssStateController)
        m_pssStateController->pssDidEnableScreenShareWithResult(result, status);
    updateKeyboardState();
    if (!m_idcCommunicator)
        return;
    m_idcCommunicator->checkSupportCallForward();
    m_idcCommunicator->checkDeviceSupportTransferFolder();
    if (VeloquinMainController* controller = m_environment.connectionController; controller && controller->isOpenFileBrowser()) {
        openFileTransferSkinActionWithTag(controller->skinActionTag());
        controller->setIsOpenFileBrowser(false);
    }
    sendLockKeyState();
}

void PSSController::sendLockKeyState()
{
    // The phone starts with every lock off, so a Caps Lock on here is turned off to match.
    if (m_environment.isCapsLockTheOnlyModifier && m_environment.isCapsLockTheOnlyModifier()) {
        if (VeloquinMainController* controller = m_environment.connectionController)
            controller->changeCapsLockStateToOff();
    }
    const QString off = QStringLiteral("0");
    m_idcCommunicator->sendLockKeyStateMessageWithNumLock(off, off, off);
    m_isSendCapslockStatus = true;
}

void PSSController::updateKeyboardState()
{
    if (m_idcCommunicator && m_pssStateController)
        m_idcCommunicator->setIsEnableKeyEvent(m_pssStateController->screenShareStatus() != PSSScreenShareStatusDisabled);
}

void PSSController::idcDidChangePSSState(IDCCommunicator*, const QString& state)
{
    if (m_pssStateController)
        m_pssStateController->pssDidChangeStateFromSource(state);
    updateKeyboardState();
}

void PSSController::idcDidReceiveClipboardText(IDCCommunicator*, const QString& text)
{
    PasteboardManager::sharedInstance()->writeText(text);
}

void PSSController::idcDidReceiveMediaShare(IDCCommunicator*, const std::shared_ptr<IDCFileInfo>& fileInfo)
{
    const QString address = fileInfo->httpUrl();
    const QUrl url(address);
    if (url.port() > 0 && m_connectionInfo)
        m_connectionInfo->connectionInfoForPort(url.port());
    platform::RunLoop::performAfter(this, "excuteQuickTimePlayer", m_environment.mediaShareDelay, [this, address] {
        VQMirroringWindowServices* w = window();
        if (w && w->isFullScreenWindowVisible())
            w->safeCloseFullScreen([this, address] { openMediaAddress(address); });
        else
            openMediaAddress(address);
    });
}

void PSSController::openMediaAddress(const QString& address)
{
    if (platform::PhoneUrlOpener::open(address, platform::PhoneUrlOpener::mediaSchemes))
        CRMLogController::sharedInstance().didUseFunctionWithType(CRMFunctionTypeMediaShare);
}

// ---- The state machine

void PSSController::pssStateControllerDidStartEnablingScreenShare(PSSStateController*)
{
    if (VQMirroringWindowServices* w = window())
        w->setState(kWindowConnecting);
}

void PSSController::pssStateControllerDidEnableScreenShare(PSSStateController*)
{
    if (state() == ZROperatorStateSettingUp)
        didStart();
    if (VQMirroringWindowServices* w = window(); w && w->state() != kWindowMirrored)
        w->setState(kWindowConnecting);
    if (isSettingUpOrStarted(m_pssClientOperator))
        return;
    m_pssClientOperator.reset();
    ZROperator::Ptr client = m_environment.children->makeStreamClient(m_connectionInfo);
    if (!client)
        return;
    m_pssClientOperator = client;
    client->setShouldNotFail(true);
    startChildOperatorWithTimeout(client, m_environment.streamClientSetUpTimeout);
    m_sourceWorkingState = 0;
}

void PSSController::pssStateControllerDidDisableScreenShare(PSSStateController*)
{
    if (VQMainWindowServices* main = mainWindow())
        main->updatePhoneMirroringButtonState(0);
    if (VQMirroringWindowServices* w = window()) {
        w->setState(kWindowSourceWorking);
        w->setSourceWorkingSate(int(m_sourceWorkingState));
    }
    // The stream goes; the IDC channel, EventShare and the key tap stay for the screen to come back.
    if (const ZROperator::Ptr client = std::exchange(m_pssClientOperator, nullptr))
        client->stop();
    if (const ZROperator::Ptr uibc = std::exchange(m_uibcCommunicator, nullptr))
        uibc->stop();
}

void PSSController::pssStateControllerShouldRequestEnableScreenShare(PSSStateController*)
{
    if (m_idcCommunicator)
        m_idcCommunicator->sendScreenShareMessage();
}

void PSSController::pssStateControllerShouldNotifyStateChangeToSource(PSSStateController*, const QString& state)
{
    // In presentation mode the phone keeps its own screen while the desktop shows it.
    if (state == IDCPSSStateSinkWork && window() && window()->sideBySideEnable())
        return;
    if (m_idcCommunicator)
        m_idcCommunicator->sendStateChange(state);
}

void PSSController::pssStateControllerDidReceiveMultiWorkScreenShare(PSSStateController*)
{
    if (m_delegate)
        m_delegate->pssControllerDidReceiveMultiWork(this);
}

void PSSController::pssStateControllerDidReceiveSoruceWorkScreenShare(PSSStateController*)
{
    if (m_delegate)
        m_delegate->pssControllerDidReceiveSourceWork(this);
}

// ---- Notifications

void PSSController::didChangeToSourceWorking(const platform::Notification& notification)
{
    m_sourceWorkingState = notification.userInfo.value(PSSSessionNotification::SourceStateKey).toLongLong();
    idcDidChangePSSState(m_idcCommunicator.get(), IDCPSSStateSrcWork);
    if (m_idcCommunicator)
        m_idcCommunicator->deviceScreenOn();
}

void PSSController::didInvisiblePSSWindow()
{
    if (m_idcCommunicator)
        m_idcCommunicator->deviceScreenOn();
    if (VQMirroringWindowServices* w = window()) {
        if (w->isMiniaturized()) {
            w->setContentViewHidden(true);
            w->deminiaturize();
            w->setWindowVisible(false);
            w->setContentViewHidden(false);
        } else {
            w->setWindowVisible(false);
        }
        w->willCloseQuickInputIfExist();
        w->didCloseTip();
    }
    if (VeloquinMainController* controller = m_environment.connectionController)
        controller->setIsPermission(0);
}

void PSSController::didReceiveRejectCall(const platform::Notification& notification)
{
    // The reply goes out as the call window's canned replies do: the text to
    // the caller, then the call rejected.
    const QString text = notification.userInfo.value(PSSSessionNotification::MessageTextKey).toString();
    const QString number = notification.userInfo.value(PSSSessionNotification::PhoneNumberKey).toString();
    if (text.isEmpty() || number.isEmpty()) {
        VQ_LOG_WARN(kTag) << "A reply to a call without its text or number; nothing sent";
        return;
    }
    VeloquinMainController* controller = m_environment.connectionController;
    VQNotificationsAndCallsServices* calls = controller ? controller->services().notificationsAndCalls : nullptr;
    if (!calls) {
        VQ_LOG_WARN(kTag) << "No call control for a reply to a call; nothing sent";
        return;
    }
    calls->rejectCallWithMessage(number, text);
}

// The stream's notices reach the main thread queued: one of a stream stopped
// when sharing went off can arrive after the stop. Input channels are made
// only for the stream client that runs now.
bool PSSController::hasRunningStream() const
{
    return isSettingUpOrStarted(m_pssClientOperator);
}

void PSSController::didReceiveMirroringStatus(const platform::Notification& notification)
{
    if (!hasRunningStream())
        return;
    if (m_connectionInfo->pssType() == PSSChildFactory::PSSTypeFramedStream) {
        startEventShareCommunicator();
        return;
    }
    if (m_connectionInfo->pssType() != PSSChildFactory::PSSTypeSink)
        return;
    const std::optional<Rtsp_Status> status = PSSNotification::object<Rtsp_Status>(notification);
    if (!status || status->status != kFirstFrameStatus)
        return;
    if (m_connectionInfo->isH())
        startUIBCCommunicator();
    if (VQMirroringWindowServices* w = window(); w && w->sideBySideEnable() && m_idcCommunicator)
        m_idcCommunicator->sendRemoveBlackScreenRequest(QStringLiteral("true"));
}

void PSSController::didReceiveUIBCStatus(const platform::Notification& notification)
{
    const std::optional<UIBC_Status> status = PSSNotification::object<UIBC_Status>(notification);
    if (!status || status->uibc_enable == 0 || !hasRunningStream())
        return;
    m_uibcPort = status->uibc_port;
    if (!m_connectionInfo->isH())
        startUIBCCommunicator();
}

void PSSController::startUIBCCommunicator()
{
    if (m_uibcCommunicator)
        return;
    m_uibcCommunicator = m_environment.children->makeUIBCCommunicator(m_connectionInfo, m_uibcPort);
    if (!m_uibcCommunicator)
        return;
    m_uibcCommunicator->setShouldNotFail(true);
    hookInputChannel(m_uibcCommunicator);
    startChildOperator(m_uibcCommunicator);
}

void PSSController::startEventShareCommunicator()
{
    // One channel at a time: each mirroring status replaces it.
    if (const ZROperator::Ptr previous = std::exchange(m_eventShareCommunicator, nullptr))
        previous->stop();
    m_eventShareCommunicator = m_environment.children->makeEventShareCommunicator(m_connectionInfo);
    if (m_eventShareCommunicator) {
        hookInputChannel(m_eventShareCommunicator);
        startChildOperator(m_eventShareCommunicator);
    }
}

// ---- The pasteboard

void PSSController::pasteboardManagerDidChangeContent(PasteboardManager* manager)
{
    const std::optional<QString> text = manager->text();
    if (!text)
        return;
    VeloquinMainController* controller = m_environment.connectionController;
    if (!controller)
        return;
    if (controller->mcCommunicator())
        controller->mcCommunicator()->shouldSendClipboardWithText(*text);
    controller->showClipBoardNotiPopup();
}
