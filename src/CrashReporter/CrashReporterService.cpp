// Serving the crash reporter's remote interface over its local socket.
#include "CrashReporter/CrashReporterService.h"

#include "platform/Log.h"

#include <QLocalSocket>

#include <cmath>
#include <limits>

namespace {
// Answers JSON request lines from local socket clients by calling the remote interface on the
// thread that runs the event loop. registerName claims the socket path, onNewConnection wires up
// each client, and each complete line goes through dispatch, whose answer is written back to the
// same socket. This limit bounds how much of an unfinished line is tolerated; a client exceeding
// it is disconnected.
constexpr qint64 kMaxRequestLine = 64 * 1024;
}

std::optional<QByteArray> CrashReporterWire::dispatch(const QByteArray& request, CrashReporterRemote& remote)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(request.trimmed(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QString call = o.value(QStringLiteral("call")).toString();
    const QJsonValue pid = o.value(QStringLiteral("pid"));
    const QJsonValue name = o.value(QStringLiteral("name"));
    const QJsonObject none{{QStringLiteral("result"), QJsonValue::Null}};
    const double pidValue = pid.toDouble();
    const bool pidOk = pid.isDouble() && pidValue >= double(std::numeric_limits<qint32>::min())
                       && pidValue <= double(std::numeric_limits<qint32>::max()) && pidValue == std::floor(pidValue);
    if (call == QLatin1String("addProcess") && name.isString() && pidOk) {
        remote.addProcess(name.toString(), qint32(pid.toInteger()));
        return line(none);
    }
    if (call == QLatin1String("removeProcess") && pidOk) {
        remote.removeProcess(qint32(pid.toInteger()));
        return line(none);
    }
    if (call == QLatin1String("scanMissedCrash")) {
        remote.scanMissedCrash();
        return line(none);
    }
    if (call == QLatin1String("findProcessByName") && name.isString()) {
        // A missing or non-boolean checkAlive counts as false; it does not make the request
        // malformed.
        const qint32 found = remote.findProcessByName(name.toString(), o.value(QStringLiteral("checkAlive")).toBool());
        return line({{QStringLiteral("result"), found}});
    }
    return std::nullopt;
}

CrashReporterService::CrashReporterService(CrashReporterRemote& remote, QObject* parent)
    : QObject(parent), m_remote(remote)
{
    // The access option takes effect when the socket is created, so it has to be set before
    // registerName calls listen.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &CrashReporterService::onNewConnection);
}

bool CrashReporterService::registerName(const QString& path)
{
    {
        QLocalSocket probe;
        probe.connectToServer(path);
        // Blocks for up to 500 ms. Only a failed connection allows the removal below, which would
        // otherwise take the socket file away from a running reporter.
        if (probe.waitForConnected(500)) {
            VQ_LOG_WARN("CrashReport") << "the name is taken by a running crash reporter";
            return false;
        }
    }
    QLocalServer::removeServer(path);
    if (!m_server.listen(path)) {
        VQ_LOG_ERROR("CrashReport") << "cannot listen: " << m_server.errorString().toStdString();
        return false;
    }
    return true;
}

void CrashReporterService::onNewConnection()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine()) {
                // A line cut at the limit has lost its boundary: what follows
                // it can no longer be told apart from a request of its own.
                const QByteArray request = socket->readLine(kMaxRequestLine + 1);
                if (!request.endsWith('\n')) {
                    VQ_LOG_WARN("CrashReport") << "request line too long, closing";
                    socket->abort();
                    return;
                }
                // A malformed request gets no answer line, but the connection stays open and later
                // lines are still served.
                if (const auto answer = CrashReporterWire::dispatch(request, m_remote))
                    socket->write(*answer);
                else
                    VQ_LOG_WARN("CrashReport") << "dropped a malformed request";
            }
            // Here no complete line is left, so the waiting bytes are the start of one. Exactly
            // 65536 bytes may still be completed by a newline; one more cannot fit the limit.
            if (socket->bytesAvailable() > kMaxRequestLine) {
                VQ_LOG_WARN("CrashReport") << "request line too long, closing";
                socket->abort();
            }
        });
    }
}
