// The channel's life cycle, socket, write path, keep-alive and watchdog.
#include "MainChannel/MCCommunicator.h"

#include "MainChannel/CryptoppUtil.h"
#include "MainChannel/MCModeMessages.h"
#include "Veloquin/ZLVConnectivityOperator.h"
#include "common/ZRSystemInfo.h"
#include "platform/NotificationCenter.h"
#include "platform/QtLog.h"

#include <QHostAddress>
#include <QScopeGuard>
#include <QTcpSocket>

#include <condition_variable>
#include <pthread.h>
#include <thread>

using platform::ErrorPtr;
using platform::RunLoop;

const QString MCCommunicatorErrorDomain = QStringLiteral("MCCommunicatorErrorDomain");
const QString MCCommunicatorDisconnectErrorDomain = QStringLiteral("MCCommunicator willDisconnectWithError");
const QString MCCommunicatorSocketErrorDomain = QStringLiteral("MCCommunicatorSocketErrorDomain");
const QString MCKeepAliveErrorDomain = QStringLiteral("Disconnected");

namespace {

constexpr const char* kTag = "MC";
constexpr int kSocketBufferSize = 512 * 1024;
const QString kLoopback = QStringLiteral("127.0.0.1");
const QString kAudioPathChangeNotification = QStringLiteral("AUDIO_PATH_CHANGE_TO_DEVICE");
const QString kRequestHotspotInfoNotification = QStringLiteral("REQUEST_INSTANCEHOTSPOT_INFO");

// recvMsgCnt of every communicator is read by its watchdog and reset by its dispatcher under this lock.
std::mutex& recvMsgCntLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

// One start's pair of check threads and what cancels them.
struct MCCommunicator::AliveCheck {
    // Guards cancelled, and is the mutex that wake waits with.
    std::mutex mutex;
    std::condition_variable wake;
    bool cancelled = false;
    std::thread keepAlive;
    std::thread watchdog;

    // Waits the interval; true when cancelled meanwhile.
    bool sleepFor(std::chrono::milliseconds interval)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate is tested before the first wait, so a cancel that came earlier returns
        // true at once, and a spurious wake-up goes back to waiting for the rest of the interval.
        return wake.wait_for(lock, interval, [this] { return cancelled; });
    }
    bool isCancelled()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return cancelled;
    }
    void cancelAndJoin()
    {
        {
            // The flag changes under the mutex: otherwise a thread that had just tested it, but
            // was not yet waiting, would miss the notification and sleep its whole interval. The
            // block ends before notify_all so that the woken threads find the mutex free.
            std::lock_guard<std::mutex> lock(mutex);
            cancelled = true;
        }
        wake.notify_all();
        // joinable() is false for a thread that was not started or is already joined. Neither
        // check thread may call this method, as a thread cannot join itself; that is why the
        // watchdog hands its stop to the main thread.
        if (keepAlive.joinable())
            keepAlive.join();
        if (watchdog.joinable())
            watchdog.join();
    }
};

// A message handler may run a nested event loop (a modal window) in which the
// channel stops and its owner frees it. Deleted there, the socket would be
// gone under its own readyRead emission; so its deletion waits for the read
// to return, and the read touches the channel again only while it lives.
struct MCCommunicator::ReadingSocket {
    QTcpSocket* socket;
    // The read that was under way when this one began, or null. The records live on the stack of
    // socketDidRead and form a list from the innermost read outwards, which releaseSocket walks.
    ReadingSocket* outer;
    // Set by releaseSocket to pass the duty of deleting the socket to the socketDidRead call that
    // owns this record.
    bool released = false;
};

