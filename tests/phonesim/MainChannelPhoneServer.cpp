// Framing and transport of the simulated phone's main channel.
#include "MainChannelPhoneServer.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QtEndian>

namespace phonesim {

namespace {
// Carries a phone session over TCP. Received bytes gather in m_buffer, are cut into frames of an
// 8-byte header and a payload, parsed as JSON (after deciphering if need be) and handed to the
// session, whose answers go back through sendAll. One client is served at a time, and the session,
// buffer and counters start afresh with each accepted connection. Outgoing AES starts with
// m_authenticatedAnnounced, not with the session's own state.
constexpr quint32 kMaxPayload = 16u * 1024u * 1024u;
}

MainChannelPhoneServer::MainChannelPhoneServer(MainChannelPhoneOptions options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    connect(&m_server, &QTcpServer::newConnection, this, &MainChannelPhoneServer::onNewConnection);
}

MainChannelPhoneServer::~MainChannelPhoneServer() { disconnectClient(); }

bool MainChannelPhoneServer::listen(quint16 port, const QHostAddress& address) { return m_server.listen(address, port); }

void MainChannelPhoneServer::onNewConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        if (m_client) { // one computer at a time
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_client = socket;
        // The previous session stays readable after its client has gone and is replaced only here.
        // The options are copied, so a setting changed on one session does not reach the next.
        m_session = std::make_unique<MainChannelPhoneSession>(m_options);
        m_buffer.clear();
        m_nextSequenceId = 1;
        m_receivedSequenceIds.clear();
        m_encipheredPayloads = 0;
        m_passKeyAnnounced = false;
        m_authenticatedAnnounced = false;
        connect(socket, &QTcpSocket::readyRead, this, &MainChannelPhoneServer::onReadyRead);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            socket->deleteLater();
            if (m_client == socket)
                m_client = nullptr;
            emit clientDisconnected();
        });
        emit clientConnected();
    }
}

void MainChannelPhoneServer::onReadyRead()
{
    if (!m_client)
        return;
    m_buffer.append(m_client->readAll());
    // One read may hold half a frame or several. The length leaves out the header, so a length of
    // 5 needs 13 bytes, and a shorter buffer waits for the next readyRead. m_client is tested on
    // each turn because handling a payload can end the connection.
    while (m_client && m_buffer.size() >= 8) {
        const quint32 length = qFromBigEndian<quint32>(m_buffer.constData());
        if (length > kMaxPayload) {
            disconnectClient();
            return;
        }
        if (m_buffer.size() < 8 + qsizetype(length))
            return;
        m_receivedSequenceIds.push_back(qFromBigEndian<quint32>(m_buffer.constData() + 4));
        const QByteArray payload = m_buffer.mid(8, length);
        m_buffer.remove(0, 8 + qsizetype(length));
        handlePayload(payload);
    }
}

void MainChannelPhoneServer::handlePayload(const QByteArray& payload)
{
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    // Clear JSON is taken even after authentication. Anything else is dropped before
    // authentication and counted as enciphered after it, even when deciphering then fails.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        if (!m_session->isAuthenticated())
            return;
        ++m_encipheredPayloads;
        document = QJsonDocument::fromJson(m_session->crypto().decrypt(m_session->sessionKey(), payload), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return;
    }
    const QVariantMap envelope = document.object().toVariantMap();
    emit envelopeReceived(envelope);
    sendAll(m_session->handleEnvelope(envelope));
    // The answers are written first, so the SEQ2 answer precedes the pass key signal. A delay of 0
    // still goes through the event loop.
    if (!m_passKeyAnnounced && !m_session->passKey().isEmpty()) {
        m_passKeyAnnounced = true;
        emit passKeyShown(m_session->passKey());
        if (m_confirmDelayMs >= 0)
            QTimer::singleShot(m_confirmDelayMs, this, &MainChannelPhoneServer::confirmOnPhone);
    }
}

void MainChannelPhoneServer::confirmOnPhone()
{
    if (m_session && m_client)
        sendAll(m_session->confirmOnPhone());
}

void MainChannelPhoneServer::sendAll(const std::vector<QVariantMap>& envelopes)
{
    for (const QVariantMap& envelope : envelopes)
        sendEnvelope(envelope);
    // The session is already authenticated when its SEQ3 answer passes through the loop above, but
    // the flag is still false, which keeps that answer in the clear. Setting the flag before the
    // signal means an envelope sent from a slot is enciphered.
    if (m_session && m_session->isAuthenticated() && !m_authenticatedAnnounced) {
        m_authenticatedAnnounced = true;
        emit authenticated();
    }
}

void MainChannelPhoneServer::sendEnvelope(const QVariantMap& envelope) { sendBytes(encodedFrame(envelope)); }

QByteArray MainChannelPhoneServer::encodedFrame(const QVariantMap& envelope)
{
    // The SEQ3 answer itself goes out in the clear, and so does every keep-alive.
    const bool keepAlive = envelope.value(QStringLiteral("MSG")) == QVariant(QStringLiteral("CheckConnect"));
    const bool encipher = m_session && m_session->isAuthenticated() && m_authenticatedAnnounced && !keepAlive;
    QByteArray payload = QJsonDocument(QJsonObject::fromVariantMap(envelope)).toJson(QJsonDocument::Compact);
    if (encipher)
        payload = m_session->crypto().encrypt(m_session->sessionKey(), payload);
    QByteArray frame(8, '\0');
    // The length counts the bytes after enciphering: 100 bytes of JSON are padded to 112, which
    // makes a frame of 120. Each call uses up a sequence id, even if the frame is never sent.
    qToBigEndian<quint32>(quint32(payload.size()), frame.data());
    qToBigEndian<quint32>(m_nextSequenceId++, frame.data() + 4);
    return frame + payload;
}

void MainChannelPhoneServer::sendFrame(const QByteArray& payload)
{
    QByteArray frame(8, '\0');
    qToBigEndian<quint32>(quint32(payload.size()), frame.data());
    qToBigEndian<quint32>(m_nextSequenceId++, frame.data() + 4);
    sendBytes(frame + payload);
}

void MainChannelPhoneServer::sendBytes(const QByteArray& bytes)
{
    if (!m_client)
        return;
    m_client->write(bytes);
    m_client->flush();
}

void MainChannelPhoneServer::disconnectClient()
{
    if (m_client)
        m_client->disconnectFromHost();
}

} // namespace phonesim
