#include "KMS/KMSSocketOperator.h"

#include "KMS/KMSSocketConnection.h"
#include "common/ZRSystemInfo.h"
#include "platform/HandOver.h"
#include "platform/QtLog.h"

#include <QThread>

namespace {
constexpr const char* kTag = "KMS";
} // namespace

KMSSocketOperator::KMSSocketOperator(const QString& hostName, int port)
    : m_hostName(hostName)
    , m_port(port)
{
}

KMSSocketOperator::~KMSSocketOperator()
{
    stop();
    dropConnection();
}

void KMSSocketOperator::exeStart()
{
    VQ_LOG_INFO(kTag) << className() << " start " << m_hostName << ":" << m_port;
    dropConnection();
    KMSSocketConnection::Callbacks callbacks;
    callbacks.connected = [this] { connectionDidConnect(); };
    callbacks.messageRead = [this](const KMSMessage::Ptr& message) { deliverMessage(message); };
    callbacks.writeCompleted = [this](quint64 tag) { deliverWriteCompletion(tag); };
    callbacks.ended = [this](const platform::ErrorPtr& error) {
        VQ_LOG_INFO(kTag) << className() << " disconnected " << m_hostName << ":" << m_port;
        connectionDidEnd(error);
    };
    callbacks.pauseBeforeRead = [this] { pauseBeforeRead(); };
    auto* connection = new KMSSocketConnection(std::move(callbacks));

    const QString threadName = socketThreadName();
    if (!threadName.isEmpty()) {
        m_thread = new platform::WorkerThread;
        m_thread->setObjectName(threadName);
        connection->moveToThread(m_thread);
        m_thread->start();
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connection = connection;
    }
    const QString host = m_hostName;
    const int port = m_port;
    QMetaObject::invokeMethod(connection,
                              platform::handOver([connection, host, port] { connection->connectToHost(host, port); }),
                              m_thread ? Qt::QueuedConnection : Qt::DirectConnection);
}

void KMSSocketOperator::exeStop()
{
    VQ_LOG_INFO(kTag) << className() << " stop " << m_hostName << ":" << m_port;
    dropConnection();
}

void KMSSocketOperator::dropConnection()
{
    KMSSocketConnection* connection = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::swap(connection, m_connection);
    }
    if (!connection)
        return;
    connection->close();
    if (!m_thread) {
        // Possibly inside one of its own signals: deleted on a later pass.
        connection->deleteLater();
        return;
    }
    // The socket ends on its own thread, then the thread ends; nothing of it runs afterwards.
    QMetaObject::invokeMethod(connection, platform::handOver([connection] {
        delete connection;
        QThread::currentThread()->quit();
    }), Qt::QueuedConnection);
    m_thread->join();
    delete m_thread;
    m_thread = nullptr;
}

bool KMSSocketOperator::postMessage(const KMSMessage::Ptr& message, quint64 tag)
{
    KMSSocketConnection* connection = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        connection = m_connection;
    }
    if (state() != ZROperatorStateStarted || !connection) {
        VQ_LOG_INFO(kTag) << className() << " is not operating (" << m_hostName << ":" << m_port
                          << "): dropped a message of type " << int(message->messageType());
        return false;
    }
    const QByteArray bytes = message->data();
    if (message->shouldLogMessage())
        VQ_LOG_DEBUG(kTag) << "KMS WRITE: " << message->description();
    // Written outside the lock: a write that fails at once ends the connection, which drops it.
    // The connection is deleted only on its own thread after being dropped on the main thread,
    // so it outlives this call on either thread.
    connection->write(bytes, tag);
    return true;
}

QString KMSSocketOperator::localHost() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connection ? m_connection->localHost() : QString();
}

QString KMSSocketOperator::localMacAddress() const
{
    const QString host = localHost();
    if (host.isEmpty())
        return {};
    return ZRSystemInfo::macAddressWithIpAddress(host, QStringLiteral(":")).value_or(QString());
}