// A null connectionInfo is replaced by a default one, so the other methods use m_connectionInfo
// without testing it.
MCCommunicator::MCCommunicator(ConnectionInfo::Ptr connectionInfo, const MCCommunicatorServices& services)
    : m_connectionInfo(connectionInfo ? std::move(connectionInfo) : std::make_shared<ConnectionInfo>())
    , m_services(services)
{
    // The phone writes "ipaddr" in its resource addresses; over USB they are
    // reached through the loopback forward.
    if (m_services.notificationsAndCalls) {
        const bool wifi = m_connectionInfo->connectionType() == VeloquinConnectionTypeWifi;
        m_services.notificationsAndCalls->setNotificationConnectionHost(wifi ? m_connectionInfo->peerIpAddress()
                                                                             : kLoopback);
    }
}

MCCommunicator::~MCCommunicator()
{
    // Our own exeStop must run while this is still a communicator.
    stop();
    // Both calls do no harm after an exeStop, as they then find no check threads and no socket.
    // The threads work on this object's members, so they must be joined before those are
    // destroyed.
    stopConnectionChecks();
    releaseSocket();
    if (m_services.notificationsAndCalls)
        m_services.notificationsAndCalls->setNotificationConnectionHost(kLoopback);
}

std::uint32_t MCCommunicator::sequenceNumber() const
{
    // The number also advances on the keep-alive thread, through postMessageTag.
    std::lock_guard<std::mutex> lock(m_writeMutex);
    return m_sequenceNumber;
}

// ---- Life cycle

void MCCommunicator::exeStart()
{
    auto& center = platform::NotificationCenter::defaultCenter();
    // Removing first keeps a restarted channel from being registered twice and sending the change
    // twice.
    center.removeObserver(this, kAudioPathChangeNotification);
    center.addObserver(this, kAudioPathChangeNotification, [this](const platform::Notification&) {
        if (RunLoop::isMainThread()) {
            sendAudioPathChange();
            return;
        }
        // The block may run after the channel is freed, so it holds a weak reference and does
        // nothing when that no longer locks.
        std::weak_ptr<ZROperator> weakSelf = weak_from_this();
        RunLoop::performOnMain([weakSelf] {
            if (auto self = weakSelf.lock())
                static_cast<MCCommunicator*>(self.get())->sendAudioPathChange();
        });
    });

    // Marks a new run. Work that finishes later, such as the endpoint lookup, a read loop or a
    // watchdog time-out, compares the number it remembered with this one and gives up when they
    // differ.
    ++m_runGeneration;
    {
        std::lock_guard<std::mutex> lock(m_writeMutex);
        m_sequenceNumber = 1;
        m_outgoing.clear();
    }
    m_codec.setAuthenticationComplete(false);
    // Stays false until four bytes have arrived on one connection, and is not reset by a
    // reconnect. socketDidDisconnect uses it to choose between trying again and stopping with an
    // error.
    m_didConnected = false;
    m_receivedBytes = 0;
    m_batteryPercent = 0;

    // Over USB the forward is opened on the library's worker; this run goes on once it is.
    const std::uint64_t generation = m_runGeneration.load();
    // The callback may come after a stop, or after a stop and a new start. The state test catches
    // the first and the generation test the second, where the state alone would look right.
    m_connectionInfo->connectionInfoForPort(m_phonePort, this, [this, generation](const ServiceInfo& endpoint) {
        if (m_runGeneration.load() == generation && state() == ZROperatorStateSettingUp)
            connectToEndpoint(endpoint);
    });
}

void MCCommunicator::connectToEndpoint(const ServiceInfo& endpoint)
{
    m_remoteAddress = endpoint.ipAddress;
    m_remotePort = endpoint.port;
    // QHostAddress parses only literal addresses, so a host name ends here too. The port is
    // checked before connectSocket narrows it to 16 bits, where 65536 would turn into 0.
    if (QHostAddress(m_remoteAddress).isNull() || m_remotePort <= 0 || m_remotePort > 65535) {
        const QString description = QStringLiteral("No endpoint for the phone's main channel (%1:%2)")
                                        .arg(m_remoteAddress.isNull() ? QStringLiteral("(null)") : m_remoteAddress)
                                        .arg(m_remotePort);
        VQ_LOG_ERROR(kTag) << description;
        stopWithError(platform::makeError(MCCommunicatorErrorDomain, MCCommunicatorErrorNoEndpoint, description));
        return;
    }
    connectSocket();
}

