// The screen-share state machine: the state and status setters carry every rule.
#include "PSSSession/PSSStateController.h"

#include "IDC/IDCScreenMessages.h"
#include "Veloquin/Controller/VeloquinMainControllerServices.h"
#include "common/LocalExtensions.h"
#include "platform/Log.h"
#include "platform/QtLog.h"
#include "platform/RunLoop.h"

const QString PSSScreenShareStatusDisabled = QStringLiteral("Disabled");
const QString PSSScreenShareStatusEnabling = QStringLiteral("Enabling");
const QString PSSScreenShareStatusEnabled = QStringLiteral("Enabled");

namespace {

constexpr const char* kTag = "PSSStateController";
constexpr const char* kStartEnabling = "startEnablingScreenShare";

// A state that was never set equals nothing, not even another unset one.
bool sameText(const QString& a, const QString& b) { return !a.isNull() && !b.isNull() && a == b; }

} // namespace

PSSStateController::PSSStateController(PSSStateControllerDelegate* delegate)
    : m_delegate(delegate)
{
}

PSSStateController::~PSSStateController()
{
    platform::RunLoop::cancelPerforms(this);
    stop();
}

QString PSSStateController::pssStateFromSrc() const
{
    std::lock_guard<std::mutex> lock(m_fromSrcMutex);
    return m_pssStateFromSrc;
}

void PSSStateController::setPssStateFromSrc(const QString& state)
{
    std::lock_guard<std::mutex> lock(m_fromSrcMutex);
    m_pssStateFromSrc = state;
}

void PSSStateController::pssDidConnect()
{
    // The status is Enabling before the state is set, so the connect itself sends no request.
    setScreenShareStatus(PSSScreenShareStatusEnabling);
    setPssStateFromSrc(IDCPSSStateSinkWork);
    setPssState(IDCPSSStateSinkWork);
}

void PSSStateController::pssDidEnableScreenShareWithResult(const QString& result, const QString& status)
{
    if (m_screenShareStatus != PSSScreenShareStatusEnabling) {
        VQ_LOG_INFO(kTag) << "Enable answer ignored while the status is " << m_screenShareStatus;
        return;
    }
    if (result == ScreenShareEnabledWfdRequestComplete && status == ScreenShareEnabledStatusConnecting) {
        setScreenShareStatus(PSSScreenShareStatusEnabled);
        return;
    }
    VQ_LOG_INFO(kTag) << "Enable answer does not fit: " << result << ", " << status;
    platform::RunLoop::performAfter(this, kStartEnabling, 0, [this] {
        if (m_screenShareStatus == PSSScreenShareStatusEnabling)
            startEnablingScreenShare();
    });
}

void PSSStateController::pssDidChangeStateFromSource(const QString& state)
{
    // Known as the phone's first, so the change is not sent back to it.
    setPssStateFromSrc(state);
    setPssState(state);
}

void PSSStateController::pssSinkWantToUse() { setPssState(IDCPSSStateSinkWork); }

void PSSStateController::startEnablingScreenShare()
{
    stopEnablingScreenShare();
    m_enableScreenShareTimer = std::make_unique<QTimer>();
    m_enableScreenShareTimer->setInterval(int(m_retryInterval * 1000));
    connect(m_enableScreenShareTimer.get(), &QTimer::timeout, this, [this] { requestEnableScreenShare(); });
    m_enableScreenShareTimer->start();
    requestEnableScreenShare();
}

void PSSStateController::stopEnablingScreenShare()
{
    platform::RunLoop::cancelPerforms(this, kStartEnabling);
    if (m_enableScreenShareTimer) {
        m_enableScreenShareTimer->stop();
        m_enableScreenShareTimer.reset();
    }
}

void PSSStateController::requestEnableScreenShare()
{
    if (m_delegate)
        m_delegate->pssStateControllerShouldRequestEnableScreenShare(this);
}

void PSSStateController::setPssState(const QString& state)
{
    // Source work is always processed again: each report disables sharing anew.
    if (sameText(state, m_pssState) && state != IDCPSSStateSrcWork)
        return;
    m_pssState = state;

    if (state == IDCPSSStateSinkWork || state == IDCPSSStateMultiWork) {
        if (m_screenShareStatus == PSSScreenShareStatusDisabled) {
            setScreenShareStatus(PSSScreenShareStatusEnabling);
            requestEnableScreenShare();
        }
    } else {
        setScreenShareStatus(PSSScreenShareStatusDisabled);
    }

    if (!sameText(state, pssStateFromSrc())) {
        if (m_delegate)
            m_delegate->pssStateControllerShouldNotifyStateChangeToSource(this, state);
        setPssStateFromSrc(state);
    }

    if (state == IDCPSSStateMultiWork) {
        if (m_delegate)
            m_delegate->pssStateControllerDidReceiveMultiWorkScreenShare(this);
    } else if (state == IDCPSSStateSrcWork && m_delegate) {
        m_delegate->pssStateControllerDidReceiveSoruceWorkScreenShare(this);
        if (m_window)
            m_window->setPssViewHidden(true);
    }
}

void PSSStateController::setScreenShareStatus(const QString& status)
{
    // Disabled is always processed again.
    if (sameText(status, m_screenShareStatus) && status != PSSScreenShareStatusDisabled)
        return;
    if (m_screenShareStatus == PSSScreenShareStatusEnabled && status == PSSScreenShareStatusEnabling) {
        // Already enabled: the session hears of it again and the status stays.
        stopEnablingScreenShare();
        if (m_delegate)
            m_delegate->pssStateControllerDidEnableScreenShare(this);
        return;
    }
    m_screenShareStatus = status;
    VQ_LOG_INFO(kTag) << "Screen Share Status changes to " << status;

    if (status == PSSScreenShareStatusDisabled) {
        stopEnablingScreenShare();
        if (m_delegate) {
            m_delegate->pssStateControllerDidDisableScreenShare(this);
            showEnabledControls(false);
        }
    } else if (status == PSSScreenShareStatusEnabled) {
        stopEnablingScreenShare();
        if (m_delegate) {
            m_delegate->pssStateControllerDidEnableScreenShare(this);
            showEnabledControls(true);
        }
    } else if (status == PSSScreenShareStatusEnabling) {
        if (m_delegate)
            m_delegate->pssStateControllerDidStartEnablingScreenShare(this);
    }
}

void PSSStateController::showEnabledControls(bool enabled)
{
    VQMirroringWindowServices* window = m_window;
    if (!window)
        return;
    window->setToolBarButtonEnabled(enabled);
    window->setQuickInputButtonEnabled(enabled);
    window->setToolBarButtonToolTip(enabled ? localizedString(QStringLiteral("NAS_SIDEMENU_OPTION")) : QString());
    window->updateFullScreenButtonState(enabled);
    if (enabled) {
        // Presentation mode is switched off, then sent again by the window's own toggle.
        if (window->sideBySideEnable()) {
            window->setSideBySideEnable(false);
            window->didClickSideBySideButton();
        }
        window->showButton();
    } else {
        window->hideButtonInSourceWorkingState();
        window->willCloseQuickInputIfExist();
    }
}

void PSSStateController::exeStop()
{
    m_pssState = QString();
    setPssStateFromSrc(QString());
    m_screenShareStatus = QString();
    stopEnablingScreenShare();
}
