// The simulated phone's IDC servers and sender.
#include "IDCPhone.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <utility>

namespace phonesim {

struct IDCPhone::Connection {
    QTcpSocket* socket = nullptr;
    bool isConnectServer = false;
    int index = 0;
    std::chrono::steady_clock::time_point acceptedAt;
    int bodyLength = -1;
    bool done = false;
    std::weak_ptr<Connection> self;
};

IDCPhone::IDCPhone(const QString& ivText, QObject* parent)
    : QObject(parent)
    , m_codec(ivText)
{
    connect(&m_connectServer, &QTcpServer::newConnection, this, [this] { accept(&m_connectServer, true); });
    connect(&m_idcServer, &QTcpServer::newConnection, this, [this] { accept(&m_idcServer, false); });
}

IDCPhone::~IDCPhone() = default;

bool IDCPhone::listen()
{
    return m_connectServer.listen(QHostAddress::LocalHost, 0) && m_idcServer.listen(QHostAddress::LocalHost, 0);
}

bool IDCPhone::listen(const QHostAddress& address, quint16 connectRequestPort)
{
    return m_connectServer.listen(address, connectRequestPort) && m_idcServer.listen(address, 0);
}

quint16 IDCPhone::computerServerPort() const
{
    if (m_connectRequests.empty())
        return 0;
    return quint16(m_connectRequests.back().message.parameter.split(QStringLiteral("/&%")).value(0).toUInt());
}

void IDCPhone::accept(QTcpServer* server, bool isConnectServer)
{
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        connection->isConnectServer = isConnectServer;
        connection->index = isConnectServer ? m_acceptedConnectRequests++ : m_acceptedConnections++;
        connection->acceptedAt = std::chrono::steady_clock::now();
        connection->self = connection;
        if (isConnectServer)
            m_computerAddress = socket->peerAddress();
        if (m_behaviour == IDCPhoneBehaviour::CloseEarly) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QTcpSocket::readyRead, this, [this, connection] { readPacket(connection.get()); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        readPacket(connection.get());
    }
}

void IDCPhone::readPacket(Connection* connection)
{
    QTcpSocket* socket = connection->socket;
    if (connection->done)
        return;
    if (connection->bodyLength < 0) {
        if (socket->bytesAvailable() < 2)
            return;
        const QByteArray header = socket->read(2);
        connection->bodyLength = (quint8(header[0]) << 8) | quint8(header[1]);
    }
    if (socket->bytesAvailable() < connection->bodyLength)
        return;
    connection->done = true;
    const QByteArray body = socket->read(connection->bodyLength);
    bool wasEnciphered = false;
    const std::optional<IDCPhoneMessage> message = m_codec.readBody(body, &wasEnciphered);
    if (!message) {
        ++m_unreadablePackets;
        socket->disconnectFromHost();
        return;
    }
    IDCPhoneReceived record{connection->index, connection->acceptedAt, std::chrono::steady_clock::now(), *message,
                            wasEnciphered};
    (connection->isConnectServer ? m_connectRequests : m_received).push_back(record);
    emit messageReceived();
    if (message->commandType == QStringLiteral("REQUEST") && connection->isConnectServer && m_holdConnectAnswers)
        m_heldConnectAnswers.push_back({connection->self.lock(), connection->socket, *message});
    else if (message->commandType == QStringLiteral("REQUEST"))
        answer(connection, *message);
    else
        socket->disconnectFromHost();
}

void IDCPhone::answer(Connection* connection, const IDCPhoneMessage& request)
{
    if (m_behaviour == IDCPhoneBehaviour::Silent)
        return;
    QString parameter = QStringLiteral("null");
    if (connection->isConnectServer) {
        const QStringList asked = request.parameter.split(QStringLiteral("/&%"));
        const quint16 announced = m_announcedServerPort ? m_announcedServerPort : serverPort();
        parameter = QStringList{QString::number(announced), QString(), m_macAddress, QStringLiteral("false"),
                                m_resolution, QStringLiteral("MOBILE"), asked.value(6), QStringLiteral("Phone")}
                        .join(QStringLiteral("/&%"));
    }
    const QByteArray text = IDCPhoneCodec::text(request.mainCommand, request.subCommand, request.commandType, parameter);
    connection->socket->write(packetFor(text, m_behaviour));
    connection->socket->disconnectFromHost();
}

QByteArray IDCPhone::packetFor(const QByteArray& text, IDCPhoneBehaviour how) const
{
    switch (how) {
    case IDCPhoneBehaviour::Garbage:
        return IDCPhoneCodec::frame(QByteArray("\xff\xfe not an IDC message \x01\x02", 24));
    case IDCPhoneBehaviour::PlainText:
        return IDCPhoneCodec::frame(text);
    case IDCPhoneBehaviour::WrongLength: {
        QByteArray packet = IDCPhoneCodec::frame(m_codec.body(text));
        const int announced = IDCPhoneCodec::frame(m_codec.body(text)).size() - 2 + 16;
        packet[0] = char((announced >> 8) & 0xff);
        packet[1] = char(announced & 0xff);
        return packet;
    }
    case IDCPhoneBehaviour::TrailingBytes:
        return IDCPhoneCodec::frame(m_codec.body(text)) + QByteArray(" trailing bytes");
    default:
        return IDCPhoneCodec::frame(m_codec.body(text));
    }
}

void IDCPhone::releaseConnectAnswers()
{
    m_holdConnectAnswers = false;
    for (const HeldAnswer& held : std::exchange(m_heldConnectAnswers, {})) {
        if (held.connection && held.socket)
            answer(held.connection.get(), held.request);
    }
}

QTcpSocket* IDCPhone::openToComputer(quint16 port)
{
    auto* socket = new QTcpSocket(this);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // One that never connects (no forward yet) goes as well.
    connect(socket, &QTcpSocket::errorOccurred, socket, &QObject::deleteLater);
    const quint16 computerPort = port ? port : computerServerPort();
    socket->connectToHost(m_computerAddress, m_computerRoute ? m_computerRoute(computerPort) : computerPort);
    return socket;
}

void IDCPhone::send(const QByteArray& text, IDCPhoneBehaviour how, quint16 port)
{
    QTcpSocket* socket = openToComputer(port);
    connect(socket, &QTcpSocket::connected, socket, [this, socket, text, how] {
        if (how == IDCPhoneBehaviour::Silent)
            return;
        if (how != IDCPhoneBehaviour::CloseEarly)
            socket->write(packetFor(text, how));
        socket->disconnectFromHost();
    });
}

QTcpSocket* IDCPhone::sendRaw(const QByteArray& bytes, quint16 port)
{
    QTcpSocket* socket = openToComputer(port);
    connect(socket, &QTcpSocket::connected, socket, [socket, bytes] {
        socket->write(bytes);
        socket->disconnectFromHost();
    });
    return socket;
}

} // namespace phonesim
