// The manager's state lives on the main thread; only the announcement thread
// runs elsewhere, and it hands every datagram to the main thread to be sent.
#include "WLanDiscovery/WLanDiscoverManager.h"

#include "WLanDiscovery/WLanDiscoveryCrypto.h"
#include "MainChannel/CryptoppUtil.h"
#include "common/ZRSystemInfo.h"
#include "platform/NotificationCenter.h"
#include "platform/QtLog.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"

#include <QNetworkInterface>
#include <QStringDecoder>
#include <QTimer>

#include <pthread.h>

using namespace WLanDiscovery;

namespace {

constexpr const char* kTag = "WLanDiscoverManager";
// Label under which the announcement thread queues its sends, so that stopDiscovery can cancel
// those alone and leave other queued performs in place.
constexpr const char* kSendSelector = "SendBroadcast";
constexpr const char* kInterfaceName = "InterfaceName";
constexpr const char* kIpAddressKey = "IpAddress";
constexpr const char* kMacAddressKey = "MacAddress";
// The longest address text an interface record may carry.
constexpr int kMaxAddressTextLength = 15;
// A record whose counter is below this at an ageing tick is dropped.
constexpr int kLastLiveStatus = 2;

QString str(const char* latin1)
{
    return QString::fromLatin1(latin1);
}

// A key the record lacks gives an empty string, which callers treat like an empty value.
QString field(const QVariantMap& record, const char* key)
{
    return record.value(str(key)).toString();
}

} // namespace

// Wires in the real system sources. A caller may replace each one, but an empty identityHash makes
// initialise fail.
WLanDiscoveryEnvironment::WLanDiscoveryEnvironment()
    : networkInformations(&WLanDiscoverManager::getNetworkInformations),
      hostName([] { return ZRSystemInfo::hostName(); }),
      identityHash(&CryptoppUtil::generateHashFromMacAddress)
{
}

WLanDiscoverManager::WLanDiscoverManager(WLanDiscoveryEnvironment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment))
{
    // Registers the fallback that initialise reads when the user has set no shared text of their
    // own.
    platform::UserDefaults::standardUserDefaults().registerDefaults(
        {{str(kSharedTextKey), str(kDefaultSharedText)}});
}

// The thread is joined before the performs are cancelled. In the other order it could queue one
// more send, whose lambda would then run with a dangling this.
WLanDiscoverManager::~WLanDiscoverManager()
{
    m_isActive = false;
    stopAnnouncing();
    releaseSockets();
    platform::RunLoop::cancelPerforms(this);
}

// A call during a run restarts it: the running service is stopped completely first. The status
// becomes Running only at the very end, so a failed start never reports itself as running.
bool WLanDiscoverManager::startDiscoverNetwork()
{
    if (m_curStatus == Running)
        stopDiscovery();

    // Must be true before the thread is created, because announceLoop tests it on entry and would
    // end at once.
    m_isActive = initialise();
    if (!m_isActive) {
        VQ_LOG_ERROR(kTag) << "Couldn't start Wlan Discovery service";
        // The sockets that did open go too: no stop follows a start that
        // failed, and the receiver would go on listing the phones it hears.
        releaseSockets();
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_pcName.clear();
        m_aes128Key.clear();
        return false;
    }

    {
        std::lock_guard<std::mutex> lock(m_nodesMutex);
        m_nodes.clear();
    }
    // Destroying an Announcer whose thread is still joinable would terminate the process, so an
    // earlier one is joined before the pointer is replaced.
    stopAnnouncing();
    m_announcer = std::make_unique<Announcer>();
    // The thread works on a raw pointer to the Announcer. That holds because stopAnnouncing joins
    // the thread before it frees the object.
    m_announcer->thread = std::thread(&WLanDiscoverManager::announceLoop, this, m_announcer.get());

    delete m_ageingTimer;
    m_ageingTimer = new QTimer(this);
    m_ageingTimer->setInterval(m_env.ageingInterval);
    connect(m_ageingTimer, &QTimer::timeout, this, &WLanDiscoverManager::checkNodeStatus);
    m_ageingTimer->start();

    m_curStatus = Running;
    return true;
}

