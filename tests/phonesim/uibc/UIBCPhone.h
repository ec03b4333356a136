// The phone's UIBC server: accepts the desktop's connection on loopback and
// decodes the generic input packets it receives, one record per packet.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace phonesim {

struct UIBCPointer {
    int id = 0;
    int x = 0;
    int y = 0;
    bool operator==(const UIBCPointer&) const = default;
};

struct UIBCInput {
    qint64 arrivalMs = 0; // since the server was made
    int inputType = -1;
    QList<UIBCPointer> pointers; // types 0, 1, 2
    int keyCode1 = 0; // types 3, 4
    int keyCode2 = 0;
    QByteArray packet;
};

class UIBCPhone : public QObject {
    Q_OBJECT
public:
    UIBCPhone();
    bool listen();
    quint16 port() const { return m_server.serverPort(); }
    bool isConnected() const { return m_socket && m_socket->state() == QAbstractSocket::ConnectedState; }
    const QList<UIBCInput>& inputs() const { return m_inputs; }
    // Packets whose header or describe field did not decode.
    int malformedPackets() const { return m_malformed; }
    void sendToDesktop(const QByteArray& bytes);
    void closeConnection();

private:
    void readPackets();
    bool decode(const QByteArray& packet, UIBCInput& input) const;

    QTcpServer m_server;
    QPointer<QTcpSocket> m_socket;
    QByteArray m_buffer;
    QList<UIBCInput> m_inputs;
    int m_malformed = 0;
    QElapsedTimer m_clock;
};

} // namespace phonesim
