// The application's main state and every switch between mirroring, sharing
// and the dashboard, with what each switch shows, hides or asks of the phone.
#include "Veloquin/Controller/VeloquinMainController.h"

#include "CRM/CRMLogController.h"
#include "common/UserDefaultUtil.h"
#include "platform/NotificationCenter.h"
#include "platform/QtLog.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"

// Moves the application between idle, mirroring, sharing and dashboard. User actions such as
// switching mode, launching an app or choosing a file transfer end in setMainState, which leaves
// the old state, enters the new one and then emits mainStateChanged. The first entry into
// mirroring normally sends the phone a request guarded by a time limit; m_isStartedPSSMode records
// that it was sent, and a refusal or timeout clears it through endMirroringRequest. Sharing is
// switched through the sharing controller, if there is one.
const QString VQSettingStartModePSS = QStringLiteral("PSS");
const QString VQSettingStartModeKMS = QStringLiteral("KMS");

namespace {

constexpr const char* kModesTag = "VeloquinMainController";
// This name and the next identify the delayed calls: performAfter and cancelPerforms must use the
// same one, or a pending call outlives its reason.
constexpr const char* kFirstOpenPSSHint = "theFirtOpenPSSAction";
// A mirroring request that the phone leaves unanswered ends after the set-up limit.
constexpr const char* kMirroringRequestLimit = "mirroringRequestLimit";
const QString kSinkWantToUseNotification = QStringLiteral("PSSSinkWantToUseNotification");
const QString kCloseChangeModePopupNotification = QStringLiteral("CLOSE_CHANGE_MODE_POPUP");
const QString kConfirmSwitchFromSharingKey = QStringLiteral("SHOW_CHANGE_MODE_POPUP_KMS_MODE");
const QString kVideoSharePackage = QStringLiteral("android.veloquin.noti.VIDEO");
// A reply that needs no screen.
constexpr int kReplyNotificationType = 19;
// The mirroring window while the phone uses its own screen.
constexpr int kSourceWorkingWindowState = 3;

} // namespace

// Reads the start mode remembered under the phone's display name. An unknown phone gets PSS, and
// the option is saved in both cases, so the next connection finds it. Only m_desiredMode changes
// here; the main state is left alone.
void VeloquinMainController::setUpDesiredModeFromUserDefaults()
{
    UserDefaultUtil& store = UserDefaultUtil::sharedInstance();
    const QString displayName = m_connectionInfo ? m_connectionInfo->userFriendlyDisplayName() : QString();
    QVariantMap option;
    if (const std::optional<QVariantMap> saved = store.savedSharingOptionWithUserFrendlyDisplayName(displayName)) {
        option = *saved;
        m_desiredMode = option.value(UserDefaultUtil::kStartModeKey).toString();
    } else {
        option = {{UserDefaultUtil::kDisplayNameKey, displayName}, {UserDefaultUtil::kStartModeKey, VQSettingStartModePSS}};
        m_desiredMode = VQSettingStartModePSS;
    }
    store.saveSharingOption(option);
}

bool VeloquinMainController::isIncomingCall() const
{
    return m_services.notificationsAndCalls && m_services.notificationsAndCalls->isIncomingCall();
}

int VeloquinMainController::mirroringWindowState() const
{
    return m_services.mirroringWindow ? m_services.mirroringWindow->state() : 0;
}

void VeloquinMainController::showMirroringWindow()
{
    if (VQMirroringWindowServices* window = m_services.mirroringWindow) {
        window->visiablePSSWindowNotification();
        window->setWindowVisible(true);
    }
}