// Checks the hash and the key before it opens a socket, then opens the UDP receiver, the UDP
// sender and the TCP receiver in turn. It returns at the first failure and leaves the sockets
// opened so far for startDiscoverNetwork to release.
bool WLanDiscoverManager::initialise()
{
    {
        std::lock_guard<std::mutex> lock(m_nodesMutex);
        m_nodes.clear();
    }
    if (!m_env.identityHash) {
        VQ_LOG_ERROR(kTag) << "No identity hash for the phones' MAC addresses";
        return false;
    }
    const QByteArray key = WLanDiscoveryCrypto::discoveryKeyFromSharedText(
        platform::UserDefaults::standardUserDefaults().stringForKey(str(kSharedTextKey)));
    if (key.isEmpty()) {
        VQ_LOG_ERROR(kTag) << "The user default " << kSharedTextKey
                           << " needs at least 16 characters, the first 16 of them ASCII";
        return false;
    }
    {
        // Name and key are written together under the lock that buildBroadcast reads them under,
        // so a broadcast never mixes values from two runs.
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_pcName = m_env.hostName();
        m_aes128Key = key;
    }

    releaseSockets();
    m_udpReceiver = new WLanUdpReceiver(this);
    // The delegate is set before the socket starts, so there is a handler from the first datagram
    // on.
    m_udpReceiver->setDelegate(this);
    if (!m_udpReceiver->startWLanUdpReceiverWithPort(m_env.udpReceiverPort, m_env.bindAddress))
        return false;
    m_udpSender = new WLanUdpSender(m_env.udpBroadcastPort, this);
    if (!m_udpSender->startWLanUdpSenderWithPort(m_env.udpSenderPort, m_env.bindAddress))
        return false;
    m_tcpReceiver = new WLanTcpReceiver(m_env.tcpReadTimeout, this);
    m_tcpReceiver->setDelegate(this);
    return m_tcpReceiver->startWLanTcpReceiverWithPort(m_env.tcpReceiverPort, m_env.bindAddress);
}

// May be called when nothing runs, as each step copes with what is already gone. The announcement
// thread has to be joined before its queued sends are cancelled, or it could add another after the
// cancel.
void WLanDiscoverManager::stopDiscovery()
{
    m_isActive = false;
    stopAnnouncing();
    platform::RunLoop::cancelPerforms(this, kSendSelector);
    {
        std::lock_guard<std::mutex> lock(m_nodesMutex);
        m_nodes.clear();
    }
    if (m_ageingTimer) {
        m_ageingTimer->stop();
        // Deferred deletion keeps the timer object alive until control is back in the event loop,
        // which matters if the stop is reached from its own timeout signal.
        m_ageingTimer->deleteLater();
        m_ageingTimer = nullptr;
    }
    releaseSockets();
    m_curStatus = Stopped;
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // With the key gone, buildBroadcast returns an empty list, so a later leaveChannel has no
    // effect.
    m_pcName.clear();
    m_aes128Key.clear();
}

// Delegates are detached before each stop, so closing a socket cannot call back into the manager.
// The pointers are then nulled, which makes a second call harmless and lets the port getters
// report 0.
void WLanDiscoverManager::releaseSockets()
{
    // Each may be stopped from inside one of its own delegate calls, so none is
    // deleted here and now.
    if (m_tcpReceiver) {
        m_tcpReceiver->setDelegate(nullptr);
        m_tcpReceiver->stopWLanTcpReceiver();
        m_tcpReceiver->deleteLater();
        m_tcpReceiver = nullptr;
    }
    if (m_udpReceiver) {
        m_udpReceiver->setDelegate(nullptr);
        m_udpReceiver->stopWLanUdpReceiver();
        m_udpReceiver->deleteLater();
        m_udpReceiver = nullptr;
    }
    if (m_udpSender) {
        m_udpSender->stopWLanUdpSender();
        m_udpSender->deleteLater();
        m_udpSender = nullptr;
    }
    if (m_tcpSender) {
        m_tcpSender->setDelegate(nullptr);
        m_tcpSender->stopWLanTcpSender();
        m_tcpSender->deleteLater();
        m_tcpSender = nullptr;
    }
}

