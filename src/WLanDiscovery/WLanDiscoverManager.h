// Finds phones that run the companion app on the local networks and agrees a
// Wi-Fi connection with one: encrypted JOIN announcements on UDP every 3 s, the
// phones' announcements kept in an ageing node list, connect request and answer
// on TCP. What happens is told by four notifications carrying a node record.
#pragma once

#include "WLanDiscovery/WLanDiscoveryMessage.h"
#include "WLanDiscovery/WLanTcpSockets.h"
#include "WLanDiscovery/WLanUdpSockets.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class QTimer;

// Where and how discovery runs. The defaults are the real ones; tests move it
// to loopback with ports of their own and short intervals.
struct WLanDiscoveryEnvironment {
    WLanDiscoveryEnvironment();

    QHostAddress bindAddress{QHostAddress::AnyIPv4};
    int udpSenderPort = 50007;    // the announcements leave from here...
    int udpBroadcastPort = 50007; // ...to this port of each broadcast address
    int udpReceiverPort = 50008;  // the phones' announcements
    int tcpReceiverPort = 50010;  // the phones' connect requests
    int phoneTcpPort = 50009;     // the computer's connect requests go here
    std::chrono::milliseconds announceInterval{3000};
    std::chrono::milliseconds ageingInterval{5000};
    std::chrono::milliseconds tcpReadTimeout{15000};

    // Interface records {"InterfaceName", "IpAddress", "MacAddress"}; called
    // from the announcement thread too.
    std::function<QList<QVariantMap>()> networkInformations;
    std::function<QString()> hostName;
    WLanNodeInfo::IdentityHash identityHash; // the main channel's identity hash
};

class WLanDiscoverManager : public QObject,
                            public WLanUdpReceiverDelegate,
                            public WLanTcpReceiverDelegate,
                            public WLanTcpSenderDelegate {
    Q_OBJECT
public:
    // The text from which both ends derive the discovery key is shared with the
    // phone's companion app, so it is a user default rather than a constant: the
    // registered default is the text the companion app is built with, and an
    // installation whose app uses another text stores that one under the key.
    static constexpr const char* kSharedTextKey = "WLanDiscoverySharedText";
    static constexpr const char* kDefaultSharedText = "VeloquinWLanDiscovery@2024";

    static constexpr const char* kNewDeviceFoundNotification = "WLAN_NewDevice_Found";
    static constexpr const char* kDeviceLostNotification = "WLAN_Device_Lost";
    static constexpr const char* kDeviceConnectNotification = "WLAN_Device_Connect";
    static constexpr const char* kDeviceDenyNotification = "WLAN_Device_Deny";

    enum Status { NeverStarted = 0, Running = 1, Stopped = 2 };

    explicit WLanDiscoverManager(WLanDiscoveryEnvironment environment = {}, QObject* parent = nullptr);
    ~WLanDiscoverManager() override;

    // Main thread. A start while running stops first; answers isActive().
    bool startDiscoverNetwork();
    void stopDiscovery();
    bool isActive() const { return m_isActive; }
    int curStatus() const { return m_curStatus; }

    // Asks the phone of the node record for a connection, from the interface on
    // the node's network; the answer comes as a notification.
    void sendConnectRequest(const QVariantMap& node);

    // The discovered phones' node records.
    QList<QVariantMap> arrNodesInfo() const;

    // One tick of the ageing timer: every record counts down, silent ones go.
    void checkNodeStatus();

    // Ports really bound while running (the environment may ask for any).
    quint16 udpReceiverPort() const;
    quint16 udpSenderPort() const;
    quint16 tcpReceiverPort() const;

    // Every up, running, non-loopback interface address whose text has at most
    // 15 characters, in the system's order, with its interface's MAC address.
    static QList<QVariantMap> getNetworkInformations();
    // x.y.z.255 for a dotted IPv4 address; none for anything else.
    static std::optional<QString> broadcastAddressFor(const QString& ipAddress);

    void wLanUdpReceiverDidReceiveMessageData(WLanUdpReceiver* receiver, const QByteArray& data) override;
    void wLanTcpReceiverDidReceiveMessage(WLanTcpReceiver* receiver, const QString& message,
                                          const QString& peerAddress) override;
    void wLanTcpSenderDidReceiveMessage(WLanTcpSender* sender, const QString& message,
                                        const QString& peerAddress) override;
    void wLanTcpSenderDidFinish(WLanTcpSender* sender) override {}

private:
    struct Datagram {
        QByteArray data;
        QString host;
    };
    struct Announcer {
        std::mutex mutex;
        std::condition_variable wake;
        bool stop = false;
        std::thread thread;
    };

    bool initialise();
    std::vector<Datagram> buildBroadcast(const char* event) const; // any thread
    void sendDatagrams(const std::vector<Datagram>& datagrams);
    void leaveChannel();
    void announceLoop(Announcer* announcer);
    void stopAnnouncing();
    void releaseSockets();
    // The Decision on TCP: the record's address must be the one the connection comes from.
    bool comesFromItsOwnAddress(const QVariantMap& node, const QString& peerAddress, const char* tag) const;
    void post(const char* name, const QVariantMap& node);

    WLanDiscoveryEnvironment m_env;
    std::atomic<bool> m_isActive{false};
    int m_curStatus = NeverStarted;

    mutable std::mutex m_nodesMutex;
    QList<QVariantMap> m_nodes;

    // What the announcement thread reads besides isActive.
    mutable std::mutex m_stateMutex;
    QString m_pcName;
    QByteArray m_aes128Key;

    WLanUdpReceiver* m_udpReceiver = nullptr;
    WLanUdpSender* m_udpSender = nullptr;
    WLanTcpReceiver* m_tcpReceiver = nullptr;
    WLanTcpSender* m_tcpSender = nullptr;
    std::unique_ptr<Announcer> m_announcer;
    QTimer* m_ageingTimer = nullptr;
};
