// The lock, the local server and the "reopen" request of a later start.
#include "app/SingleInstanceGuard.h"

#include "platform/QtLog.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

namespace {

const char* const kTag = "ZRProcesses";
const QByteArray kReopen = QByteArrayLiteral("reopen\n");
// The running instance may be between taking the lock and listening.
constexpr int kConnectAttempts = 20;
constexpr int kConnectWaitMs = 250;

} // namespace

SingleInstanceGuard::SingleInstanceGuard(QString folder, QObject* parent)
    : QObject(parent)
    , m_folder(std::move(folder))
{
    if (m_folder.isEmpty())
        m_folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

SingleInstanceGuard::~SingleInstanceGuard() = default;

QString SingleInstanceGuard::lockFilePath() const { return m_folder + QStringLiteral("/veloquin.lock"); }

QString SingleInstanceGuard::serverName() const { return m_folder + QStringLiteral("/veloquin.socket"); }

bool SingleInstanceGuard::claim()
{
    if (m_server)
        return true;
    QDir().mkpath(m_folder);
    auto lock = std::make_unique<QLockFile>(lockFilePath());
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        m_lock = std::move(lock);
        // A socket left by an instance that died is ours to replace.
        QLocalServer::removeServer(serverName());
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        if (!m_server->listen(serverName()))
            VQ_LOG_ERROR(kTag) << "later starts cannot reach this instance: " << m_server->errorString();
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstanceGuard::readRequest);
        return true;
    }

    VQ_LOG_INFO(kTag) << "another instance is running";
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        QLocalSocket socket;
        socket.connectToServer(serverName());
        if (socket.waitForConnected(kConnectWaitMs)) {
            socket.write(kReopen);
            socket.waitForBytesWritten(kConnectWaitMs);
            socket.disconnectFromServer();
            return false;
        }
        QThread::msleep(kConnectWaitMs / 5);
    }
    VQ_LOG_WARN(kTag) << "the running instance could not be reached";
    return false;
}

void SingleInstanceGuard::readRequest()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // A request is one short line; anything longer is not ours.
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kReopen.size())
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(kReopen.size() + 1);
            if (line == kReopen)
                emit reopenRequested();
            else
                VQ_LOG_WARN(kTag) << "unknown request dropped";
            socket->disconnectFromServer();
        });
    }
}
