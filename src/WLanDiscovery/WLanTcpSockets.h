// The two TCP ends of discovery: the listener for the phones' connect requests
// and the client that carries the computer's own request. Both live on the main
// thread and tell their delegate the address the peer really has.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>

class QTcpServer;
class QTcpSocket;
class WLanTcpReceiver;
class WLanTcpSender;

class WLanTcpReceiverDelegate {
public:
    virtual ~WLanTcpReceiverDelegate() = default;
    // peerAddress: the connection's remote IPv4 address as text.
    virtual void wLanTcpReceiverDidReceiveMessage(WLanTcpReceiver* receiver, const QString& message,
                                                  const QString& peerAddress) = 0;
};

class WLanTcpReceiver : public QObject {
    Q_OBJECT
public:
    explicit WLanTcpReceiver(std::chrono::milliseconds readTimeout, QObject* parent = nullptr);
    ~WLanTcpReceiver() override;

    void setDelegate(WLanTcpReceiverDelegate* delegate) { m_delegate = delegate; }

    // Listens on the port (0 lets the system choose); false, logged, when it cannot.
    bool startWLanTcpReceiverWithPort(int port, const QHostAddress& address = QHostAddress(QHostAddress::AnyIPv4));
    // Disconnects every accepted connection, then closes the listener.
    void stopWLanTcpReceiver();
    quint16 localPort() const;

private:
    void acceptPending();

    QTcpServer* m_server = nullptr;
    QList<QPointer<QTcpSocket>> m_connections;
    WLanTcpReceiverDelegate* m_delegate = nullptr;
    std::chrono::milliseconds m_readTimeout;
};

class WLanTcpSenderDelegate {
public:
    virtual ~WLanTcpSenderDelegate() = default;
    virtual void wLanTcpSenderDidReceiveMessage(WLanTcpSender* sender, const QString& message,
                                                const QString& peerAddress) = 0;
    virtual void wLanTcpSenderDidFinish(WLanTcpSender* sender) {}
};

class WLanTcpSender : public QObject {
    Q_OBJECT
public:
    explicit WLanTcpSender(std::chrono::milliseconds readTimeout, QObject* parent = nullptr);
    ~WLanTcpSender() override;

    void setDelegate(WLanTcpSenderDelegate* delegate) { m_delegate = delegate; }

    // Connects, then waits for one answer while it writes the text. False only
    // when the host is no IP address or the port is out of range; a failed
    // connection is logged when it fails.
    bool startWLanTcpSenderToHostOnPortWithMsg(const QString& host, int port, const QString& message);
    void stopWLanTcpSender();

private:
    QTcpSocket* m_socket = nullptr;
    WLanTcpSenderDelegate* m_delegate = nullptr;
    std::chrono::milliseconds m_readTimeout;
};

namespace WLanDiscovery {
// An address as IPv4 text, IPv4-mapped IPv6 included; others as they print.
QString ipv4Text(const QHostAddress& address);
} // namespace WLanDiscovery
