// The simulated phone's side of the IDC channel on loopback: the connect
// request server, the IDC server (one packet per connection, requests
// answered in kind) and a sender to the computer's IDC port. Each can be told
// to misbehave.
#pragma once

#include "IDCPhoneCodec.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTcpServer>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QTcpSocket;

namespace phonesim {

enum class IDCPhoneBehaviour {
    Answer, // a well-formed packet
    Silent, // accepts or connects, then never writes nor closes
    CloseEarly, // closes at once
    Garbage, // a body that is no IDC message
    PlainText, // the text in the clear, even once authenticated
    WrongLength, // announces more bytes than it sends, then closes
    TrailingBytes, // a well-formed packet followed by bytes of no packet
};

struct IDCPhoneReceived {
    int connection = 0; // accept order on its server, from 0
    std::chrono::steady_clock::time_point acceptedAt;
    std::chrono::steady_clock::time_point receivedAt;
    IDCPhoneMessage message;
    bool wasEnciphered = false;
};

class IDCPhone : public QObject {
    Q_OBJECT
public:
    explicit IDCPhone(const QString& ivText, QObject* parent = nullptr);
    ~IDCPhone() override;

    // Both servers on 127.0.0.1, free ports.
    bool listen();
    // The connect request server on a given port of a given address (the
    // phone's fixed one), the IDC server on a free port beside it.
    bool listen(const QHostAddress& address, quint16 connectRequestPort);
    quint16 connectRequestPort() const { return m_connectServer.serverPort(); }
    quint16 serverPort() const { return m_idcServer.serverPort(); }

    IDCPhoneCodec& codec() { return m_codec; }
    // How both servers answer from now on.
    void setBehaviour(IDCPhoneBehaviour behaviour) { m_behaviour = behaviour; }
    // Values of the connect answer.
    void setResolution(const QString& resolution) { m_resolution = resolution; }
    void setMacAddress(const QString& mac) { m_macAddress = mac; }
    // The port the connect answer names for the IDC server, when the phone's
    // own port differs from where the server listens here (a phone on a
    // cable, whose link leads that port to the server); 0: the server's.
    void setAnnouncedServerPort(quint16 port) { m_announcedServerPort = port; }
    // Where a computer's port is dialled on the computer's address: the
    // port itself by default; a phone on a cable dials its link's forward
    // of the port instead (0 while there is none).
    void setComputerRoute(std::function<quint16(quint16 computerPort)> route) { m_computerRoute = std::move(route); }
    // While held, connect requests are read but their answers wait for the release.
    void holdConnectAnswers(bool hold) { m_holdConnectAnswers = hold; }
    void releaseConnectAnswers();

    const std::vector<IDCPhoneReceived>& connectRequests() const { return m_connectRequests; }
    const std::vector<IDCPhoneReceived>& received() const { return m_received; }
    int acceptedConnections() const { return m_acceptedConnections; }
    // Packets that arrived but could not be read.
    int unreadablePackets() const { return m_unreadablePackets; }
    // The computer's IDC port from the last connect request; 0 before one.
    quint16 computerServerPort() const;
    QHostAddress computerAddress() const { return m_computerAddress; }

    // Sends one text to the computer on a connection of its own (port 0: the
    // port of the last connect request).
    void send(const QByteArray& text, IDCPhoneBehaviour how = IDCPhoneBehaviour::Answer, quint16 port = 0);
    // Sends a packet made of exactly these bytes, on the connection answered
    // (gone once it closed).
    QTcpSocket* sendRaw(const QByteArray& bytes, quint16 port = 0);

signals:
    void messageReceived();

private:
    struct Connection;
    void accept(QTcpServer* server, bool isConnectServer);
    void readPacket(Connection* connection);
    void answer(Connection* connection, const IDCPhoneMessage& request);
    QByteArray packetFor(const QByteArray& text, IDCPhoneBehaviour how) const;
    QTcpSocket* openToComputer(quint16 port);

    IDCPhoneCodec m_codec;
    QTcpServer m_connectServer;
    QTcpServer m_idcServer;
    IDCPhoneBehaviour m_behaviour = IDCPhoneBehaviour::Answer;
    QString m_resolution = QStringLiteral("1080x2220");
    QString m_macAddress = QStringLiteral("02:00:00:00:00:01");
    quint16 m_announcedServerPort = 0;
    std::function<quint16(quint16)> m_computerRoute;
    // Where the last connect request came from: the computer's messages go there.
    QHostAddress m_computerAddress = QHostAddress(QHostAddress::LocalHost);
    std::vector<IDCPhoneReceived> m_connectRequests;
    std::vector<IDCPhoneReceived> m_received;
    int m_acceptedConnections = 0;
    int m_acceptedConnectRequests = 0;
    int m_unreadablePackets = 0;
    bool m_holdConnectAnswers = false;
    struct HeldAnswer {
        std::shared_ptr<Connection> connection;
        QPointer<QTcpSocket> socket;
        IDCPhoneMessage request;
    };
    std::vector<HeldAnswer> m_heldConnectAnswers;
};

} // namespace phonesim
