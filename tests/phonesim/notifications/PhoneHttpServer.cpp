// One request per connection, answered with Connection: close; unknown paths get 404.
#include "PhoneHttpServer.h"

#include <QTcpSocket>

namespace phonesim {

PhoneHttpServer::PhoneHttpServer(QObject* parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

bool PhoneHttpServer::listen()
{
    return m_server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
}

QString PhoneHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

int PhoneHttpServer::totalRequests() const
{
    int total = 0;
    for (const int n : m_counts)
        total += n;
    return total;
}

void PhoneHttpServer::readRequest(QTcpSocket* socket)
{
    if (!socket->canReadLine() || socket->property("seen").toBool())
        return;
    const QList<QByteArray> requestLine = socket->readLine().trimmed().split(' ');
    if (requestLine.size() < 2)
        return socket->disconnectFromHost();
    socket->setProperty("seen", true);
    const QString path = QString::fromLatin1(requestLine.at(1));
    m_counts[path] += 1;
    if (m_held)
        m_waiting.append({socket, path});
    else
        answer(socket, path);
}

void PhoneHttpServer::release()
{
    m_held = false;
    const auto waiting = m_waiting;
    m_waiting.clear();
    for (const auto& [socket, path] : waiting)
        answer(socket, path);
}

void PhoneHttpServer::answer(QTcpSocket* socket, const QString& path)
{
    const Answer reply = m_answers.value(path, Answer{404, "not found", "text/plain"});
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + (reply.status == 200 ? " OK" : " Error") +
                      "\r\nContent-Type: " + reply.contentType + "\r\nContent-Length: " +
                      QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
    socket->write(head + reply.body);
    socket->disconnectFromHost();
}

} // namespace phonesim
