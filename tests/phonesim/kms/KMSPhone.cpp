/*
 * Turns the bytes of one main client, one file client and the datagram socket into frames that all
 * end in handleFrame. TCP bytes pass a splitter kept for the connection and a queue that
 * holdReading can stall; a datagram is cut on its own. handleFrame opens a type-91 record,
 * announces the message, records it, answers the handshake and then hands it to listeners.
 * Outgoing messages are framed in send, encrypted by the same SecurityHandler when asked, and
 * written by sendBytes.
 */
#include "KMSPhone.h"

#include "SecurityHandler.h"

#include <QJsonDocument>
#include <QNetworkDatagram>

#include <cstdlib>

namespace phonesim::kms {

namespace {

// A held connection's socket takes no more than this from the kernel.
constexpr qint64 kHeldReadBuffer = 16 * 1024;

// length is read after the call that fills it: it is taken by reference.
QByteArray takeBuffer(char* data, const int& length)
{
    // Takes ownership of data: the bytes are copied, then the original is freed, also when the
    // length is zero or negative. A null pointer gives an empty array.
    QByteArray bytes = data && length > 0 ? QByteArray(data, length) : QByteArray();
    std::free(data);
    return bytes;
}

} // namespace

KMSPhone::KMSPhone(KMSPhoneOptions options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    // Children, so the phone moves to another thread whole.
    , m_mainServer(this)
    , m_fileServer(this)
    , m_udp(this)
    , m_security(std::make_unique<SecurityHandler>())
{
    m_security->initialize(true);
    connect(&m_mainServer, &QTcpServer::newConnection, this, [this] { onNewConnection(Channel::Main); });
    connect(&m_fileServer, &QTcpServer::newConnection, this, [this] { onNewConnection(Channel::File); });
    connect(&m_udp, &QUdpSocket::readyRead, this, &KMSPhone::onDatagrams);
}

KMSPhone::~KMSPhone() = default;

bool KMSPhone::listen(quint16 mainPort, quint16 filePort)
{
    return listen(QHostAddress(QHostAddress::LocalHost), mainPort, filePort, 0);
}

bool KMSPhone::listen(const QHostAddress& address, quint16 mainPort, quint16 filePort, quint16 udpPort)
{
    return m_mainServer.listen(address, mainPort) && m_fileServer.listen(address, filePort) && m_udp.bind(address, udpPort);
}

QTcpSocket* KMSPhone::socket(Channel channel) const
{
    return channel == Channel::Main ? m_mainClient.data() : m_fileClient.data();
}

qint64 KMSPhone::bytesWaiting(Channel channel) const
{
    QTcpSocket* s = socket(channel);
    // A closed socket can stay in its slot, so the state is tested as well as the pointer. Zero
    // thus means connected with nothing queued, and -1 means nobody is there.
    return s && s->state() == QAbstractSocket::ConnectedState ? s->bytesToWrite() : -1;
}

bool KMSPhone::hasClient(Channel channel) const
{
    QTcpSocket* s = socket(channel);
    return s && s->state() == QAbstractSocket::ConnectedState;
}

bool KMSPhone::isKeyExchanged() const { return m_security->isKeyExchanged(); }

void KMSPhone::onNewConnection(Channel channel)
{
    QTcpServer& server = channel == Channel::Main ? m_mainServer : m_fileServer;
    // The newest client wins and takes over the slot. The old socket is deleted later, because one
    // of its signals may still be on the call stack.
    while (QTcpSocket* client = server.nextPendingConnection()) {
        QPointer<QTcpSocket>& slot = channel == Channel::Main ? m_mainClient : m_fileClient;
        if (slot)
            slot->deleteLater();
        slot = client;
        if (channel == Channel::Main) {
            // A new connection starts a new exchange.
            m_mainSplitter.reset();
            m_security->reset(true);
        } else {
            m_fileSplitter.reset();
        }
        const int c = channel == Channel::Main ? 0 : 1;
        // Frames left from the old connection must not be taken as the new one's. A hold, in
        // contrast, outlives the connection, so the new socket gets the small buffer too.
        m_waiting[c].clear();
        if (m_held[c])
            client->setReadBufferSize(kHeldReadBuffer);
        connect(client, &QTcpSocket::readyRead, this, [this, channel] { onReadyRead(channel); });
    }
}

void KMSPhone::onReadyRead(Channel channel)
{
    QTcpSocket* s = socket(channel);
    const int c = channel == Channel::Main ? 0 : 1;
    if (!s || m_held[c])
        return;
    FrameSplitter& splitter = channel == Channel::Main ? m_mainSplitter : m_fileSplitter;
    std::deque<Frame>& waiting = m_waiting[c];
    for (const Frame& frame : splitter.feed(s->readAll()))
        waiting.push_back(frame);
    // A hold taken while handling one frame leaves the rest waiting.
    while (!waiting.empty() && !m_held[c]) {
        // The frame leaves the queue before it is handled, so a nested call during handling cannot
        // take it twice.
        const Frame frame = std::move(waiting.front());
        waiting.pop_front();
        handleFrame(channel, frame, false);
    }
}

void KMSPhone::holdReading(Channel channel, bool hold)
{
    const int c = channel == Channel::Main ? 0 : 1;
    m_held[c] = hold;
    QTcpSocket* s = socket(channel);
    if (!s)
        return;
    // A small read buffer keeps the socket itself from draining the kernel.
    s->setReadBufferSize(hold ? kHeldReadBuffer : 0);
    // What has already arrived raises no new readyRead, so the release must start the reading
    // itself. The call is queued so that a caller inside a message handler is not re-entered; if a
    // new hold comes first, onReadyRead returns at once.
    if (!hold)
        QMetaObject::invokeMethod(this, [this, channel] { onReadyRead(channel); }, Qt::QueuedConnection);
}

void KMSPhone::onDatagrams()
{
    while (m_udp.hasPendingDatagrams()) {
        const QByteArray datagram = m_udp.receiveDatagram().data();
        // A fresh splitter for each datagram keeps a cut-off frame or a bad length from spoiling
        // the next datagram.
        FrameSplitter splitter;
        for (const Frame& frame : splitter.feed(datagram))
            handleFrame(Channel::Udp, frame, false);
    }
}

void KMSPhone::handleFrame(Channel channel, const Frame& frame, bool wasProtected)
{
    // A record is opened once: the inner frame comes back with wasProtected set, so a type-91
    // frame inside it is not opened again. If the content does not yield exactly one frame, as
    // when decryption gives no bytes, the record itself goes on as type 91.
    if (frame.type == 91 && !wasProtected) {
        int length = 0;
        const QByteArray plain = takeBuffer(
            m_security->decryptData(frame.payload.constData(), int(frame.payload.size()), length), length);
        FrameSplitter splitter;
        const QList<Frame> inner = splitter.feed(plain);
        if (inner.size() == 1) {
            handleFrame(channel, inner.front(), true);
            return;
        }
    }
    emit messageArriving(channel, frame.type);
    const ReceivedMessage message{channel, frame.type, frame.payload, wasProtected};
    if (m_options.keepFileData || channel != Channel::File || frame.type != 41)
        m_received.push_back(message);
    // The answer is written between recording and messageReceived, so listeners of that signal run
    // after the reply was handed to the socket.
    if (channel == Channel::Main && frame.type == 90 && m_options.wifi && m_options.answerHandshake)
        handleKeyExchange(frame.payload);
    if (channel == Channel::Main && frame.type == 4 && !m_options.wifi && m_options.answerHandshake)
        send(Channel::Main, 4, QByteArray(1, '\1'));
    emit messageReceived(message);
}

void KMSPhone::handleKeyExchange(const QByteArray& packet)
{
    const int result = m_security->parseSecurityPacket(packet.constData(), int(packet.size()));
    int length = 0;
    if (result == SecurityHandler::SendHello) {
        const QByteArray password = m_options.password.toLatin1();
        send(Channel::Main, 90,
             takeBuffer(m_security->createHelloPacket(password.constData(), int(password.size()), length), length));
    } else if (result == SecurityHandler::SendAck) {
        send(Channel::Main, 90, takeBuffer(m_security->createAckPacket(length), length));
    }
}

void KMSPhone::send(Channel channel, quint8 type, const QByteArray& payload, bool protect)
{
    QByteArray frame = encodeFrame(type, payload);
    if (protect) {
        int length = 0;
        // The whole inner frame is encrypted, header included, so its real type shows only after
        // opening. Type 4 with a one-byte payload reaches encryptData as five bytes: 3, 4, 0, 5
        // and the payload.
        frame = encodeFrame(91, takeBuffer(m_security->encryptData(frame.constData(), int(frame.size()), length), length));
    }
    sendBytes(channel, frame);
}

void KMSPhone::sendBytes(Channel channel, const QByteArray& bytes)
{
    if (QTcpSocket* s = socket(channel)) {
        s->write(bytes);
        s->flush();
    }
}

void KMSPhone::sendBytesOneByOne(Channel channel, const QByteArray& bytes)
{
    QTcpSocket* s = socket(channel);
    if (!s)
        return;
    for (char byte : bytes) {
        s->write(&byte, 1);
        s->flush();
        s->waitForBytesWritten(100);
    }
}

void KMSPhone::sendDataCommon(bool request, quint32 requestId, const QByteArray& body, bool protectSegments)
{
    // The start carries 12 bytes, the id in 4 and the total length in 8. A body of 1200 bytes
    // follows as segments of 512, 512 and 176; an empty body is just start and end. Protection
    // covers the segments only.
    send(Channel::Main, request ? 100 : 103, bigEndian32(requestId) + bigEndian64(quint64(body.size())));
    for (int offset = 0; offset < body.size(); offset += 512)
        send(Channel::Main, request ? 101 : 104, body.mid(offset, 512), protectSegments);
    send(Channel::Main, request ? 102 : 105);
}

void KMSPhone::disconnectClients()
{
    for (QTcpSocket* s : {m_mainClient.data(), m_fileClient.data()}) {
        if (s)
            s->disconnectFromHost();
    }
}

std::vector<ReceivedMessage> KMSPhone::received(quint8 type) const
{
    std::vector<ReceivedMessage> result;
    for (const ReceivedMessage& message : m_received) {
        if (message.type == type)
            result.push_back(message);
    }
    return result;
}

QList<QJsonObject> KMSPhone::dataCommonBodies(bool request) const
{
    const quint8 start = request ? 100 : 103;
    QList<QJsonObject> bodies;
    QByteArray body;
    bool collecting = false;
    // Replays the record in order: a start drops an unfinished body, and segments or ends without
    // a start are skipped. A body that does not parse as a JSON object still adds an empty one.
    for (const ReceivedMessage& message : m_received) {
        if (message.type == start) {
            body.clear();
            collecting = true;
        } else if (collecting && message.type == start + 1) {
            body += message.payload;
        } else if (collecting && message.type == start + 2) {
            bodies << QJsonDocument::fromJson(body).object();
            collecting = false;
        }
    }
    return bodies;
}

void KMSPhone::clearReceived() { m_received.clear(); }

} // namespace phonesim::kms