// Body of the announcement thread. It builds a join broadcast at once, queues it for the main
// thread and then sleeps for the announce interval, until stopAnnouncing wakes it.
void WLanDiscoverManager::announceLoop(Announcer* announcer)
{
    pthread_setname_np(pthread_self(), "WLanAnnounce");
    std::unique_lock<std::mutex> lock(announcer->mutex);
    while (m_isActive && !announcer->stop) {
        // The mutex is released while the broadcast is built, so stopAnnouncing can set the stop
        // flag without waiting for the interfaces to be listed.
        lock.unlock();
        std::vector<Datagram> datagrams = buildBroadcast(kEventJoin);
        platform::RunLoop::performAfter(this, kSendSelector, 0,
                                        [this, datagrams = std::move(datagrams)] { sendDatagrams(datagrams); });
        lock.lock();
        // The predicate covers a stop that was set while the lock was released, when the
        // notification found no one waiting. It also keeps spurious wake-ups from sending early.
        announcer->wake.wait_for(lock, m_env.announceInterval, [announcer] { return announcer->stop; });
    }
}

// Blocks until the thread has ended. Do not call it while holding m_stateMutex, which the thread
// may need to finish buildBroadcast, nor from the announcement thread, which would be joining
// itself.
void WLanDiscoverManager::stopAnnouncing()
{
    if (!m_announcer)
        return;
    {
        // Setting the flag under the mutex means the thread cannot miss it between testing the
        // predicate and going to sleep.
        std::lock_guard<std::mutex> lock(m_announcer->mutex);
        m_announcer->stop = true;
    }
    m_announcer->wake.notify_all();
    // Waiting here means no broadcast is half-built when the key and name go.
    if (m_announcer->thread.joinable())
        m_announcer->thread.join();
    m_announcer.reset();
}

// Makes one encrypted datagram for each interface record with an IPv4 address. It runs on the
// announcement thread for joins and on the caller's thread for leaves, so it copies name and key
// under the lock and does the slow work without it.
std::vector<WLanDiscoverManager::Datagram> WLanDiscoverManager::buildBroadcast(const char* event) const
{
    QString pcName;
    QByteArray key;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        pcName = m_pcName;
        key = m_aes128Key;
    }
    std::vector<Datagram> datagrams;
    if (key.isEmpty())
        return datagrams;
    for (const QVariantMap& interface : m_env.networkInformations()) {
        const QString ip = field(interface, kIpAddressKey);
        const std::optional<QString> broadcast = broadcastAddressFor(ip);
        if (!broadcast) {
            VQ_LOG_DEBUG(kTag) << "No broadcast address for " << ip;
            continue;
        }
        WLanDiscoveryMessage message;
        message.event = str(event);
        message.macAddress = field(interface, kMacAddressKey);
        message.name = pcName;
        message.ipAddress = ip;
        message.port = str(kUdpPortField);
        const QByteArray text = message.serialize();
        VQ_LOG_DEBUG(kTag) << "Send " << text;
        datagrams.push_back({WLanDiscoveryCrypto::encrypt(key, text), *broadcast});
    }
    return datagrams;
}

void WLanDiscoverManager::sendDatagrams(const std::vector<Datagram>& datagrams)
{
    // The sender exists only between initialise and releaseSockets; outside that span the
    // datagrams are dropped.
    if (!m_udpSender)
        return;
    for (const Datagram& datagram : datagrams)
        m_udpSender->sendUdpMsgDataToHost(datagram.data, datagram.host);
}