void VeloquinMainController::setMainState(int newState)
{
    const int oldState = m_mainState;
    VQMirroringWindowServices* window = m_services.mirroringWindow;

    if (newState == VeloquinMainStateMirroring) {
        // The delay gives the phone time to answer first: mirroringRequestAnswered cancels the
        // hint if the answer comes within it, 2 seconds by default.
        platform::RunLoop::performAfter(this, kFirstOpenPSSHint, m_timing.firstOpenPSSHintDelay,
                                        [this] { theFirtOpenPSSAction(); });
        if (window && window->isDidLoad()) {
            window->makeKeyAndOrderFront();
            window->deminiaturize();
            if (window->state() == kSourceWorkingWindowState) {
                if (isIncomingCall())
                    showPSSViewWithIncominhCall();
                else
                    platform::NotificationCenter::defaultCenter().post(kSinkWantToUseNotification);
            }
        }
    }
    // The connection ended: a permission hint, pending or shown, and a
    // mirroring request belong to a phone that is gone.
    if (newState == VeloquinMainStateIdle) {
        platform::RunLoop::cancelPerforms(this, kFirstOpenPSSHint);
        platform::RunLoop::cancelPerforms(this, kMirroringRequestLimit);
        if (m_services.mainWindow)
            m_services.mainWindow->closeTheFirstOpenPSSHint();
    }

    // Choosing the current state again runs no transition, but listeners still get the signal, and
    // a window in the source-working state is told as if its button had been clicked.
    if (newState == oldState) {
        if (window && window->state() == kSourceWorkingWindowState)
            window->didClickSourceWorkingViewButton();
        emit mainStateChanged(m_mainState);
        return;
    }

    // Leave the old state.
    switch (oldState) {
    case VeloquinMainStateIdle:
    case VeloquinMainStateDashboard:
        if (newState == VeloquinMainStateMirroring) {
            // An incoming call is looked at before the request, so the call view can open without
            // asking the phone to mirror. The flag then stays down, and a later entry into
            // mirroring still sends the request.
            if (isIncomingCall()) {
                showPSSViewWithIncominhCall();
            } else if (!m_isStartedPSSMode) {
                // Raised together with the request, so leaving and re-entering mirroring while the
                // phone has yet to answer shows the window instead of asking twice.
                m_isStartedPSSMode = true;
                startPSSController();
            } else {
                showMirroringWindow();
            }
        } else if (newState == VeloquinMainStateSharing) {
            startVeloquinWithKMS(true);
        }
        break;
    case VeloquinMainStateMirroring:
        if (window) {
            // At the end of a connection the session's window goes with it,
            // whether or not a mirroring session was there to hide it.
            if (m_isStartedPSSMode && newState != VeloquinMainStateIdle)
                window->invisiablePSSWindowNotification();
            else
                window->closeWindow();
        }
        if (newState == VeloquinMainStateSharing)
            startVeloquinWithKMS(true);
        if (window && window->sideBySideEnable())
            window->didClickSideBySideButton();
        break;
    case VeloquinMainStateSharing:
        // Sharing is switched off first, whatever state follows, so it is told to stop before
        // mirroring is requested or shown.
        startVeloquinWithKMS(false);
        if (newState == VeloquinMainStateMirroring) {
            if (!m_isStartedPSSMode) {
                m_isStartedPSSMode = true;
                startPSSController();
            } else if (isIncomingCall()) {
                showPSSViewWithIncominhCall();
            } else {
                showMirroringWindow();
            }
        }
        break;
    default:
        break;
    }

    // Follows the requested state alone: it turns true for sharing even if startVeloquinWithKMS
    // found no controller and did nothing.
    m_isKMSEnabled = newState == VeloquinMainStateSharing;
    // The value changes last, after every side effect.
    m_mainState = newState;
    emit mainStateChanged(m_mainState);
}

void VeloquinMainController::showPSSViewWithIncominhCall()
{
    VQMirroringWindowServices* window = m_services.mirroringWindow;
    if (!window)
        return;
    window->showWindowWithReposition();
    // setMainState tests for this window state when mirroring is chosen again, and then returns to
    // the call view while the call is still coming in.
    window->setState(kSourceWorkingWindowState);
    const bool forwardable = m_services.notificationsAndCalls && m_services.notificationsAndCalls->callSupportsForward();
    window->setSourceWorkingSate(forwardable ? 1 : 5);
}

void VeloquinMainController::startPSSController()
{
    // The use is counted even without a main channel, but the request and its time limit exist
    // only with one.
    CRMLogController::sharedInstance().didUseFunctionWithType(CRMFunctionTypePSS);
    // The phone's answer creates the mirroring controller; a phone that never
    // answers must not leave mirroring in front with nothing in it.
    if (m_mcCommunicator) {
        m_mcCommunicator->enablePSS();
        platform::RunLoop::performAfter(this, kMirroringRequestLimit, m_timing.childSetUpTimeout,
                                        [this] { endMirroringRequest("the phone did not answer the mirroring request"); });
    }
}

void VeloquinMainController::mainChannelDidRefusePSS(MCCommunicator*)
{
    endMirroringRequest("the phone declined mirroring");
}

// Leaves m_isStartedPSSMode as it is: after a grant the request still counts as made, and after a
// refusal endMirroringRequest clears it.
void VeloquinMainController::mirroringRequestAnswered()
{
    // The hint asks the user to answer the phone's permission question: once
    // the phone has answered, pending or shown, it has nothing left to say.
    platform::RunLoop::cancelPerforms(this, kMirroringRequestLimit);
    platform::RunLoop::cancelPerforms(this, kFirstOpenPSSHint);
    if (m_services.mainWindow)
        m_services.mainWindow->closeTheFirstOpenPSSHint();
}

void VeloquinMainController::endMirroringRequest(const char* why)
{
    // Reached from a refusal and from the time limit. Both delayed calls are cancelled even when a
    // running session makes the rest unnecessary, and in that case the started flag and the main
    // state are kept.
    mirroringRequestAnswered();
    // A mirroring session that started meanwhile answers for itself.
    if (m_pssController)
        return;
    VQ_LOG_INFO(kModesTag) << why;
    // The next choice of mirroring asks the phone again.
    m_isStartedPSSMode = false;
    // The started flag is already down, so setMainState closes the mirroring window here instead
    // of merely hiding it.
    if (m_mainState == VeloquinMainStateMirroring)
        setMainState(VeloquinMainStateDashboard);
}

