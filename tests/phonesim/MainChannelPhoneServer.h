// The simulated phone's main-channel server on a loopback port: its own
// framing (u32 big-endian length, u32 big-endian sequence id), AES once
// authenticated, and a MainChannelPhoneSession per connection.
#pragma once

#include <QHostAddress>

#include "MainChannelPhoneSession.h"

#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <vector>

namespace phonesim {

class MainChannelPhoneServer : public QObject {
    Q_OBJECT
public:
    explicit MainChannelPhoneServer(MainChannelPhoneOptions options, QObject* parent = nullptr);
    ~MainChannelPhoneServer() override;

    // Listens on 127.0.0.1 only; port 0 picks a free one.
    bool listen(quint16 port = 0, const QHostAddress& address = QHostAddress(QHostAddress::LocalHost));
    quint16 port() const { return m_server.serverPort(); }

    // Once the pass key is shown, the phone's user answers after this many
    // milliseconds; below 0 only confirmOnPhone() answers.
    void setPhoneConfirmDelayMs(int ms) { m_confirmDelayMs = ms; }
    void confirmOnPhone();

    // Sends an envelope, enciphered once the session is authenticated (the
    // keep-alive excepted, which always travels in the clear).
    void sendEnvelope(const QVariantMap& envelope);
    // The frame sendEnvelope would send, taking the next sequence id.
    QByteArray encodedFrame(const QVariantMap& envelope);
    // Sends a frame with the payload exactly as given.
    void sendFrame(const QByteArray& payload);
    // Writes bytes as they are, for frames split or run together.
    void sendBytes(const QByteArray& bytes);
    void disconnectClient();

    bool hasClient() const { return bool(m_client); }
    // Bytes written and not yet taken by the computer's side.
    qint64 unsentBytes() const { return m_client ? m_client->bytesToWrite() : 0; }
    // The session of the current or last connection; null before the first.
    MainChannelPhoneSession* session() const { return m_session.get(); }
    // Sequence ids of the frames received on the current or last connection.
    const std::vector<quint32>& receivedSequenceIds() const { return m_receivedSequenceIds; }
    // Received payloads that were enciphered, counted per connection.
    int encipheredPayloads() const { return m_encipheredPayloads; }

signals:
    void clientConnected();
    void clientDisconnected();
    void envelopeReceived(const QVariantMap& envelope);
    void passKeyShown(const QString& passKey);
    void authenticated();

private:
    void onNewConnection();
    void onReadyRead();
    void handlePayload(const QByteArray& payload);
    void sendAll(const std::vector<QVariantMap>& envelopes);

    MainChannelPhoneOptions m_options;
    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
    std::unique_ptr<MainChannelPhoneSession> m_session;
    QByteArray m_buffer;
    quint32 m_nextSequenceId = 1;
    std::vector<quint32> m_receivedSequenceIds;
    int m_encipheredPayloads = 0;
    int m_confirmDelayMs = 0;
    bool m_passKeyAnnounced = false;
    bool m_authenticatedAnnounced = false;
};

} // namespace phonesim
