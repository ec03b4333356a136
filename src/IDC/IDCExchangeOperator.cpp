// Connection handling shared by the IDC sender, requestor and receiver.
#include "IDC/IDCExchangeOperator.h"

#include "IDC/IDCMessage.h"
#include "IDC/IDCPacket.h"
#include "platform/QtLog.h"

#include <QTcpSocket>

const QString IDCSocketErrorDomain = QStringLiteral("IDCSocketErrorDomain");

namespace {
constexpr const char* kTag = "IDC";
const std::string kConnect = "beginConnect";
} // namespace

IDCExchangeOperator::IDCExchangeOperator(std::shared_ptr<const IDCSessionCrypto> crypto)
    : m_crypto(std::move(crypto))
{
    m_exchangeTimer.setSingleShot(true);
    connect(&m_exchangeTimer, &QTimer::timeout, this, [this] {
        const auto keepAlive = weak_from_this().lock();
        if (state() != ZROperatorStateStopped)
            exchangeDidTimeOut();
    });
}

IDCExchangeOperator::~IDCExchangeOperator()
{
    platform::RunLoop::cancelPerforms(this);
    closeSocket(false);
}

void IDCExchangeOperator::beginConnect(const QString& host, quint16 port)
{
    auto* socket = new QTcpSocket;
    m_socket = socket;
    watchSocket();
    connect(socket, &QTcpSocket::connected, this, [this] {
        const auto keepAlive = weak_from_this().lock();
        if (QTcpSocket* s = m_socket.data()) {
            s->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, SocketBufferSize);
            s->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, SocketBufferSize);
        }
        socketDidConnect();
    });
    platform::RunLoop::performAfter(this, kConnect, 0, [this, host, port] {
        if (QTcpSocket* s = m_socket.data())
            s->connectToHost(host, port);
    });
}

void IDCExchangeOperator::adoptSocket(QTcpSocket* socket)
{
    socket->setParent(nullptr);
    m_socket = socket;
    watchSocket();
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, SocketBufferSize);
    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, SocketBufferSize);
}

void IDCExchangeOperator::watchSocket()
{
    QTcpSocket* socket = m_socket.data();
    connect(socket, &QTcpSocket::bytesWritten, this, [this](qint64 bytes) { socketBytesWritten(bytes); });
    connect(socket, &QTcpSocket::readyRead, this, [this] { tryReadPacket(); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError code) {
        if (code == QAbstractSocket::RemoteHostClosedError) {
            socketEnded(nullptr);
            return;
        }
        QTcpSocket* s = m_socket.data();
        socketEnded(platform::makeError(IDCSocketErrorDomain, long(code), s ? s->errorString() : QString()));
    });
    connect(socket, &QTcpSocket::disconnected, this, [this] { socketEnded(nullptr); });
}

void IDCExchangeOperator::startExchangeTimer() { m_exchangeTimer.start(m_exchangeTimeout); }

platform::ErrorPtr IDCExchangeOperator::timeoutError() const
{
    return platform::makeError(IDCSocketErrorDomain, long(QAbstractSocket::SocketTimeoutError),
                               QStringLiteral("The IDC exchange timed out."));
}

bool IDCExchangeOperator::writePacket(IDCMessage& message)
{
    platform::ErrorPtr error;
    const QByteArray packet = IDCPacket::packetData(message, crypto(), &error);
    QTcpSocket* socket = m_socket.data();
    if (packet.isEmpty() || !socket) {
        VQ_LOG_ERROR(kTag) << className() << " cannot send " << QString::fromLatin1(message.classInfo().name) << ": "
                           << (error ? error->description : QStringLiteral("no connection"));
        stopWithError(error ? error
                            : platform::makeError(IDCSocketErrorDomain, long(QAbstractSocket::UnknownSocketError),
                                                  QStringLiteral("The connection is gone.")));
        return false;
    }
    m_bytesToWrite += packet.size();
    socket->write(packet);
    return true;
}

void IDCExchangeOperator::socketBytesWritten(qint64 bytes)
{
    if (m_bytesToWrite <= 0)
        return;
    m_bytesToWrite -= bytes;
    if (m_bytesToWrite <= 0) {
        const auto keepAlive = weak_from_this().lock();
        socketDidWritePacket();
    }
}

void IDCExchangeOperator::readPacket()
{
    // A packet that is already waiting is handed on at once, and its reader
    // may end there and be let go by its owner.
    const auto keepAlive = weak_from_this().lock();
    m_reading = true;
    m_bodyLength = -1;
    tryReadPacket();
    // A connection that closed before anyone listened says so no more.
    if (m_reading && m_socket && m_socket->state() != QAbstractSocket::ConnectedState)
        socketEnded(nullptr);
}

void IDCExchangeOperator::tryReadPacket()
{
    QTcpSocket* socket = m_socket.data();
    if (!m_reading || !socket)
        return;
    if (m_bodyLength < 0) {
        if (socket->bytesAvailable() < IDCPacket::HeaderLength)
            return;
        m_bodyLength = IDCPacket::bodyLength(socket->read(IDCPacket::HeaderLength));
    }
    if (socket->bytesAvailable() < m_bodyLength)
        return;
    // Exactly the announced bytes: whatever follows is not this packet's.
    const QByteArray body = socket->read(m_bodyLength);
    m_reading = false;
    const auto keepAlive = weak_from_this().lock();
    socketDidReadBody(body);
}

void IDCExchangeOperator::socketEnded(const platform::ErrorPtr& error)
{
    if (m_ended || state() == ZROperatorStateStopped)
        return;
    const auto keepAlive = weak_from_this().lock();
    // Bytes that arrived with the close still count.
    tryReadPacket();
    if (m_ended || state() == ZROperatorStateStopped || !m_socket)
        return;
    m_ended = true;
    QTcpSocket* socket = m_socket.data();
    VQ_LOG_INFO(kTag) << className() << " socketDidDisconnect: " << socket->peerAddress().toString() << ":"
                      << socket->peerPort() << " error: " << (error ? error->toString() : QStringLiteral("none"));
    socketDidDisconnect(error);
}

std::shared_ptr<IDCMessage> IDCExchangeOperator::messageWithBody(const QByteArray& body,
                                                                 platform::ErrorPtr* error) const
{
    auto message = IDCPacket::idcMessageWithData(body, crypto(), error);
    if (message)
        logMessage("IDC READ: ", *message);
    return message;
}

void IDCExchangeOperator::logMessage(const char* label, const IDCMessage& message) const
{
    if (message.shouldLogMessage())
        VQ_LOG_DEBUG(kTag) << label << message.description();
}

void IDCExchangeOperator::closeSocket(bool graceful)
{
    m_exchangeTimer.stop();
    m_reading = false;
    QTcpSocket* socket = m_socket.data();
    m_socket.clear();
    if (!socket)
        return;
    socket->disconnect(this);
    if (graceful)
        socket->disconnectFromHost();
    else
        socket->abort();
    socket->deleteLater();
}

void IDCExchangeOperator::exeStop()
{
    platform::RunLoop::cancelPerforms(this, kConnect);
    closeSocket(false);
}