void VeloquinMainController::startVeloquinWithKMS(bool enable)
{
    if (!m_kmsController)
        return;
    if (enable)
        CRMLogController::sharedInstance().didUseFunctionWithType(CRMFunctionTypeKMS);
    m_kmsController->enableScreenManager(enable);
}

void VeloquinMainController::theFirtOpenPSSAction()
{
    if (m_services.mainWindow)
        m_services.mainWindow->actionTheFirstOpenPSS();
}

void VeloquinMainController::switchMode()
{
    if (m_mainState == VeloquinMainStateMirroring) {
        VQMirroringWindowServices* window = m_services.mirroringWindow;
        // Full screen is ended before the state changes, because leaving mirroring hides or closes
        // the window.
        if (window && window->activateFullScreen()) {
            window->closeFullScreenWindow();
            window->setActivateFullScreen(false);
        }
        setMainState(VeloquinMainStateSharing);
    } else {
        setMainState(VeloquinMainStateMirroring);
    }
}

// Called in this file only while sharing, where switchMode leads to mirroring. With confirmation
// turned on, the state stays at sharing and only the popup is requested, so callers must not
// assume that the switch has happened.
void VeloquinMainController::openChangeModePopupOrSwitch(bool aboveScreenSaver)
{
    if (platform::UserDefaults::standardUserDefaults().boolForKey(kConfirmSwitchFromSharingKey)) {
        if (m_services.mainWindow)
            m_services.mainWindow->showChangeModePopup(aboveScreenSaver);
    } else {
        switchMode();
    }
}

void VeloquinMainController::handlePSSWindowState()
{
    switch (m_mainState) {
    case VeloquinMainStateSharing:
        // A popup already open holds the user's decision, so another request must not switch modes
        // or stack a second popup behind it.
        if (m_isChangeModePopUp || m_isDisconnectPopup)
            return;
        openChangeModePopupOrSwitch(true);
        break;
    case VeloquinMainStateMirroring:
        setMainState(VeloquinMainStateDashboard);
        if (m_isChangeModePopUp)
            platform::NotificationCenter::defaultCenter().post(kCloseChangeModePopupNotification);
        break;
    default:
        setMainState(VeloquinMainStateMirroring);
        break;
    }
}

void VeloquinMainController::requestDashboardVideoShare()
{
    if (m_mcCommunicator)
        m_mcCommunicator->requestDashboardVideoShare();
}

void VeloquinMainController::launchAppWithPackageName(const QVariantMap& app)
{
    if (app.value(QStringLiteral("PACKAGENAME")).toString() == kVideoSharePackage) {
        requestDashboardVideoShare();
        return;
    }
    // The type matters only on the dashboard: a reply (19) leaves it in front, while any other
    // type, or a missing one read as 0, brings up mirroring. After that switch the sharing test
    // below cannot match. The launch request goes out in either case, even while the change-mode
    // popup is still waiting for an answer.
    if (app.value(QStringLiteral("NOTITYPE")).toInt() != kReplyNotificationType
        && m_mainState == VeloquinMainStateDashboard)
        setMainState(VeloquinMainStateMirroring);
    if (m_mainState == VeloquinMainStateSharing)
        openChangeModePopupOrSwitch(false);
    if (m_mcCommunicator)
        m_mcCommunicator->launchAppRequestWithPackage(app);
}

void VeloquinMainController::launchAppWithNotify(const VQNotificationRecord& record)
{
    if (!m_connectionInfo || m_connectionInfo->pssType() == 0)
        return;
    if (record.packageName() == kVideoSharePackage) {
        requestDashboardVideoShare();
        return;
    }
    // Unlike launchAppWithPackageName, the request goes out before the state changes, and sharing
    // is left as it is, with no popup.
    if (m_mcCommunicator)
        m_mcCommunicator->launchAppRequestWithMessage(record.requestMessage());
    if (record.notiType() != kReplyNotificationType && m_mainState == VeloquinMainStateDashboard)
        setMainState(VeloquinMainStateMirroring);
}

void VeloquinMainController::runFileTransferSelectedWithTag(int tag)
{
    if (m_mainState == VeloquinMainStateDashboard)
        setMainState(VeloquinMainStateMirroring);
    if (m_mainState == VeloquinMainStateSharing)
        openChangeModePopupOrSwitch(false);
    // On a first opening from the dashboard, setMainState has only just asked the phone, so there
    // is usually no mirroring controller yet. The choice is then kept as a flag and a tag, which
    // isOpenFileBrowser and skinActionTag give out later.
    if (m_pssController) {
        m_pssController->openFileTransferSkinActionWithTag(tag);
    } else {
        m_isOpenFileBrowser = true;
        m_skinActionTag = tag;
    }
}
