// Sleep and wake steps of the connection controller.
#include "app/VeloquinSleepWake.h"

#include "app/AppServices.h"
#include "platform/QtLog.h"
#include "platform/UserDefaults.h"

namespace {
// Carries a connection across a system sleep. The sleep note ends the connection and records
// whether mirroring over USB was on; the wake note schedules a delayed restart, which resets the
// hotspot, may show the window and begins the device search. The wait for the connection's end
// hangs on one state watch and one named deadline, whichever comes first. The mirroring note
// outlives the wake, until a live USB connection takes it or the next sleep note rewrites it.
const char* const kTag = "VeloquinMainController";
}

VeloquinSleepWake::VeloquinSleepWake(std::shared_ptr<VeloquinMainController> controller,
                                     VQAppMainWindowServices* mainWindow, VQInstantHotspotServices* hotspot,
                                     AutoConnect autoConnect)
    : m_controller(std::move(controller))
    , m_mainWindow(mainWindow)
    , m_hotspot(hotspot)
    , m_autoConnect(std::move(autoConnect))
{
}

VeloquinSleepWake::~VeloquinSleepWake()
{
    // The watch and the delayed calls capture this object, so both are ended before the members
    // they use go away.
    QObject::disconnect(m_stateWatch);
    platform::RunLoop::cancelPerforms(this);
}

bool VeloquinSleepWake::isOverUSB() const
{
    const ConnectionInfo::Ptr info = m_controller->mConnectionInfo();
    return info && info->connectionType() == VeloquinConnectionTypeUSB;
}

bool VeloquinSleepWake::takePssAfterSleeping()
{
    // Only a connection that is not ending takes it: the one the sleep ends
    // may ask too, while it tears down, and must leave it for the next.
    const int state = m_controller->state();
    if (!m_isPssAfterSleeping || !isOverUSB() || state == ZROperatorStateStopped || state == ZROperatorStateTearingDown)
        return false;
    m_isPssAfterSleeping = false;
    return true;
}

void VeloquinSleepWake::receiveSleepNote(std::function<void()> done)
{
    // Raised before the stop is requested, so that whatever reacts to the ending connection
    // already reads isSleeping() as true.
    m_isSleeping.store(true);
    // State and transport are read before the stop, which may change both. Mirroring over USB with
    // VELOQUIN_MODE 1 sets the note; any other case, such as Wi-Fi or mode 0, clears one left from
    // an earlier sleep.
    const int mainState = m_controller->mainState();
    const bool overUSB = isOverUSB();
    m_isPssAfterSleeping = mainState == VeloquinMainStateMirroring && overUSB
        && platform::UserDefaults::standardUserDefaults().integerForKey(QStringLiteral("VELOQUIN_MODE")) == 1;

    if (mainState != VeloquinMainStateIdle && overUSB) {
        m_controller->gracefullyStopWithTimeout(m_timing.sleepGracefulStop);
    } else if (const auto communicator = m_controller->mcCommunicator();
               communicator && communicator->state() != ZROperatorStateStopped) {
        // Over Wi-Fi the phone closes the channel, which ends the connection.
        communicator->postFinishApp();
    }
    // Asked after the stop request, so a connection that has already ended by now runs done
    // directly.
    if (done)
        whenConnectionEnded(std::move(done));
}

void VeloquinSleepWake::whenConnectionEnded(std::function<void()> done)
{
    if (m_controller->state() == ZROperatorStateStopped) {
        done();
        return;
    }
    // The watch and the deadline each hold a copy of fire, so the callback sits in one shared
    // slot: the first to fire empties it and the other finds nothing to run. With the default
    // timing the deadline falls at 3.0 + 0.5 = 3.5 seconds.
    auto once = std::make_shared<std::function<void()>>(std::move(done));
    auto fire = [this, once] {
        QObject::disconnect(m_stateWatch);
        platform::RunLoop::cancelPerforms(this, "sleepStopDeadline");
        if (*once) {
            auto fn = std::move(*once);
            *once = nullptr;
            fn();
        }
    };
    QObject::disconnect(m_stateWatch);
    m_stateWatch = QObject::connect(m_controller.get(), &ZROperator::stateChanged, this, [fire](int state) {
        if (state == ZROperatorStateStopped)
            fire();
    });
    // The graceful stop ends the connection by then; the margin covers its last steps.
    platform::RunLoop::performAfter(this, "sleepStopDeadline", m_timing.sleepGracefulStop + 0.5, fire);
}

void VeloquinSleepWake::receiveWakeNote()
{
    m_isSleeping.store(false);
    // A second wake within the delay drops the pending restart, so the time counts from the latest
    // wake.
    m_restartTimer.cancel();
    m_restartTimer = platform::RunLoop::performAfter(this, "restartVeloquinUSBMode", m_timing.restartDelay,
                                                     [this] { restartVeloquinUSBMode(); });
}

void VeloquinSleepWake::restartVeloquinUSBMode()
{
    VQ_LOG_INFO(kTag) << "restartUSBMode!";
    if (m_hotspot) {
        m_hotspot->setConnectionType(2);
        m_hotspot->setHotspotState(0);
    }
    if (m_mainWindow && platform::UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("StartAtLogIn"))) {
        m_mainWindow->showWindow();
        // A connection begun since the wake keeps its view.
        if (!m_controller->connectionInfo())
            m_mainWindow->initializeFirstLaunchView();
    }
    if (!m_autoConnect.startSearchConnectedDeviceForAutoConnect)
        return;
    // Without an isRunning function the client counts as not running, and the search waits: by
    // default 5 + 2 seconds after the wake.
    if (m_autoConnect.isRunning && m_autoConnect.isRunning()) {
        m_autoConnect.startSearchConnectedDeviceForAutoConnect();
    } else {
        platform::RunLoop::performAfter(this, "startSearchConnectedDeviceForAutoConnect",
                                        m_timing.autoConnectSearchDelay,
                                        [this] { m_autoConnect.startSearchConnectedDeviceForAutoConnect(); });
    }
}
