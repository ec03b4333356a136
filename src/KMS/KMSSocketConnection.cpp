#include "KMS/KMSSocketConnection.h"

#include "platform/QtLog.h"
#include "platform/HandOver.h"

#include <QHostAddress>
#include <QThread>

#include <sys/socket.h>

#include <cerrno>

const QString KMSSocketErrorDomain = QStringLiteral("KMSSocketErrorDomain");

namespace {
constexpr const char* kTag = "KMS";
constexpr long kBadHeaderCode = 1000;
} // namespace

KMSSocketConnection::KMSSocketConnection(Callbacks callbacks)
    : m_callbacks(std::move(callbacks))
{
}

KMSSocketConnection::~KMSSocketConnection()
{
    m_closed.store(true);
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        delete m_socket;
    }
}

void KMSSocketConnection::connectToHost(const QString& host, int port)
{
    m_socket = new QTcpSocket(this);
    connect(m_socket, &QTcpSocket::connected, this, &KMSSocketConnection::onConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &KMSSocketConnection::onReadyRead);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &KMSSocketConnection::onBytesWritten);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &KMSSocketConnection::onError);
    // Both ends only ever disconnect with an error report first; a quiet end
    // (no error) is one this side did not ask for either.
    connect(m_socket, &QTcpSocket::disconnected, this, [this] { end(nullptr); });
    m_socket->connectToHost(host, quint16(port));
}

void KMSSocketConnection::write(const QByteArray& bytes, quint64 tag)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending.push_back({bytes, tag});
    }
    // Written from a completion: the running pass takes it. Otherwise on a
    // later pass, so no completion ever runs inside the caller's write.
    if (QThread::currentThread() == thread() && m_flushing)
        return;
    if (!m_flushQueued.exchange(true))
        QMetaObject::invokeMethod(this, platform::handOver([this] {
            m_flushQueued.store(false);
            flushWrites();
        }), Qt::QueuedConnection);
}

void KMSSocketConnection::close()
{
    m_closed.store(true);
}

QString KMSSocketConnection::localHost() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_localHost;
}

void KMSSocketConnection::onConnected()
{
    if (!isOpen())
        return;
    m_socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kSocketBufferSize);
    m_socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kSocketBufferSize);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QHostAddress address = m_socket->localAddress();
        bool isV4 = false;
        const quint32 v4 = address.toIPv4Address(&isV4);
        m_localHost = isV4 ? QHostAddress(v4).toString() : address.toString();
    }
    m_reader.reset();
    m_callbacks.connected();
    flushWrites();
    onReadyRead();
}

void KMSSocketConnection::onReadyRead()
{
    // One exact read at a time: the header, then the body it announces.
    while (isOpen() && m_socket->state() == QAbstractSocket::ConnectedState && m_socket->bytesAvailable() > 0) {
        const qsizetype wanted = m_reader.bytesWanted();
        const QByteArray piece = m_socket->read(qMin<qint64>(wanted, m_socket->bytesAvailable()));
        if (piece.size() == wanted && m_callbacks.pauseBeforeRead)
            m_callbacks.pauseBeforeRead();
        switch (m_reader.take(piece)) {
        case KMSFrameReader::Result::NeedMore: break;
        case KMSFrameReader::Result::BadHeader:
            end(platform::makeError(KMSSocketErrorDomain, kBadHeaderCode,
                                    QStringLiteral("The phone sent a message length below its header's.")));
            return;
        case KMSFrameReader::Result::MessageComplete: {
            const KMSMessage::Ptr message = KMSMessage::kmsMessageWithData(m_reader.takeMessage());
            if (!message)
                break; // malformed: logged by the parser, dropped
            if (message->shouldLogMessage())
                VQ_LOG_DEBUG(kTag) << "KMS READ: " << message->description();
            m_callbacks.messageRead(message);
            break;
        }
        }
    }
}

void KMSSocketConnection::flushWrites()
{
    // Completions can queue the next write from inside this loop; the running
    // pass takes it, so a long run of chunks never nests.
    if (m_flushing)
        return;
    m_flushing = true;
    for (bool progressed = true; progressed && isOpen();) {
        progressed = false;
        if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
            break;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_taking.swap(m_pending);
        }
        bool buffered = false;
        for (const PendingWrite& write : m_taking) {
            m_queuedBytes += write.bytes.size();
            m_inFlight.push_back({m_queuedBytes, write.tag});
            buffered = writeOrBuffer(write.bytes) || buffered;
        }
        m_taking.clear();
        // A write is complete once the kernel holds its last byte, not a pass
        // of the event loop later.
        if (buffered)
            m_socket->flush();
        const qint64 handedToKernel = m_queuedBytes - m_socket->bytesToWrite();
        while (isOpen() && !m_inFlight.empty() && m_inFlight.front().endOffset <= handedToKernel) {
            const quint64 tag = m_inFlight.front().tag;
            m_inFlight.pop_front();
            m_callbacks.writeCompleted(tag);
            progressed = true;
        }
    }
    m_flushing = false;
}

bool KMSSocketConnection::writeOrBuffer(const QByteArray& bytes)
{
    // With nothing waiting in the socket's buffer, the bytes go straight to
    // the kernel: the buffer would only add a copy and switch the event
    // loop's write watch on and off again for every message.
    qsizetype sent = 0;
    if (m_socket->bytesToWrite() == 0) {
        const qintptr fd = m_socket->socketDescriptor();
        while (sent < bytes.size()) {
            const ssize_t n = ::send(int(fd), bytes.constData() + sent, size_t(bytes.size() - sent),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                sent += n;
            else if (n < 0 && errno == EINTR)
                continue;
            else
                break; // full (the buffer waits for room) or failed (its write reports the error)
        }
    }
    if (sent == bytes.size())
        return false;
    m_socket->write(bytes.constData() + sent, bytes.size() - sent);
    return true;
}

void KMSSocketConnection::onBytesWritten(qint64)
{
    flushWrites();
}

void KMSSocketConnection::onError(QAbstractSocket::SocketError error)
{
    end(platform::makeError(KMSSocketErrorDomain, long(error), m_socket->errorString()));
}

void KMSSocketConnection::end(const platform::ErrorPtr& error)
{
    if (m_closed.exchange(true))
        return;
    m_callbacks.ended(error);
}
