// Decoding UIBC generic input packets the way a Wi-Fi Display source reads them.
#include "UIBCPhone.h"

namespace phonesim {

namespace {

int u16At(const QByteArray& bytes, int offset)
{
    return (quint8(bytes[offset]) << 8) | quint8(bytes[offset + 1]);
}

} // namespace

UIBCPhone::UIBCPhone()
{
    m_clock.start();
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            if (m_socket)
                m_socket->deleteLater();
            m_socket = socket;
            m_buffer.clear();
            connect(socket, &QTcpSocket::readyRead, this, &UIBCPhone::readPackets);
        }
    });
}

bool UIBCPhone::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

void UIBCPhone::sendToDesktop(const QByteArray& bytes)
{
    if (m_socket)
        m_socket->write(bytes);
}

void UIBCPhone::closeConnection()
{
    if (m_socket)
        m_socket->disconnectFromHost();
}

void UIBCPhone::readPackets()
{
    m_buffer.append(m_socket->readAll());
    const qint64 now = m_clock.elapsed();
    while (m_buffer.size() >= 4) {
        const int total = u16At(m_buffer, 2);
        if (total < 7) {
            ++m_malformed;
            m_buffer.clear();
            return;
        }
        if (m_buffer.size() < total)
            return;
        UIBCInput input;
        input.arrivalMs = now;
        input.packet = m_buffer.left(total);
        m_buffer.remove(0, total);
        if (decode(input.packet, input))
            m_inputs << input;
        else
            ++m_malformed;
    }
}

bool UIBCPhone::decode(const QByteArray& packet, UIBCInput& input) const
{
    if (packet[0] != 0 || packet[1] != 0)
        return false;
    input.inputType = quint8(packet[4]);
    const int describeLength = u16At(packet, 5);
    if (describeLength + 7 != packet.size())
        return false;
    const QByteArray describe = packet.mid(7);
    switch (input.inputType) {
    case 0:
    case 1:
    case 2: {
        const int count = describe.isEmpty() ? 0 : quint8(describe[0]);
        if (count < 1 || describe.size() != 1 + 5 * count)
            return false;
        for (int i = 0; i < count; ++i) {
            const int at = 1 + 5 * i;
            input.pointers << UIBCPointer{quint8(describe[at]), u16At(describe, at + 1), u16At(describe, at + 3)};
        }
        return true;
    }
    case 3:
    case 4:
        if (describe.size() != 5)
            return false;
        input.keyCode1 = u16At(describe, 1);
        input.keyCode2 = u16At(describe, 3);
        return true;
    default:
        return false;
    }
}

} // namespace phonesim