void MCCommunicator::didStart()
{
    // Only a channel that is still setting up can become started; a report that comes late or
    // twice must not start the check threads again.
    if (state() != ZROperatorStateSettingUp) {
        VQ_LOG_WARN(kTag) << "Started report ignored in state " << state();
        return;
    }
    startConnectionChecks();
    auto& center = platform::NotificationCenter::defaultCenter();
    center.removeObserver(this, kRequestHotspotInfoNotification);
    center.addObserver(this, kRequestHotspotInfoNotification, [this](const platform::Notification&) {
        if (RunLoop::isMainThread()) {
            requestInstanceHotspotInfo();
            return;
        }
        std::weak_ptr<ZROperator> weakSelf = weak_from_this();
        RunLoop::performOnMain([weakSelf] {
            if (auto self = weakSelf.lock())
                static_cast<MCCommunicator*>(self.get())->requestInstanceHotspotInfo();
        });
    });
    ZROperator::didStart();
}

void MCCommunicator::exeStop()
{
    // Pending performs go first, so that no delayed reconnect opens a new socket after the stop.
    for (const char* selector : {ReconnectSelector, DidStartSelector, ListAppRequestSelector, MusicSupportSelector})
        RunLoop::cancelPerforms(this, selector);
    // The threads are joined before releaseSocket clears the queue, so no keep-alive frame can be
    // queued behind it.
    stopConnectionChecks();
    // The handshake is told but not freed here; the next successful connect replaces it.
    if (m_handshake)
        m_handshake->connectionDidClose();
    releaseSocket();
    m_reader.reset();
    auto& center = platform::NotificationCenter::defaultCenter();
    center.removeObserver(this, kRequestHotspotInfoNotification);
    center.removeObserver(this, kAudioPathChangeNotification);
}

void MCCommunicator::exeGraceStop()
{
    // Ends when the finish request has been written, or at the grace time-out.
    postFinishApp();
}

// ---- Socket

void MCCommunicator::connectSocket()
{
    // On a reconnect the earlier socket is still held, so it is let go before the new one takes
    // its place.
    releaseSocket();
    // The socket has no parent, so its deletion rests with releaseSocket and, during a read, with
    // socketDidRead.
    auto* socket = new QTcpSocket;
    m_socket = socket;
    m_reader.reset();
    m_receivedBytes = 0;
    connect(socket, &QTcpSocket::connected, this, &MCCommunicator::socketDidConnect);
    connect(socket, &QTcpSocket::readyRead, this, &MCCommunicator::socketDidRead);
    connect(socket, &QTcpSocket::bytesWritten, this, &MCCommunicator::socketDidWrite);
    // A failed connect and a closed connection both end in the unconnected state.
    connect(socket, &QAbstractSocket::stateChanged, this, [this, socket](QAbstractSocket::SocketState socketState) {
        // Comparing with m_socket drops a state change from a socket that has since been replaced.
        if (socketState == QAbstractSocket::UnconnectedState && socket == m_socket)
            socketDidDisconnect();
    });
    VQ_LOG_INFO(kTag) << "Connecting to " << m_remoteAddress << ":" << m_remotePort;
    socket->connectToHost(QHostAddress(m_remoteAddress), quint16(m_remotePort));
}

