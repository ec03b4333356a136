// The hotspot's commands to the phone, its answer and the Wi-Fi joins that
// follow, over USB (the connection survives) and over Wi-Fi (discovery brings
// the phone back on the other network).
#include "phone_features/InstanceHotspotManager.h"
#include "platform/Wiring.h"

#include "phone_features/HotspotCipher.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"

#include <QPointer>

#include <memory>

namespace {

constexpr const char* kTag = "Hotspot";

const QString kRestartWifiMode = QStringLiteral("RESTART_VELOQUIN_WIFI_MODE");
const QString kCloseDashboard = QStringLiteral("closeDashBoardWithError");
const QString kAutoConnectKey = QStringLiteral("RegisterAutoConnectDeviceHotspotSettings");
const QString kDeviceNameKey = QStringLiteral("RegisterDeivceName");
const QString kDeviceMacKey = QStringLiteral("RegisterDeviceMacAddress");

void cancel(InstanceHotspotManager::Cancel& c)
{
    if (c)
        c();
    c = nullptr;
}

}  // namespace

InstanceHotspotManager::InstanceHotspotManager(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment))
{
    platform::NotificationCenter::defaultCenter().addObserver(
        this, kRestartWifiMode, [this](const platform::Notification&) { restartVeloquin(); });
}

InstanceHotspotManager::~InstanceHotspotManager()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    cancel(m_answerTimeout);
    cancel(m_pendingJoin);
    cancel(m_closeDashboard);
    platform::RunLoop::cancelPerforms(this);
}

InstanceHotspotManager& InstanceHotspotManager::sharedInstance()
{
    static auto* manager = new InstanceHotspotManager(Environment{});
    return *manager;
}

void InstanceHotspotManager::setEnvironment(Environment environment) { m_env = std::move(environment); }

InstanceHotspotManager::Cancel InstanceHotspotManager::schedule(double seconds, std::function<void()> fn)
{
    if (m_env.schedule)
        return m_env.schedule(seconds, std::move(fn));
    auto handle = platform::RunLoop::performAfter(this, "hotspot", seconds, std::move(fn));
    return [handle]() mutable { handle.cancel(); };
}

void InstanceHotspotManager::setHotspotState(int state)
{
    if (state == Off)
        cancel(m_answerTimeout);
    if (state == m_hotspotState)
        return;
    m_hotspotState = state;
    emit hotspotStateChanged(state);
}

bool InstanceHotspotManager::overUSB() const { return m_env.isUSBConnection && m_env.isUSBConnection(); }

void InstanceHotspotManager::sendCommand(int command)
{
    if (m_env.controlMobileHotspotWithCommand)
        m_env.controlMobileHotspotWithCommand(command);
}

void InstanceHotspotManager::getInfoPreWifi(std::function<void()> done)
{
    m_isDeny = false;
    if (!m_env.wifi) {
        done();
        return;
    }
    QPointer<InstanceHotspotManager> self(this);
    m_env.wifi->currentNetwork([self, done = std::move(done)](const WifiBackend::CurrentNetwork& network) {
        if (!self)
            return;
        if (!network.powered) {
            // Nothing to remember with the radio off; it is switched on for the join.
            self->turnOnWifi();
            done();
            return;
        }
        self->m_preWifiSSID = network.ssid;
        if (network.ssid.isEmpty()) {
            done();
            return;
        }
        if (network.denied)
            self->m_isDeny = true;
        else if (network.profile)
            self->m_preWifiProfile = network.profile;
        done();
    });
}