// Sends directly instead of through the run loop, so the leave messages are handed to the sender
// before the call returns. It touches neither the node list nor the announcement thread.
void WLanDiscoverManager::leaveChannel()
{
    sendDatagrams(buildBroadcast(kEventLeave));
}

void WLanDiscoverManager::post(const char* name, const QVariantMap& node)
{
    platform::NotificationCenter::defaultCenter().post(str(name), nullptr, node);
}

// Takes a datagram through decryption, UTF-8 decoding, parsing and the completeness check, and
// drops it at the first step that fails. Only then do join and leave events change the node list.
void WLanDiscoverManager::wLanUdpReceiverDidReceiveMessageData(WLanUdpReceiver*, const QByteArray& data)
{
    QByteArray key;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        key = m_aes128Key;
    }
    QByteArray plain;
    const WLanDiscoveryCrypto::DecryptStatus status = WLanDiscoveryCrypto::decryptKeepingPadding(key, data, plain);
    if (status != WLanDiscoveryCrypto::kDecryptSuccess) {
        VQ_LOG_ERROR(kTag) << "[ERROR] failed to decrypt| CCCryptoStatus: " << int(status);
        return;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    // Storing the result in a QString is what runs the conversion; hasError tells nothing useful
    // before that.
    const QString text = decoder.decode(plain);
    if (decoder.hasError()) {
        VQ_LOG_WARN(kTag) << "Datagram of " << data.size() << " bytes is no UTF-8 text";
        return;
    }
    VQ_LOG_DEBUG(kTag) << "WLanUdpReceiver msg: " << text;
    const std::optional<WLanDiscoveryMessage> message = WLanDiscoveryMessage::parse(text);
    if (!message)
        return;
    const QVariantMap node = WLanNodeInfo::fromMessage(*message, m_env.identityHash);
    if (!WLanNodeInfo::isComplete(node)) {
        VQ_LOG_WARN(kTag) << "Device node doesn't contain enough information";
        return;
    }

    // Notifications go out after the lock is released: observers may read the list.
    if (message->event == QLatin1String(kEventJoin)) {
        bool listed = false;
        {
            std::lock_guard<std::mutex> lock(m_nodesMutex);
            for (QVariantMap& listedNode : m_nodes) {
                if (WLanNodeInfo::isSameNode(listedNode, node)) {
                    // Replacing the whole record also overwrites the counter that checkNodeStatus
                    // has been lowering, so a phone that keeps announcing itself stays listed.
                    // Only its first join posts a notification.
                    listedNode = node;
                    listed = true;
                }
            }
            if (!listed)
                m_nodes.append(node);
        }
        if (!listed) {
            VQ_LOG_INFO(kTag) << "NewDeviceFound";
            post(kNewDeviceFoundNotification, node);
        }
    } else if (message->event == QLatin1String(kEventLeave)) {
        // Counts the records removed, so a leave from a phone that was not listed posts nothing.
        qsizetype leaving = 0;
        {
            std::lock_guard<std::mutex> lock(m_nodesMutex);
            leaving = m_nodes.removeIf([&node](const QVariantMap& n) { return WLanNodeInfo::isSameNode(n, node); });
        }
        for (qsizetype i = 0; i < leaving; ++i) {
            VQ_LOG_INFO(kTag) << "A Node leaves";
            post(kDeviceLostNotification, node);
        }
    }
}