void MCCommunicator::releaseSocket()
{
    m_socketConnected.store(false);
    {
        std::lock_guard<std::mutex> lock(m_writeMutex);
        m_outgoing.clear();
    }
    // The two byte counters and the finish mark describe one connection and must be reset
    // together: a mark left over from the old socket would be compared with the new one's count.
    m_queuedBytes = 0;
    m_writtenBytes = 0;
    m_finishAppWrittenAt.reset();
    if (QTcpSocket* socket = m_socket.data()) {
        // The member is cleared and the signals are disconnected before abort(), which changes the
        // socket to unconnected. Otherwise our own close would enter socketDidDisconnect and be
        // taken for a lost connection.
        m_socket = nullptr;
        socket->disconnect(this);
        // Bytes left unread at close make the kernel reset the connection, and
        // the phone would then lose what it has not read yet (the finish request).
        if (socket->state() == QAbstractSocket::ConnectedState)
            socket->readAll();
        socket->abort();
        // A socket still emitting readyRead further up the stack is deleted
        // once that read returns (see socketDidRead); any other possibly
        // inside one of its own signals.
        for (ReadingSocket* reading = m_readingSocket; reading; reading = reading->outer) {
            // With nested reads the record of this socket need not be the innermost one, so the
            // whole list is searched.
            if (reading->socket == socket) {
                reading->released = true;
                return;
            }
        }
        socket->deleteLater();
    }
}

void MCCommunicator::socketDidConnect()
{
    QTcpSocket* socket = m_socket.data();
    if (!socket)
        return;
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kSocketBufferSize);
    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kSocketBufferSize);
    // Must be set before the handshake starts, since postMessageTag drops messages while it is
    // false and SEQ1 would be lost.
    m_socketConnected.store(true);

    QHostAddress local = socket->localAddress();
    bool isV4 = false;
    // An IPv4 address may be reported in its IPv6-mapped form. It is turned back into plain IPv4
    // text, which is then used for the MAC address lookup and the handshake.
    const quint32 v4 = local.toIPv4Address(&isV4);
    const QString localAddress = isV4 ? QHostAddress(v4).toString() : local.toString();
    m_connectionInfo->setOurIpAddress(localAddress);
    const std::optional<QString> mac = ZRSystemInfo::macAddressWithIpAddress(localAddress, QStringLiteral(":"));
    m_connectionInfo->setOurMacAddress(mac.value_or(QString()));
    VQ_LOG_INFO(kTag) << "Connected from " << localAddress;

    // A crypto object that is already set is kept; the shared one is only the fallback.
    if (!m_cryptUtil)
        m_cryptUtil = &CryptoppUtil::sharedInstance();
    m_codec.setCryptUtil(m_cryptUtil);
    // Repeated here because a reconnect within the same run does not pass through exeStart.
    m_codec.setAuthenticationComplete(false);
    MCAuthenticationHandshake::Delegate* handshakeDelegate = this;
    // Each connection gets its own handshake, so its state begins at NotStarted and no answer or
    // confirmation is carried over from an earlier connection.
    m_handshake = std::make_unique<MCAuthenticationHandshake>(*m_cryptUtil, handshakeDelegate, m_services.mainWindow);
    m_handshake->startWithLocalAddress(localAddress, m_connectionInfo->connectionType() == VeloquinConnectionTypeUSB);
}

