// Decoding EventShare frames: a big-endian payload length and sequence number, then JSON.
#include "EventSharePhone.h"

#include <QJsonDocument>

namespace phonesim {

namespace {

constexpr quint32 kLongestPayload = 1 << 20;

quint32 u32At(const QByteArray& bytes, int offset)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | quint8(bytes[offset + i]);
    return value;
}

} // namespace

EventSharePhone::EventSharePhone()
{
    m_clock.start();
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            if (m_socket)
                m_socket->deleteLater();
            m_socket = socket;
            m_buffer.clear();
            ++m_connections;
            connect(socket, &QTcpSocket::readyRead, this, &EventSharePhone::readFrames);
            emit connected();
        }
    });
}

bool EventSharePhone::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

bool EventSharePhone::listen(const QHostAddress& address, quint16 port)
{
    return m_server.listen(address, port);
}

void EventSharePhone::closeConnection()
{
    if (m_socket)
        m_socket->disconnectFromHost();
}

bool EventSharePhone::send(const QByteArray& bytes)
{
    return m_socket && m_socket->write(bytes) == bytes.size();
}

void EventSharePhone::readFrames()
{
    m_buffer.append(m_socket->readAll());
    const qint64 now = m_clock.elapsed();
    while (m_buffer.size() >= 8) {
        const quint32 length = u32At(m_buffer, 0);
        if (length > kLongestPayload) {
            ++m_malformed;
            m_buffer.clear();
            return;
        }
        if (quint32(m_buffer.size()) < 8 + length)
            return;
        EventShareInput input;
        input.arrivalMs = now;
        input.length = length;
        input.sequence = u32At(m_buffer, 4);
        const QJsonDocument document = QJsonDocument::fromJson(m_buffer.mid(8, int(length)));
        m_buffer.remove(0, 8 + int(length));
        if (!document.isObject()) {
            ++m_malformed;
            continue;
        }
        input.json = document.object();
        m_inputs << input;
        emit inputReceived(input);
    }
}

} // namespace phonesim
