// The two UDP sockets of discovery: the receiver of the phones' announcements
// and the sender of the computer's own. Both live on the main thread.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

class QUdpSocket;
class WLanUdpReceiver;

class WLanUdpReceiverDelegate {
public:
    virtual ~WLanUdpReceiverDelegate() = default;
    virtual void wLanUdpReceiverDidReceiveMessageData(WLanUdpReceiver* receiver, const QByteArray& data) = 0;
};

class WLanUdpReceiver : public QObject {
    Q_OBJECT
public:
    explicit WLanUdpReceiver(QObject* parent = nullptr);
    ~WLanUdpReceiver() override;

    void setDelegate(WLanUdpReceiverDelegate* delegate) { m_delegate = delegate; }

    // Binds the port (0 lets the system choose) on the address; false, logged,
    // when the port is out of range or the bind fails.
    bool startWLanUdpReceiverWithPort(int port, const QHostAddress& address = QHostAddress(QHostAddress::AnyIPv4));
    void stopWLanUdpReceiver();
    quint16 localPort() const;

private:
    void readPending();

    QUdpSocket* m_socket = nullptr;
    WLanUdpReceiverDelegate* m_delegate = nullptr;
};

class WLanUdpSender : public QObject {
    Q_OBJECT
public:
    // targetPort: where every datagram goes on the destination host.
    explicit WLanUdpSender(int targetPort, QObject* parent = nullptr);
    ~WLanUdpSender() override;

    // Binds the port with broadcasts allowed; what arrives on it is discarded.
    bool startWLanUdpSenderWithPort(int port, const QHostAddress& address = QHostAddress(QHostAddress::AnyIPv4));
    void stopWLanUdpSender();
    quint16 localPort() const;

    void sendUdpMsgDataToHost(const QByteArray& data, const QString& host);

private:
    QUdpSocket* m_socket = nullptr;
    int m_targetPort;
};