void MCCommunicator::socketDidRead()
{
    QTcpSocket* socket = m_socket.data();
    if (!socket)
        return;
    // Becomes null when a message handler frees the channel; after that, neither the loop nor the
    // scope guard may touch a member.
    const QPointer<MCCommunicator> alive(this);
    // This record goes in front of the list, and the guard below takes it off on every return. The
    // guard also schedules the deletion if releaseSocket has marked the record meanwhile.
    ReadingSocket reading{socket, m_readingSocket};
    m_readingSocket = &reading;
    const auto leave = qScopeGuard([&] {
        if (alive)
            m_readingSocket = reading.outer;
        // Posted from this level, it runs after the emission has returned.
        if (reading.released)
            socket->deleteLater();
    });

    const QByteArray data = socket->readAll();
    // Counts over the whole connection, not per read: three bytes followed by one make 4 and set
    // the flag below.
    m_receivedBytes += data.size();
    // The first read of a frame asks for its 4-byte length.
    if (m_receivedBytes >= 4)
        m_didConnected = true;
    m_reader.appendData(data);

    const std::uint64_t generation = m_runGeneration.load();
    MCPacket packet;
    // One read may hold several frames or only part of one. The loop handles the complete ones,
    // and the rest waits in m_reader for the next readyRead.
    for (;;) {
        const MCPacketReader::Result result = m_reader.nextPacket(&packet);
        if (result == MCPacketReader::Result::NeedMoreData)
            return;
        // An announced length over the limit ends the channel, while a frame that merely fails to
        // decode is skipped below, because the reader can still go on to the next one.
        if (result == MCPacketReader::Result::PayloadTooLong) {
            const QString description = QStringLiteral("The phone announced a frame longer than %1 bytes")
                                            .arg(MCPacket::MaxPayloadLength);
            VQ_LOG_ERROR(kTag) << description;
            stopWithError(platform::makeError(MCCommunicatorErrorDomain, MCCommunicatorErrorFrameTooLong, description));
            return;
        }
        std::shared_ptr<MCMessage> message = m_codec.messageWithEncodedData(packet.encodedData());
        if (!message) {
            VQ_LOG_WARN(kTag) << "Decode json failured!!";
            continue;
        }
        didReadMessage(message);
        // A message may free the channel, end it, or end the run it arrived on.
        if (!alive || m_socket.data() != socket || m_runGeneration.load() != generation)
            return;
    }
}

void MCCommunicator::socketDidWrite(qint64 bytes)
{
    m_writtenBytes += bytes;
    // Qt may report several frames in one signal or one frame in several, so the total is compared
    // with the mark using at least, not equality.
    if (m_finishAppWrittenAt && m_writtenBytes >= *m_finishAppWrittenAt) {
        m_finishAppWrittenAt.reset();
        VQ_LOG_INFO(kTag) << "Finish request written";
        stop();
    }
}

void MCCommunicator::socketDidDisconnect()
{
    QTcpSocket* socket = m_socket.data();
    m_socketConnected.store(false);
    if (m_handshake)
        m_handshake->connectionDidClose();
    if (m_didConnected) {
        // A remote close, or UnknownSocketError, which is Qt's value when no specific error was
        // set, is reported as the phone closing the channel. Other errors keep the socket's own
        // code and text.
        ErrorPtr error;
        if (socket && socket->error() != QAbstractSocket::RemoteHostClosedError
            && socket->error() != QAbstractSocket::UnknownSocketError)
            error = platform::makeError(MCCommunicatorSocketErrorDomain, long(socket->error()), socket->errorString());
        else
            error = platform::makeError(
                MCCommunicatorDisconnectErrorDomain, 0, QStringLiteral("The phone closed the main channel"));
        VQ_LOG_WARN(kTag) << "Disconnected: " << error->toString();
        stopWithError(error);
        return;
    }
    // Without any frame received, only a channel still setting up tries again; in other states
    // nothing more happens here.
    if (state() == ZROperatorStateSettingUp) {
        VQ_LOG_INFO(kTag) << "Closed before any frame while setting up; connecting again in " << m_timing.reconnectDelay
                          << " s";
        // Cancelling first leaves at most one reconnect pending.
        RunLoop::cancelPerforms(this, ReconnectSelector);
        RunLoop::performAfter(this, ReconnectSelector, m_timing.reconnectDelay, [this] { reconnect(); });
    }
}

void MCCommunicator::reconnect()
{
    // The state may have changed during the delay, and a channel that is no longer setting up must
    // not open a socket.
    if (state() != ZROperatorStateSettingUp)
        return;
    connectSocket();
    // Stays empty unless this is a USB connection with a known device.
    std::optional<std::uint32_t> locationId;
    if (m_connectionInfo->connectionType() == VeloquinConnectionTypeUSB && m_connectionInfo->usbDevice())
        locationId = m_connectionInfo->usbDevice()->locationId();
    // The phone's app may not be running yet.
    ZLVConnectivityOperator::sharedInstance()->sendAutoConnectCmdWithLocationID(locationId);
}

// ---- Write path