void InstanceHotspotManager::start()
{
    if (m_lookingUp)
        return;
    // A stop's rejoin still waiting, or its join still running, ends here.
    const int generation = ++m_generation;
    cancel(m_pendingJoin);
    QPointer<InstanceHotspotManager> self(this);
    if (overUSB()) {
        m_connectionType = USB;
        auto proceed = [self, generation] {
            if (!self || self->m_generation != generation)
                return;
            self->m_lookingUp = false;
            if (self->m_isDeny) {
                VQ_LOG_INFO(kTag) << "the current network's profile may not be read; hotspot not started";
                return;
            }
            self->enterEnabling();
        };
        // A network remembered earlier in the process is kept.
        if (m_preWifiSSID.isEmpty() || !m_preWifiProfile) {
            m_lookingUp = true;
            getInfoPreWifi(proceed);
        }
        else {
            proceed();
        }
        return;
    }
    if (m_env.mainState && m_env.mainState() == 1)
        m_isPSSClient = m_env.isMirroringWindowVisible && m_env.isMirroringWindowVisible();
    m_connectionType = Wifi;
    m_lookingUp = true;
    getInfoPreWifi([self, generation] {
        if (!self || self->m_generation != generation)
            return;
        self->m_lookingUp = false;
        // Without a way back to the current network the phone would be lost.
        if (!self->m_preWifiProfile) {
            VQ_LOG_INFO(kTag) << "no readable profile of the current network; hotspot not started";
            self->setHotspotState(Off);
            return;
        }
        if (self->m_env.setMainWindowVisible)
            self->m_env.setMainWindowVisible(false);
        self->enterEnabling();
    });
}

void InstanceHotspotManager::enterEnabling()
{
    setHotspotState(Enabling);
    sendCommand(0);
    cancel(m_answerTimeout);
    m_answerTimeout = schedule(kAnswerTimeoutSeconds, [this] { answerTimedOut(); });
}

void InstanceHotspotManager::answerTimedOut()
{
    m_answerTimeout = nullptr;
    if (m_hotspotState != Enabling)
        return;
    VQ_LOG_WARN(kTag) << "the phone did not answer the hotspot request within "
                      << static_cast<int>(kAnswerTimeoutSeconds) << " s";
    setHotspotState(Off);
    if (m_connectionType == Wifi && m_env.setMainWindowVisible)
        m_env.setMainWindowVisible(true);
}

void InstanceHotspotManager::resetStatusHotspot() { sendCommand(2); }

void InstanceHotspotManager::parseInstanceHotspotInfoWithSSIDAndPWDAndMacDevice(const QString& ssid,
                                                                               const QString& password,
                                                                               const QString& macAddress)
{
    // An answer nobody asked for must not move this computer's Wi-Fi.
    if (m_hotspotState != Enabling) {
        VQ_LOG_WARN(kTag) << "hotspot answer in state " << m_hotspotState << " dropped";
        return;
    }
    const QString key = hotspotcipher::keyText(m_env.hostName ? m_env.hostName() : QString(),
                                               m_env.ourMacAddress ? m_env.ourMacAddress() : QString());
    const auto name = hotspotcipher::decryptString(ssid, key);
    const auto secret = hotspotcipher::decryptString(password, key);
    const auto mac = hotspotcipher::decryptString(macAddress, key);
    m_deviceMacAdd = mac.value_or(QString());
    if (!name || !secret) {
        VQ_LOG_WARN(kTag) << "the hotspot answer could not be read" << (name ? "" : " (name)")
                          << (secret ? "" : " (password)");
        return;
    }
    m_hotspotSSID = *name;
    m_hotspotPWD = *secret;
    cancel(m_answerTimeout);
    sendCommand(1);
    if (m_connectionType != USB)
        setAutoConnectWifiMode(m_deviceMacAdd);
    cancel(m_pendingJoin);
    const int generation = m_generation;
    m_pendingJoin = schedule(kJoinDelaySeconds, [this, generation] {
        m_pendingJoin = nullptr;
        if (m_generation == generation)
            joinToWifiNetwork({m_hotspotSSID, m_hotspotPWD, std::nullopt});
    });
}

