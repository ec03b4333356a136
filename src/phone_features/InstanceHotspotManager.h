// The instant hotspot: asks the phone to switch its hotspot on or off, reads
// the network it answers with and moves this computer's Wi-Fi onto it and back
// onto the network used before. Both joins are one asynchronous state machine
// on the main thread.
#pragma once

#include "phone_features/WifiBackend.h"
#include "ui/dashboard/DashboardNeighbours.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace platform {
class UserDefaults;
}

class InstanceHotspotManager : public QObject, public InstantHotspotService {
    Q_OBJECT
public:
    enum State { Off = 0, Enabling = 1, Disabling = 2, Enabled = 3 };
    enum ConnectionKind { USB = 0, Wifi = 1, Neither = 2 };

    // Cancels a scheduled step; calling it after the step ran does nothing.
    using Cancel = std::function<void()>;

    struct Environment {
        WifiBackend* wifi = nullptr;
        platform::UserDefaults* defaults = nullptr;
        std::function<bool()> isUSBConnection;
        std::function<int()> mainState;
        std::function<bool()> isMirroringWindowVisible;
        std::function<void(bool visible)> setMainWindowVisible;
        // 0 switch on, 1 confirm the answer, 2 switch off.
        std::function<void(int command)> controlMobileHotspotWithCommand;
        std::function<QString()> hostName;
        std::function<QString()> ourMacAddress;
        std::function<QString()> deviceName;
        // Runs fn on the main thread after the delay; empty: the run loop.
        std::function<Cancel(double seconds, std::function<void()> fn)> schedule;
    };

    static constexpr int kJoinRounds = 10;
    static constexpr double kScanWaitSeconds = 1;
    static constexpr double kJoinDelaySeconds = 3;
    static constexpr double kRejoinDelaySeconds = 1;
    static constexpr double kAnswerTimeoutSeconds = 30;
    static constexpr double kCloseDashboardSeconds = 10;

    explicit InstanceHotspotManager(Environment environment, QObject* parent = nullptr);
    ~InstanceHotspotManager() override;

    // The process's manager; the program hands it its environment once.
    static InstanceHotspotManager& sharedInstance();
    void setEnvironment(Environment environment);
    const Environment& environment() const { return m_env; }

    // InstantHotspotService
    int hotspotState() const override { return m_hotspotState; }
    void setHotspotState(int state) override;
    void setConnectionType(int type) override { m_connectionType = type; }
    void start() override;
    void stop() override;
    void resetStatusHotspot() override;

    int connectionType() const override { return m_connectionType; }
    bool isPSSClient() const override { return m_isPSSClient; }
    void setIsPSSClient(bool client) override { m_isPSSClient = client; }
    bool isDeny() const { return m_isDeny; }
    QString hotspotSSID() const { return m_hotspotSSID; }
    QString deviceMacAdd() const { return m_deviceMacAdd; }
    QString preWifiSSID() const { return m_preWifiSSID; }
    std::optional<QString> preWifiProfile() const { return m_preWifiProfile; }

    // The phone's answer to command 0, still enciphered.
    void parseInstanceHotspotInfoWithSSIDAndPWDAndMacDevice(const QString& ssid, const QString& password,
                                                            const QString& macAddress);
    // Remembers the current network; done runs once it is known.
    void getInfoPreWifi(std::function<void()> done);
    void setAutoConnectWifiMode(const QString& macAddress);
    void removeAutoConnectWifiMode() override;

signals:
    void hotspotStateChanged(int state);

private:
    struct JoinRequest {
        QString ssid;
        std::optional<QString> password;
        std::optional<QString> profile;
    };

    Cancel schedule(double seconds, std::function<void()> fn);
    void sendCommand(int command);
    void enterEnabling();
    void turnOnWifi();
    void joinToWifiNetwork(JoinRequest request);
    void joinRound(std::shared_ptr<JoinRequest> request, int round, int generation);
    void finishJoin(bool joined);
    void answerTimedOut();
    void restartVeloquin();
    bool overUSB() const;

    Environment m_env;
    QString m_hotspotSSID;
    // Held only until the join with it ends; never logged or stored.
    QString m_hotspotPWD;
    QString m_preWifiSSID;
    std::optional<QString> m_preWifiProfile;
    QString m_deviceMacAdd;
    int m_hotspotState = Off;
    int m_connectionType = USB;
    bool m_isPSSClient = false;
    bool m_isDeny = false;
    bool m_lookingUp = false;
    Cancel m_answerTimeout;
    Cancel m_pendingJoin;
    Cancel m_closeDashboard;
    // Moved on by every start and stop: an answer or step of the change
    // before (a scan, a join, a look-up, a timer) is dropped when it comes.
    int m_generation = 0;
};