void MCCommunicator::postMessageTag(const std::shared_ptr<MCMessage>& message, long tag)
{
    if (!message)
        return;
    // Read from an atomic, because callers may be on the keep-alive thread, where the socket
    // itself must not be touched.
    if (!m_socketConnected.load()) {
        VQ_LOG_WARN(kTag) << "{-ML-} Socket is not connected or busy";
        return;
    }
    {
        // Ids are taken and frames queued under one lock, so the keep-alive
        // thread and the main thread keep the wire in sequence-id order.
        std::lock_guard<std::mutex> lock(m_writeMutex);
        // The id is set before encoding but counted up only after a frame was made. If encoding
        // fails at id 7, the next message takes 7 again and the phone sees no gap.
        message->setSid(m_sequenceNumber);
        QByteArray frame = m_codec.encodedDataWithMessage(*message);
        if (frame.isEmpty()) {
            VQ_LOG_ERROR(kTag) << "{MC} Packtet data is nil, so this packet cannot send to device.";
            return;
        }
        ++m_sequenceNumber;
        m_outgoing.push_back({std::move(frame), tag});
    }
    VQ_LOG_DEBUG(kTag) << "MainChannel WRITE:" << message->description();
    // A QTcpSocket may only be used on its own thread, so other threads leave the frame in the
    // queue and ask the main thread to write it.
    if (RunLoop::isMainThread()) {
        flushOutgoing();
        return;
    }
    std::weak_ptr<ZROperator> weakSelf = weak_from_this();
    RunLoop::performOnMain([weakSelf] {
        if (auto self = weakSelf.lock())
            static_cast<MCCommunicator*>(self.get())->flushOutgoing();
    });
}

void MCCommunicator::flushOutgoing()
{
    std::deque<PendingFrame> frames;
    {
        std::lock_guard<std::mutex> lock(m_writeMutex);
        // The swap empties the queue while the lock is held only briefly, so the keep-alive thread
        // can go on queueing during the writes. Frames taken here are dropped if the socket turns
        // out not to be connected.
        frames.swap(m_outgoing);
    }
    QTcpSocket* socket = m_socket.data();
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
        if (!frames.empty())
            VQ_LOG_WARN(kTag) << "{-ML-} Socket is not connected or busy";
        return;
    }
    for (const PendingFrame& pending : frames) {
        socket->write(pending.frame);
        // Adds up the bytes handed to the socket, and the finish request's mark is the total
        // including its own frame. With 100 bytes queued earlier and a 40-byte finish frame the
        // mark is 140, so socketDidWrite stops the channel once 140 bytes are reported written,
        // not after the first 40.
        m_queuedBytes += pending.frame.size();
        if (pending.tag == FinishAppWriteTag)
            m_finishAppWrittenAt = m_queuedBytes;
    }
}

// ---- Keep-alive

void MCCommunicator::startConnectionChecks()
{
    stopConnectionChecks();
    // Must follow stopConnectionChecks, which sets the flag to true; left so, both new threads
    // would end at their first test.
    m_stopAliveCheck.store(false);
    m_aliveCheck = std::make_unique<AliveCheck>();
    // The reference stays valid for both threads, since stopConnectionChecks joins them before it
    // frees the object.
    AliveCheck& check = *m_aliveCheck;
    check.keepAlive = std::thread([this, &check] {
        pthread_setname_np(pthread_self(), "MCKeepAlive");
        keepAliveLoop(check);
    });
    check.watchdog = std::thread([this, &check] {
        pthread_setname_np(pthread_self(), "MCAliveWatchdog");
        watchdogLoop(check);
    });
}

void MCCommunicator::stopConnectionChecks()
{
    // The flag ends a loop at its next test, and cancelAndJoin wakes a thread out of its sleep, so
    // the wait here is not a whole interval long.
    m_stopAliveCheck.store(true);
    if (m_aliveCheck) {
        m_aliveCheck->cancelAndJoin();
        m_aliveCheck.reset();
    }
}