void InstanceHotspotManager::stop()
{
    // A join of the hotspot still inside its scans and a start still
    // looking up the current network end here.
    const int generation = ++m_generation;
    m_lookingUp = false;
    cancel(m_answerTimeout);
    cancel(m_pendingJoin);
    setHotspotState(Disabling);
    const JoinRequest previous{m_preWifiSSID, std::nullopt, m_preWifiProfile};
    if (m_connectionType != USB) {
        if (m_env.mainState && m_env.mainState() == 1)
            m_isPSSClient = m_env.isMirroringWindowVisible && m_env.isMirroringWindowVisible();
        if (m_env.setMainWindowVisible)
            m_env.setMainWindowVisible(false);
        sendCommand(2);
        setAutoConnectWifiMode(m_deviceMacAdd);
        m_pendingJoin = schedule(kRejoinDelaySeconds, [this, previous, generation] {
            m_pendingJoin = nullptr;
            if (m_generation == generation)
                joinToWifiNetwork(previous);
        });
        return;
    }
    auto finishOff = [this] {
        sendCommand(2);
        setHotspotState(Off);
        platform::NotificationCenter::defaultCenter().post(QStringLiteral("DisableHotspot"), this);
    };
    if (!m_env.wifi) {
        finishOff();
        return;
    }
    QPointer<InstanceHotspotManager> self(this);
    m_env.wifi->currentNetwork([self, previous, finishOff, generation](const WifiBackend::CurrentNetwork& network) {
        if (!self || self->m_generation != generation || self->m_hotspotState != Disabling)
            return;
        const bool associated = network.powered && !network.ssid.isEmpty();
        if (!associated || previous.ssid.isEmpty()) {
            finishOff();
            return;
        }
        self->sendCommand(2);
        self->m_pendingJoin = self->schedule(kRejoinDelaySeconds, [self, previous, generation] {
            if (!self || self->m_generation != generation)
                return;
            self->m_pendingJoin = nullptr;
            self->joinToWifiNetwork(previous);
        });
    });
}

void InstanceHotspotManager::joinToWifiNetwork(JoinRequest request)
{
    if (request.ssid.isEmpty() || !m_env.wifi) {
        finishJoin(false);
        return;
    }
    auto shared = std::make_shared<JoinRequest>(std::move(request));
    QPointer<InstanceHotspotManager> self(this);
    const int generation = m_generation;
    m_env.wifi->currentNetwork([self, shared, generation](const WifiBackend::CurrentNetwork& network) {
        if (!self || self->m_generation != generation)
            return;
        if (network.ssid.isEmpty())
            self->turnOnWifi();
        self->joinRound(shared, 0, generation);
    });
}

void InstanceHotspotManager::turnOnWifi()
{
    // Callers go on without waiting: the outcome is only logged.
    m_env.wifi->setWirelessEnabled(true, [](bool ok) {
        VQ_LOG_INFO(kTag) << "switching Wi-Fi on " << (ok ? "succeeded" : "failed");
    });
}

void InstanceHotspotManager::joinRound(std::shared_ptr<JoinRequest> request, int round, int generation)
{
    if (round >= kJoinRounds) {
        finishJoin(false);
        return;
    }
    QPointer<InstanceHotspotManager> self(this);
    const auto current = [self, generation] { return self && self->m_generation == generation; };
    m_env.wifi->scanForNetwork(request->ssid, [self, request, round, generation, current](bool found) {
        if (!current())
            return;
        if (!found) {
            self->m_pendingJoin = self->schedule(kScanWaitSeconds, [self, request, round, generation, current] {
                if (!current())
                    return;
                self->m_pendingJoin = nullptr;
                self->joinRound(request, round + 1, generation);
            });
            return;
        }
        auto associated = [self, request, round, generation, current](bool ok) {
            if (!current())
                return;
            if (ok)
                self->finishJoin(true);
            else
                self->joinRound(request, round + 1, generation);
        };
        if (request->password)
            self->m_env.wifi->joinWithPassword(request->ssid, *request->password, associated);
        else if (request->profile)
            self->m_env.wifi->activateProfile(*request->profile, associated);
        else
            associated(false);
    });
}

