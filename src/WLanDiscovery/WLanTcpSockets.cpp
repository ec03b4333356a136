// QTcpServer and QTcpSocket on the main thread. Each side reads one message:
// the listener one request per connection, the client one answer per request.
#include "WLanDiscovery/WLanTcpSockets.h"

#include "WLanDiscovery/WLanDiscoveryMessage.h"

#include "platform/QtLog.h"

#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

constexpr const char* kReceiverTag = "WLanTcpReceiver";
constexpr const char* kSenderTag = "WLanTcpSender";
constexpr int kMaxPort = 65535;
// A phone ends its request with two bytes that are not part of the text.
constexpr int kRequestTerminatorLength = 2;
// A message is a few hundred bytes; a peer that sends more sends no message.
constexpr qsizetype kMaxMessageBytes = 16384;

std::optional<QString> fromUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Arms a one-shot read time-out owned by the socket.
QTimer* readTimer(QTcpSocket* socket, std::chrono::milliseconds timeout, const char* tag)
{
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);
    timer->setInterval(timeout);
    QObject::connect(timer, &QTimer::timeout, socket, [socket, tag] {
        VQ_LOG_WARN(tag) << "No data from " << WLanDiscovery::ipv4Text(socket->peerAddress()) << " in time";
        socket->abort();
    });
    return timer;
}

// Whether the bytes hold a message's nine fields, each closed by the
// separator, and `trailing` bytes after them.
bool holdsWholeMessage(const QByteArray& bytes, int trailing)
{
    const QByteArray separator(WLanDiscovery::kSeparator);
    qsizetype at = 0;
    for (int field = 0; field < WLanDiscovery::kFieldCount; ++field) {
        at = bytes.indexOf(separator, at);
        if (at < 0)
            return false;
        at += separator.size();
    }
    return bytes.size() - at >= trailing;
}

// A message may come in pieces: the connection's bytes are collected until
// the message is whole, or the peer closed or the time-out ended it after
// some came, and then handed on once; later bytes are not looked at.
void readOneMessage(QObject* context, QTcpSocket* socket, QTimer* timer, int trailing, const char* tag,
                    std::function<void(const QByteArray&)> handOn)
{
    auto received = std::make_shared<QByteArray>();
    auto done = std::make_shared<bool>(false);
    const auto finish = [timer, received, done, handOn] {
        if (*done)
            return;
        *done = true;
        timer->stop();
        handOn(*received);
    };
    QObject::connect(socket, &QTcpSocket::readyRead, context, [socket, received, done, finish, trailing, tag] {
        if (*done)
            return;
        *received += socket->readAll();
        if (holdsWholeMessage(*received, trailing)) {
            finish();
        } else if (received->size() > kMaxMessageBytes) {
            VQ_LOG_WARN(tag) << "No message in " << received->size() << " bytes from "
                             << WLanDiscovery::ipv4Text(socket->peerAddress());
            *done = true;
            socket->abort();
        }
    });
    QObject::connect(socket, &QTcpSocket::disconnected, context, [received, finish] {
        if (!received->isEmpty())
            finish();
    });
}

} // namespace

