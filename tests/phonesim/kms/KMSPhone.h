// The simulated phone's sharing side on 127.0.0.1: the main and file TCP
// endpoints and the mouse datagram endpoint. Over Wi-Fi it runs the key
// exchange in the server role and opens every protected record; over USB it
// answers the confirmation. It records every message after opening it and
// sends whatever a test scripts, including malformed input. Its endpoints are
// its children, so it moves to another thread whole.
#pragma once

#include "KMSPhoneFraming.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <deque>
#include <memory>
#include <vector>

class SecurityHandler;

namespace phonesim::kms {

struct KMSPhoneOptions {
    bool wifi = true;
    // The six characters the computer derives from its MAC address text.
    QString password;
    // Wi-Fi: answer the computer's hello and ack; USB: answer its confirmation.
    bool answerHandshake = true;
    // False: file data (type 41 on the file connection) is handed on but not
    // kept in received(), so a long upload does not hold the whole file.
    bool keepFileData = true;
};

enum class Channel { Main, File, Udp };

struct ReceivedMessage {
    Channel channel;
    quint8 type;
    QByteArray payload;
    bool wasProtected; // arrived inside a type-91 record
};

class KMSPhone : public QObject {
    Q_OBJECT
public:
    explicit KMSPhone(KMSPhoneOptions options, QObject* parent = nullptr);
    ~KMSPhone() override;

    // Listens on 127.0.0.1; ports 0 pick free ones.
    bool listen(quint16 mainPort = 0, quint16 filePort = 0);
    // Listens on the address, with the datagram endpoint on udpPort too.
    bool listen(const QHostAddress& address, quint16 mainPort, quint16 filePort, quint16 udpPort);
    quint16 mainPort() const { return m_mainServer.serverPort(); }
    quint16 filePort() const { return m_fileServer.serverPort(); }
    quint16 udpPort() const { return m_udp.localPort(); }

    bool hasClient(Channel channel) const;
    // Bytes written to the connection that have not yet left for the computer;
    // -1 without a connection.
    qint64 bytesWaiting(Channel channel) const;
    bool isKeyExchanged() const;

    // One message; protected in a type-91 record when asked (Wi-Fi, after the exchange).
    void send(Channel channel, quint8 type, const QByteArray& payload = {}, bool protect = false);
    // Bytes exactly as given, in one write or one byte per write.
    void sendBytes(Channel channel, const QByteArray& bytes);
    void sendBytesOneByOne(Channel channel, const QByteArray& bytes);
    // A whole data-common sequence on the main connection: start, segments of 512, end.
    void sendDataCommon(bool request, quint32 requestId, const QByteArray& body, bool protectSegments);
    void disconnectClients();
    // While held, the phone takes no more messages from the connection: what
    // the computer writes waits in the buffers between, and once they are
    // full its writes stop completing. Releasing takes what waited, in order.
    void holdReading(Channel channel, bool hold);

    const std::vector<ReceivedMessage>& received() const { return m_received; }
    void setKeepFileData(bool keep) { m_options.keepFileData = keep; }
    std::vector<ReceivedMessage> received(quint8 type) const;
    // Whole data-common bodies the computer sent, in order, as parsed JSON.
    QList<QJsonObject> dataCommonBodies(bool request) const;
    void clearReceived();

signals:
    void messageReceived(const phonesim::kms::ReceivedMessage& message);
    // A message opened and about to be taken, before anything answers it:
    // a direct connection that waits here makes the phone late with it.
    void messageArriving(phonesim::kms::Channel channel, quint8 type);

private:
    void onNewConnection(Channel channel);
    void onReadyRead(Channel channel);
    void onDatagrams();
    void handleFrame(Channel channel, const Frame& frame, bool wasProtected);
    void handleKeyExchange(const QByteArray& packet);
    QTcpSocket* socket(Channel channel) const;

    KMSPhoneOptions m_options;
    QTcpServer m_mainServer;
    QTcpServer m_fileServer;
    QUdpSocket m_udp;
    QPointer<QTcpSocket> m_mainClient;
    QPointer<QTcpSocket> m_fileClient;
    FrameSplitter m_mainSplitter;
    FrameSplitter m_fileSplitter;
    // Per connection (main, file): frames read and not yet taken, and the hold.
    std::deque<Frame> m_waiting[2];
    bool m_held[2] = {false, false};
    std::unique_ptr<SecurityHandler> m_security;
    std::vector<ReceivedMessage> m_received;
};

} // namespace phonesim::kms