void InstanceHotspotManager::finishJoin(bool joined)
{
    // The password has reached the network service; this copy is no longer needed.
    m_hotspotPWD.fill(QChar(u'\0'));
    m_hotspotPWD.clear();
    VQ_LOG_INFO(kTag) << "join " << (joined ? "succeeded" : "failed") << " (connection type " << m_connectionType
                      << ", state " << m_hotspotState << ")";
    auto& center = platform::NotificationCenter::defaultCenter();
    switch (m_connectionType) {
    case USB:
        if (!joined)
            return;
        if (m_hotspotState == Disabling) {
            setHotspotState(Off);
            center.post(QStringLiteral("DisableHotspot"), this);
        }
        else if (m_hotspotState == Enabling) {
            setHotspotState(Enabled);
            center.post(QStringLiteral("EnableHotspot"), this);
        }
        return;
    case Wifi:
        center.post(kRestartWifiMode, this);
        return;
    default:
        return;
    }
}

void InstanceHotspotManager::restartVeloquin()
{
    cancel(m_closeDashboard);
    m_closeDashboard = schedule(kCloseDashboardSeconds, [this] {
        m_closeDashboard = nullptr;
        platform::NotificationCenter::defaultCenter().post(kCloseDashboard, this);
    });
}

void InstanceHotspotManager::setAutoConnectWifiMode(const QString& macAddress)
{
    platform::UserDefaults& defaults = m_env.defaults ? *m_env.defaults : platform::UserDefaults::standardUserDefaults();
    defaults.setBool(kAutoConnectKey, true);
    defaults.setObject(kDeviceNameKey, m_env.deviceName ? m_env.deviceName() : QString());
    defaults.setObject(kDeviceMacKey, macAddress);
}

void InstanceHotspotManager::removeAutoConnectWifiMode()
{
    platform::UserDefaults& defaults = m_env.defaults ? *m_env.defaults : platform::UserDefaults::standardUserDefaults();
    defaults.setBool(kAutoConnectKey, false);
    defaults.removeObject(kAutoConnectKey);
    defaults.removeObject(kDeviceNameKey);
    defaults.removeObject(kDeviceMacKey);
}

VQ_WIRED_SLOT("InstanceHotspotManager::environment().wifi", InstanceHotspotManager::sharedInstance().environment().wifi);
VQ_WIRED_SLOT("InstanceHotspotManager::environment().defaults", InstanceHotspotManager::sharedInstance().environment().defaults);
VQ_WIRED_SLOT("InstanceHotspotManager::environment().isUSBConnection", InstanceHotspotManager::sharedInstance().environment().isUSBConnection);
VQ_WIRED_SLOT("InstanceHotspotManager::environment().mainState", InstanceHotspotManager::sharedInstance().environment().mainState);
VQ_WIRED_SLOT("InstanceHotspotManager::environment().isMirroringWindowVisible", InstanceHotspotManager::sharedInstance().environment().isMirroringWindowVisible);
VQ_WIRED_SLOT("InstanceHotspotManager::environment().setMainWindowVisible", InstanceHotspotManager::sharedInstance().environment().setMainWindowVisible);
VQ_WIRED_SLOT("InstanceHotspotManager::environment().controlMobileHotspotWithCommand", InstanceHotspotManager::sharedInstance().environment().controlMobileHotspotWithCommand);
VQ_WIRED_SLOT("InstanceHotspotManager::environment().hostName", InstanceHotspotManager::sharedInstance().environment().hostName);
VQ_WIRED_SLOT("InstanceHotspotManager::environment().ourMacAddress", InstanceHotspotManager::sharedInstance().environment().ourMacAddress);
VQ_WIRED_SLOT("InstanceHotspotManager::environment().deviceName", InstanceHotspotManager::sharedInstance().environment().deviceName);