namespace WLanDiscovery {

QString ipv4Text(const QHostAddress& address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

} // namespace WLanDiscovery

WLanTcpReceiver::WLanTcpReceiver(std::chrono::milliseconds readTimeout, QObject* parent)
    : QObject(parent), m_readTimeout(readTimeout)
{
}

WLanTcpReceiver::~WLanTcpReceiver()
{
    m_delegate = nullptr;
    stopWLanTcpReceiver();
}

bool WLanTcpReceiver::startWLanTcpReceiverWithPort(int port, const QHostAddress& address)
{
    stopWLanTcpReceiver();
    m_server = new QTcpServer(this);
    if (port < 0 || port > kMaxPort || !m_server->listen(address, quint16(port))) {
        VQ_LOG_ERROR(kReceiverTag) << "Error binding: "
                                   << (port < 0 || port > kMaxPort ? QStringLiteral("port out of range")
                                                                   : m_server->errorString());
        m_server->deleteLater();
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QTcpServer::newConnection, this, &WLanTcpReceiver::acceptPending);
    return true;
}

void WLanTcpReceiver::stopWLanTcpReceiver()
{
    for (const QPointer<QTcpSocket>& connection : std::as_const(m_connections)) {
        if (connection) {
            connection->disconnect();
            connection->abort();
            connection->deleteLater();
        }
    }
    m_connections.clear();
    if (m_server) {
        m_server->disconnect();
        m_server->close();
        // A stop may come from inside a delegate call made by one of this server's signals.
        m_server->deleteLater();
        m_server = nullptr;
    }
}

quint16 WLanTcpReceiver::localPort() const
{
    return m_server ? m_server->serverPort() : 0;
}

void WLanTcpReceiver::acceptPending()
{
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        const QString peer = WLanDiscovery::ipv4Text(socket->peerAddress());
        VQ_LOG_DEBUG(kReceiverTag) << "Accepted client " << peer << ":" << socket->peerPort();
        m_connections.removeAll(nullptr);
        m_connections.append(socket);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);

        QTimer* timer = readTimer(socket, m_readTimeout, kReceiverTag);
        readOneMessage(this, socket, timer, kRequestTerminatorLength, kReceiverTag, [this, peer](QByteArray bytes) {
            bytes.chop(kRequestTerminatorLength);
            const std::optional<QString> text = fromUtf8(bytes);
            if (!text) {
                VQ_LOG_WARN(kReceiverTag) << "Error converting received data into UTF-8 String";
                return;
            }
            if (m_delegate)
                m_delegate->wLanTcpReceiverDidReceiveMessage(this, *text, peer);
        });
        timer->start();
    }
}

WLanTcpSender::WLanTcpSender(std::chrono::milliseconds readTimeout, QObject* parent)
    : QObject(parent), m_readTimeout(readTimeout)
{
}

WLanTcpSender::~WLanTcpSender()
{
    m_delegate = nullptr;
    stopWLanTcpSender();
}

bool WLanTcpSender::startWLanTcpSenderToHostOnPortWithMsg(const QString& host, int port, const QString& message)
{
    stopWLanTcpSender();
    const QHostAddress address(host);
    if (address.isNull() || port <= 0 || port > kMaxPort) {
        VQ_LOG_ERROR(kSenderTag) << "Error connect to : " << host << ": no IP address and port";
        return false;
    }
    auto* socket = new QTcpSocket(this);
    m_socket = socket;
    QTimer* timer = readTimer(socket, m_readTimeout, kSenderTag);
    const QByteArray payload = message.toUtf8();
    auto written = std::make_shared<qint64>(0);

    connect(socket, &QTcpSocket::connected, this, [socket, timer, payload] {
        timer->start();
        socket->write(payload);
    });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, written, payload](qint64 bytes) {
        *written += bytes;
        if (*written == payload.size() && m_delegate)
            m_delegate->wLanTcpSenderDidFinish(this);
    });
    // The peer's address as the connection had it: the answer may be handed on after its close.
    readOneMessage(this, socket, timer, 0, kSenderTag, [this, peer = WLanDiscovery::ipv4Text(address)](const QByteArray& bytes) {
        const std::optional<QString> text = fromUtf8(bytes);
        if (!text) {
            VQ_LOG_WARN(kSenderTag) << "Error converting received data into UTF-8 String";
            return;
        }
        if (m_delegate)
            m_delegate->wLanTcpSenderDidReceiveMessage(this, *text, peer);
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [socket, host] {
        if (socket->error() != QAbstractSocket::RemoteHostClosedError)
            VQ_LOG_WARN(kSenderTag) << "Error connect to : " << host << ": " << socket->errorString();
    });
    socket->connectToHost(address, quint16(port));
    return true;
}

void WLanTcpSender::stopWLanTcpSender()
{
    if (!m_socket)
        return;
    m_socket->disconnect();
    m_socket->abort();
    // A stop may come from inside a delegate call made by the socket's own signal.
    m_socket->deleteLater();
    m_socket = nullptr;
}
