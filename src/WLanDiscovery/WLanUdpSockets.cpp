// QUdpSocket on the main thread; datagrams from IPv6 senders are not discovery's.
#include "WLanDiscovery/WLanUdpSockets.h"

#include "platform/QtLog.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace {

// Wraps a receiving and a sending UDP socket, both driven by Qt's event loop. The receiver hands
// the bytes of IPv4 datagrams to its delegate; the sender writes to a target port fixed at
// construction. A start with valid ports replaces any earlier socket, and a failed one leaves
// none. A null socket pointer means not running, which sending and port queries check, so they may
// be called before a start or after a stop.
constexpr const char* kReceiverTag = "WLanUdpReceiver";
constexpr const char* kSenderTag = "WLanUdpSender";
constexpr int kMaxPort = 65535;

// Takes the pointer by reference so that the owner's member becomes null, which ends a read loop
// still on the stack. Signals are disconnected before closing, so the close calls no handler.
void discard(QUdpSocket*& socket)
{
    if (!socket)
        return;
    socket->disconnect();
    socket->close();
    // A stop may come from inside one of the socket's own signals.
    socket->deleteLater();
    socket = nullptr;
}

} // namespace

WLanUdpReceiver::WLanUdpReceiver(QObject* parent) : QObject(parent) {}

WLanUdpReceiver::~WLanUdpReceiver()
{
    discard(m_socket);
}

bool WLanUdpReceiver::startWLanUdpReceiverWithPort(int port, const QHostAddress& address)
{
    // Checked before the cast to quint16, which would turn 65536 into 0 and bind a port of the
    // system's choice. A refusal here leaves a running socket untouched.
    if (port < 0 || port > kMaxPort) {
        VQ_LOG_ERROR(kReceiverTag) << "Port " << port << " is out of range";
        return false;
    }
    discard(m_socket);
    m_socket = new QUdpSocket(this);
    if (!m_socket->bind(address, quint16(port))) {
        VQ_LOG_ERROR(kReceiverTag) << "Error starting server (bind): " << m_socket->errorString();
        discard(m_socket);
        return false;
    }
    connect(m_socket, &QUdpSocket::readyRead, this, &WLanUdpReceiver::readPending);
    return true;
}

void WLanUdpReceiver::stopWLanUdpReceiver()
{
    discard(m_socket);
    VQ_LOG_INFO(kReceiverTag) << "StopWLanUdpReceiver";
}

quint16 WLanUdpReceiver::localPort() const
{
    return m_socket ? m_socket->localPort() : 0;
}

void WLanUdpReceiver::readPending()
{
    // The delegate may stop this receiver while handling a datagram.
    while (m_socket && m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        // The datagram has already been taken off the queue, so skipping it moves the loop on.
        // Without a delegate, IPv4 datagrams are likewise read and dropped.
        if (datagram.senderAddress().protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        if (m_delegate)
            m_delegate->wLanUdpReceiverDidReceiveMessageData(this, datagram.data());
    }
}

WLanUdpSender::WLanUdpSender(int targetPort, QObject* parent) : QObject(parent), m_targetPort(targetPort) {}

WLanUdpSender::~WLanUdpSender()
{
    discard(m_socket);
}

bool WLanUdpSender::startWLanUdpSenderWithPort(int port, const QHostAddress& address)
{
    if (port < 0 || port > kMaxPort || m_targetPort < 0 || m_targetPort > kMaxPort) {
        VQ_LOG_ERROR(kSenderTag) << "Error binding: port out of range";
        return false;
    }
    discard(m_socket);
    m_socket = new QUdpSocket(this);
    if (!m_socket->bind(address, quint16(port))) {
        VQ_LOG_ERROR(kSenderTag) << "Error binding: " << m_socket->errorString();
        discard(m_socket);
        return false;
    }
    const int on = 1;
    // Sockets need this option to send to broadcast addresses. It comes after the bind because
    // there is no descriptor before that.
    if (setsockopt(int(m_socket->socketDescriptor()), SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0) {
        VQ_LOG_ERROR(kSenderTag) << "Error enable broadcast: " << std::strerror(errno);
        discard(m_socket);
        return false;
    }
    // Nothing that reaches this port is for discovery.
    connect(m_socket, &QUdpSocket::readyRead, this, [this] {
        // Size 0 drops the content but still removes the datagram from the queue.
        while (m_socket && m_socket->hasPendingDatagrams())
            m_socket->receiveDatagram(0);
    });
    return true;
}

void WLanUdpSender::stopWLanUdpSender()
{
    discard(m_socket);
    VQ_LOG_INFO(kSenderTag) << "StopWLanUdpSender";
}

quint16 WLanUdpSender::localPort() const
{
    return m_socket ? m_socket->localPort() : 0;
}

// Does nothing while stopped; other failures are only logged, so the caller learns of neither. The
// host must be a literal address, as QHostAddress looks up no names.
void WLanUdpSender::sendUdpMsgDataToHost(const QByteArray& data, const QString& host)
{
    if (!m_socket)
        return;
    const QHostAddress address(host);
    if (address.isNull() || m_socket->writeDatagram(data, address, quint16(m_targetPort)) < 0)
        VQ_LOG_WARN(kSenderTag) << "Cannot send to " << host << ": " << m_socket->errorString();
}
