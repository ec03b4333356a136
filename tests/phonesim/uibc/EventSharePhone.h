// The phone's EventShare server: accepts the desktop's connection on loopback
// and decodes its frames, one record per frame with the JSON object.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace phonesim {

struct EventShareInput {
    qint64 arrivalMs = 0; // since the server was made
    quint32 length = 0;
    quint32 sequence = 0;
    QJsonObject json;
};

class EventSharePhone : public QObject {
    Q_OBJECT
public:
    EventSharePhone();
    bool listen();
    bool listen(const QHostAddress& address, quint16 port);
    quint16 port() const { return m_server.serverPort(); }
    int connections() const { return m_connections; }
    const QList<EventShareInput>& inputs() const { return m_inputs; }
    // Frames whose length was out of range or whose payload was no JSON object.
    int malformedFrames() const { return m_malformed; }
    void closeConnection();
    // Writes bytes to the desktop on the open connection; nothing is sent without one.
    bool send(const QByteArray& bytes);
    qint64 bytesToWrite() const { return m_socket ? m_socket->bytesToWrite() : 0; }

signals:
    void inputReceived(const phonesim::EventShareInput& input);
    void connected();

private:
    void readFrames();

    QTcpServer m_server;
    QPointer<QTcpSocket> m_socket;
    QByteArray m_buffer;
    QList<EventShareInput> m_inputs;
    int m_connections = 0;
    int m_malformed = 0;
    QElapsedTimer m_clock;
};

} // namespace phonesim