void MCCommunicator::keepAliveLoop(AliveCheck& check)
{
    const auto interval = m_timing.keepAliveInterval;
    while (!m_stopAliveCheck.load()) {
        if (check.isCancelled()) {
            VQ_LOG_INFO(kTag) << "Thread Canceled!";
            return;
        }
        // The first check message goes out at once, the following ones after each interval. It is
        // queued from this thread and written on the main thread.
        postConnectCheckMessage();
        if (check.sleepFor(interval)) {
            VQ_LOG_INFO(kTag) << "Thread Canceled!";
            return;
        }
    }
}

void MCCommunicator::watchdogLoop(AliveCheck& check)
{
    const auto tick = m_timing.watchdogTick;
    // Remembered so that a time-out still waiting on the main thread cannot stop a later run.
    const std::uint64_t generation = m_runGeneration.load();
    // Clears what an earlier run had counted, which could otherwise bring an immediate time-out.
    resetRecvMsgCnt();
    while (!m_stopAliveCheck.load()) {
        if (check.isCancelled()) {
            VQ_LOG_INFO(kTag) << "Thread Canceled!";
            return;
        }
        int missed;
        {
            std::lock_guard<std::mutex> lock(recvMsgCntLock());
            // Takes the count before adding one. With a limit of 3 the readings after a reset are
            // 0, 1, 2, 3 and then 4, so the time-out comes at the fifth reading, provided nothing
            // resets the count in between.
            missed = m_recvMsgCnt++;
        }
        if (missed > KeepAliveMissedTickLimit) {
            VQ_LOG_ERROR(kTag) << "{MC} Connect check message timeout.";
            // The stop runs on the main thread; this thread does not wait for it.
            std::weak_ptr<ZROperator> weakSelf = weak_from_this();
            RunLoop::performOnMain([weakSelf, generation] {
                auto self = weakSelf.lock();
                if (!self)
                    return;
                auto* communicator = static_cast<MCCommunicator*>(self.get());
                if (communicator->m_runGeneration.load() != generation)
                    return;
                communicator->stopWithError(platform::makeError(MCKeepAliveErrorDomain, MCKeepAliveTimeoutErrorCode,
                                                                QStringLiteral("Connect check message timeout.")));
            });
            // The thread ends after asking for the stop, so one run reports at most one time-out.
            return;
        }
        if (check.sleepFor(tick)) {
            VQ_LOG_INFO(kTag) << "Thread Canceled!";
            return;
        }
    }
}

void MCCommunicator::resetRecvMsgCnt()
{
    std::lock_guard<std::mutex> lock(recvMsgCntLock());
    m_recvMsgCnt = 0;
}

void MCCommunicator::postConnectCheckMessage() { postMessage(std::make_shared<MCCheckConnectRequestMessage>()); }

// ---- Handshake

void MCCommunicator::popUpDidClosedWithSenderTag(int tag)
{
    // There is no handshake until a socket has connected for the first time.
    if (m_handshake)
        m_handshake->popUpDidClosedWithSenderTag(tag);
}

void MCCommunicator::authenticationHandshakeSendMessage(const std::shared_ptr<MCMessage>& message)
{
    // Goes out unencrypted, as the codec is not told of a completed authentication before the
    // handshake reports it.
    postMessage(message);
}

void MCCommunicator::authenticationHandshakeDidComplete()
{
    // Must come before postTerminalInfo, so that this message is already encoded for an
    // authenticated channel.
    m_codec.setAuthenticationComplete(true);
    if (m_services.connectionController)
        m_services.connectionController->setIsAuthComplete(true);
    postTerminalInfo();
}

void MCCommunicator::authenticationHandshakeDidFail(const ErrorPtr& error)
{
    // Arrivals are ignored before the stop begins, so one that comes while the channel closes is
    // already covered.
    if (error->code == MCAuthenticationErrorRefusedOnComputer && m_services.connectionController)
        m_services.connectionController->ignoreDeviceAddEvent();
    stopWithError(error);
}