// Ages the list by one tick. A record whose counter is 3 goes to 2, then to 1, and is dropped on
// the third tick, unless a join replaces it in between.
void WLanDiscoverManager::checkNodeStatus()
{
    QList<QVariantMap> lost;
    {
        std::lock_guard<std::mutex> lock(m_nodesMutex);
        for (auto it = m_nodes.begin(); it != m_nodes.end();) {
            // A missing or non-numeric counter reads as 0, so such a record goes at the next tick.
            const int status = field(*it, WLanNodeInfo::kStatus).toInt();
            if (status < kLastLiveStatus) {
                lost.append(*it);
                // erase already returns the following element, so the iterator is advanced only in
                // the other branch.
                it = m_nodes.erase(it);
            } else {
                (*it)[str(WLanNodeInfo::kStatus)] = QString::number(status - 1);
                ++it;
            }
        }
    }
    // Posted after the lock is released, since an observer calling arrNodesInfo would otherwise
    // block on the same mutex.
    for (const QVariantMap& node : std::as_const(lost))
        post(kDeviceLostNotification, node);
}

// Returns a snapshot; later joins, leaves and ageing do not show in it.
QList<QVariantMap> WLanDiscoverManager::arrNodesInfo() const
{
    std::lock_guard<std::mutex> lock(m_nodesMutex);
    return m_nodes;
}

// Asks a phone for a connection over TCP, naming this computer by the interface that shares the
// phone's first three address parts. The answer arrives in wLanTcpSenderDidReceiveMessage.
void WLanDiscoverManager::sendConnectRequest(const QVariantMap& node)
{
    const QString nodeIp = field(node, WLanNodeInfo::kIpAddress);
    // The network part keeps its closing dot, so that 10.0.5.7 is not taken to
    // share a network with 10.0.55.1.
    const qsizetype lastDot = nodeIp.lastIndexOf(u'.');
    const QString network = lastDot > 0 ? nodeIp.left(lastDot + 1) : QString();
    QVariantMap chosen;
    if (!network.isEmpty()) {
        for (const QVariantMap& interface : m_env.networkInformations()) {
            if (field(interface, kIpAddressKey).startsWith(network)) {
                chosen = interface;
                break;
            }
        }
    }
    if (chosen.isEmpty()) {
        VQ_LOG_WARN(kTag) << "[" << __func__ << "] Couldn't determine interface network to send request";
        return;
    }

    WLanDiscoveryMessage message;
    message.event = str(kEventConnectRequest);
    message.macAddress = field(chosen, kMacAddressKey);
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        // m_pcName is empty outside a run, so the host name is looked up afresh in that case.
        message.name = m_pcName.isEmpty() ? m_env.hostName() : m_pcName;
    }
    message.ipAddress = field(chosen, kIpAddressKey);
    message.port = str(kTcpPortField);
    const QString text = QString::fromUtf8(message.serialize());
    VQ_LOG_INFO(kTag) << "Connect request to " << nodeIp;
    VQ_LOG_DEBUG(kTag) << "[" << __func__ << "] Message send: " << text;

    if (m_tcpSender) {
        // Only one request is pending at a time. The earlier sender loses its delegate first, so
        // its answer can no longer be taken for the new one's.
        m_tcpSender->setDelegate(nullptr);
        m_tcpSender->stopWLanTcpSender();
        m_tcpSender->deleteLater();
    }
    m_tcpSender = new WLanTcpSender(m_env.tcpReadTimeout, this);
    m_tcpSender->setDelegate(this);
    m_tcpSender->startWLanTcpSenderToHostOnPortWithMsg(nodeIp, m_env.phoneTcpPort, text);
}

// Compares the two addresses as text, so both have to be in the same notation to match. The tag
// only selects the name the warning is logged under.
bool WLanDiscoverManager::comesFromItsOwnAddress(const QVariantMap& node, const QString& peerAddress,
                                                 const char* tag) const
{
    const QString claimed = field(node, WLanNodeInfo::kIpAddress);
    if (claimed == peerAddress)
        return true;
    VQ_LOG_WARN(tag) << "Message names address " << claimed << " but comes from " << peerAddress << "; dropped";
    return false;
}

