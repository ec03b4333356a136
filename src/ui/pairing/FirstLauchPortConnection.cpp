// The call-back listener.
#include "ui/pairing/FirstLauchPortConnection.h"

#include "platform/QtLog.h"
#include "platform/UserDefaults.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace {
// Listens on a TCP port and treats an incoming connection as a signal, passing the caller's
// address to the callback. startBroadcast creates the server and makes it listen; newConnection
// then leads to acceptPending.
const char* const kTag = "FirstLauchPortConnection";
}

FirstLauchPortConnection::FirstLauchPortConnection(QObject* parent)
    : QObject(parent)
{
}

FirstLauchPortConnection::~FirstLauchPortConnection() = default;

void FirstLauchPortConnection::startBroadcast()
{
    if (!m_server) {
        m_server = new QTcpServer(this);
        connect(m_server, &QTcpServer::newConnection, this, &FirstLauchPortConnection::acceptPending);
    }
    // After a failed listen the server exists but is not listening, so a later call tries again
    // with the same object.
    if (m_server->isListening()) {
        VQ_LOG_INFO(kTag) << "already listening on port " << m_server->serverPort();
        return;
    }
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    const QString key = QString::fromLatin1(kPortKey);
    // A stored 0 differs from no setting: the system then picks the port, and port() reports the
    // one picked.
    const quint16 port = defaults.hasStoredValue(key) ? quint16(defaults.integerForKey(key)) : kDefaultPort;
    if (!m_server->listen(QHostAddress::AnyIPv4, port))
        VQ_LOG_ERROR(kTag) << "cannot listen on port " << port << ": " << m_server->errorString();
}

bool FirstLauchPortConnection::isListening() const { return m_server && m_server->isListening(); }

quint16 FirstLauchPortConnection::port() const { return m_server ? m_server->serverPort() : 0; }

void FirstLauchPortConnection::acceptPending()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        bool ipv4 = false;
        const quint32 address = socket->peerAddress().toIPv4Address(&ipv4);
        // Counted before the address check, so dropped non-IPv4 calls are included.
        ++m_callbackCount;
        // Nothing is read or written: the call itself is the message.
        socket->abort();
        // The server owns its sockets, which would otherwise pile up until it is destroyed.
        socket->deleteLater();
        if (!ipv4) {
            VQ_LOG_WARN(kTag) << "call-back from a non-IPv4 peer dropped";
            continue;
        }
        const QString ip = QHostAddress(address).toString();
        VQ_LOG_INFO(kTag) << "call-back from " << ip;
        if (m_callback)
            m_callback(ip);
    }
}
