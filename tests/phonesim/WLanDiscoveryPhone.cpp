// OpenSSL EVP for AES-128-CBC; Qt sockets on the test's main thread.
#include "WLanDiscoveryPhone.h"

#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <openssl/evp.h>

#include <memory>

namespace phonesim {

namespace {

const QString kMarker = QStringLiteral("COM.NRV.ANDROID.VELOQUIN");
const QString kSeparator = QStringLiteral("/&%");

// Serves both directions. It gives nothing when the key is not exactly 16 bytes or when OpenSSL
// refuses the input, which on decryption includes a length that is not whole blocks and padding
// that does not check out.
std::optional<QByteArray> aes128Cbc(bool encrypting, const QByteArray& key, const QByteArray& input)
{
    if (key.size() != 16)
        return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    const unsigned char iv[16] = {};
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.constData());
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, keyBytes, iv, encrypting ? 1 : 0) != 1)
        return std::nullopt;
    // Padding adds 1 to 16 bytes, so one extra block is always room enough.
    QByteArray out(input.size() + 16, '\0');
    int written = 0, last = 0;
    auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_CipherUpdate(ctx.get(), outBytes, &written, reinterpret_cast<const unsigned char*>(input.constData()),
                         int(input.size())) != 1
        || EVP_CipherFinal_ex(ctx.get(), outBytes + written, &last) != 1)
        return std::nullopt;
    // Cuts the buffer to what was really written: 20 bytes of plain text give 16 from the update
    // and 16 from the final step, so 32 of the 36 bytes stay.
    out.resize(written + last);
    return out;
}

} // namespace

WLanDiscoveryPhone::WLanDiscoveryPhone(const QString& sharedText, QObject* parent)
    : QObject(parent), m_key(deriveKey(sharedText))
{
}

WLanDiscoveryPhone::~WLanDiscoveryPhone() = default;

// Encrypts the text under its own first 16 bytes and takes the first 16 Base64 characters, as
// characters, for the key. Those encode 12 bytes of the first cipher block, so only the text's
// first 16 characters shape the key. A text shorter than 16 gives an empty key, with which encrypt
// returns nothing and decrypt fails.
QByteArray WLanDiscoveryPhone::deriveKey(const QString& sharedText)
{
    const QByteArray text = sharedText.toLatin1();
    const std::optional<QByteArray> sealed = aes128Cbc(true, text.left(16), text);
    return sealed ? sealed->toBase64().left(16) : QByteArray();
}

// A failure comes back as an empty array, which no successful call yields, since padding makes
// even empty input a full block.
QByteArray WLanDiscoveryPhone::encrypt(const QByteArray& key, const QByteArray& plain)
{
    return aes128Cbc(true, key, plain).value_or(QByteArray());
}

std::optional<QByteArray> WLanDiscoveryPhone::decrypt(const QByteArray& key, const QByteArray& cipher)
{
    return aes128Cbc(false, key, cipher);
}

// The join puts separators between the fields and the last one is added by hand, so splitting the
// text again gives ten parts, the tenth empty.
QByteArray WLanDiscoveryPhone::text(const QString& event, const Identity& identity, const QString& portField)
{
    const QStringList fields = {kMarker,     event,        identity.mac,       identity.name, identity.ip,
                                portField,   QStringLiteral("2"), QStringLiteral("1"), identity.deviceType};
    return (fields.join(kSeparator) + kSeparator).toUtf8();
}

// Has to succeed before announce or sendDatagram is called, as the sending socket is made here. If
// any of the three cannot take its port, it returns before a handler is connected.
bool WLanDiscoveryPhone::start(const QHostAddress& broadcastAddress, const QHostAddress& requestAddress,
                               quint16 broadcastPort, quint16 requestPort)
{
    m_broadcastSocket = new QUdpSocket(this);
    m_sendSocket = new QUdpSocket(this);
    m_requestServer = new QTcpServer(this);
    if (!m_broadcastSocket->bind(broadcastAddress, broadcastPort) || !m_sendSocket->bind(QHostAddress::LocalHost, 0)
        || !m_requestServer->listen(requestAddress, requestPort))
        return false;

    connect(m_broadcastSocket, &QUdpSocket::readyRead, this, [this] {
        // One signal may stand for several datagrams, so the queue is drained each time.
        while (m_broadcastSocket->hasPendingDatagrams()) {
            const std::optional<QByteArray> plain = decrypt(m_key, m_broadcastSocket->receiveDatagram().data());
            // A datagram that does not decrypt still takes its place in the list, so the count and
            // order match what arrived.
            broadcasts.append(plain ? std::optional<QStringList>(QString::fromUtf8(*plain).split(kSeparator))
                                    : std::nullopt);
        }
    });
    connect(m_requestServer, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_requestServer->nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // The request is kept but not parsed: the reply depends only on answer and
                // answerIdentity as they stand when the bytes arrive, so a test sets them
                // beforehand.
                requests.append(QString::fromUtf8(socket->readAll()));
                const QString event = answer == Answer::Ok ? QStringLiteral("VELOQUIN_CONN_RESP_OK")
                                                           : QStringLiteral("VELOQUIN_CONN_RESP_FAIL");
                socket->write(text(event, answerIdentity, QStringLiteral("50009")));
                // Qt sends the pending reply before it closes the connection.
                socket->disconnectFromHost();
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    return true;
}

// With port 0 passed to start, this is how a caller learns the port the system chose; before start
// it is 0.
quint16 WLanDiscoveryPhone::broadcastPort() const
{
    return m_broadcastSocket ? m_broadcastSocket->localPort() : 0;
}

quint16 WLanDiscoveryPhone::requestPort() const
{
    return m_requestServer ? m_requestServer->serverPort() : 0;
}

void WLanDiscoveryPhone::announce(const QString& event, const Identity& identity, quint16 computerPort) const
{
    sendDatagram(encrypt(m_key, text(event, identity, QStringLiteral("50008"))), computerPort);
}

// Sends the bytes as they are, so a caller can also send a datagram that does not decrypt.
void WLanDiscoveryPhone::sendDatagram(const QByteArray& datagram, quint16 computerPort) const
{
    m_sendSocket->writeDatagram(datagram, QHostAddress::LocalHost, computerPort);
}

void WLanDiscoveryPhone::requestConnection(quint16 computerPort, const Identity& bodyIdentity)
{
    auto* socket = new QTcpSocket(this);
    const QByteArray request = text(QStringLiteral("VELOQUIN_CONN_REQ"), bodyIdentity, QStringLiteral("50010")) + "\r\n";
    // The connection completes after this function has returned, so the request is captured by
    // value.
    connect(socket, &QTcpSocket::connected, socket, [socket, request] { socket->write(request); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->connectToHost(QHostAddress::LocalHost, computerPort);
}

} // namespace phonesim