void WLanDiscoverManager::wLanTcpSenderDidReceiveMessage(WLanTcpSender* sender, const QString& text,
                                                         const QString& peerAddress)
{
    // Ignores an answer from a sender that a newer request or a stop has replaced.
    if (sender != m_tcpSender)
        return;
    VQ_LOG_DEBUG(kTag) << "WLanTcpSender got msg: " << text;
    const std::optional<WLanDiscoveryMessage> message = WLanDiscoveryMessage::parse(text);
    if (!message)
        return;
    const QVariantMap node = WLanNodeInfo::fromMessage(*message, m_env.identityHash);
    if (!comesFromItsOwnAddress(node, peerAddress, "WLanTcpSender"))
        return;
    if (message->event == QLatin1String(kEventConnectOk)) {
        VQ_LOG_INFO(kTag) << "Connect request accepted by " << peerAddress;
        // The leave goes out before the notification: an observer that stops discovery in response
        // would clear the key and the sender it needs.
        leaveChannel();
        post(kDeviceConnectNotification, node);
    } else if (message->event == QLatin1String(kEventConnectFail)) {
        VQ_LOG_INFO(kTag) << "Connect request refused by " << peerAddress;
        post(kDeviceDenyNotification, node);
    }
}

// Handles a connection that the phone asks for. It ends in the same notification as an accepted
// request of our own, so observers need not tell the two directions apart. Other events are
// ignored.
void WLanDiscoverManager::wLanTcpReceiverDidReceiveMessage(WLanTcpReceiver*, const QString& text,
                                                           const QString& peerAddress)
{
    VQ_LOG_DEBUG(kTag) << "WLanTcpReceiver msg " << text;
    const std::optional<WLanDiscoveryMessage> message = WLanDiscoveryMessage::parse(text);
    if (!message || message->event != QLatin1String(kEventConnectRequest))
        return;
    const QVariantMap node = WLanNodeInfo::fromMessage(*message, m_env.identityHash);
    if (!comesFromItsOwnAddress(node, peerAddress, "WLanTcpReceiver"))
        return;
    VQ_LOG_INFO(kTag) << "Connect request from " << peerAddress;
    leaveChannel();
    post(kDeviceConnectNotification, node);
}

// Gives 0 while the socket does not exist; the two getters below do the same.
quint16 WLanDiscoverManager::udpReceiverPort() const
{
    return m_udpReceiver ? m_udpReceiver->localPort() : 0;
}

quint16 WLanDiscoverManager::udpSenderPort() const
{
    return m_udpSender ? m_udpSender->localPort() : 0;
}

quint16 WLanDiscoverManager::tcpReceiverPort() const
{
    return m_tcpReceiver ? m_tcpReceiver->localPort() : 0;
}

// Returns one record per address, so an interface with several addresses appears several times. It
// uses no member state, which lets the announcement thread and the main thread both call it.
QList<QVariantMap> WLanDiscoverManager::getNetworkInformations()
{
    QList<QVariantMap> records;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning)
            || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        // An interface without a link-layer address (a tunnel) cannot name itself to the phone.
        const std::optional<QString> mac = ZRSystemInfo::macAddressWithInterfaceName(interface.name(), ":");
        if (!mac)
            continue;
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol && ip.protocol() != QAbstractSocket::IPv6Protocol)
                continue;
            // Drops the zone suffix, so fe80::1%en0 becomes fe80::1 before its length is measured.
            ip.setScopeId(QString());
            const QString text = ip.toString();
            if (text.size() > kMaxAddressTextLength)
                continue;
            records.append({{str(kInterfaceName), interface.name()},
                            {str(kIpAddressKey), text},
                            {str(kMacAddressKey), *mac}});
        }
    }
    return records;
}

std::optional<QString> WLanDiscoverManager::broadcastAddressFor(const QString& ipAddress)
{
    const QHostAddress address(ipAddress);
    if (address.protocol() != QAbstractSocket::IPv4Protocol)
        return std::nullopt;
    const QString dotted = address.toString();
    return dotted.left(dotted.lastIndexOf(u'.') + 1) + QStringLiteral("255");
}
