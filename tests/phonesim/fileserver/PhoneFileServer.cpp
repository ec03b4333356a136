// A minimal HTTP/1.1 server: one request per connection, closed after the answer.
#include "PhoneFileServer.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace phonesim {

namespace {
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
}

PhoneFileServer::PhoneFileServer(QObject* parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

bool PhoneFileServer::listen() { return m_server.listen(QHostAddress::LocalHost, 0); }

bool PhoneFileServer::listen(const QHostAddress& address, quint16 port) { return m_server.listen(address, port); }

QString PhoneFileServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

QString PhoneFileServer::phoneUrl(const QString& path) const
{
    return QStringLiteral("http://ipaddr:%1%2").arg(port()).arg(path);
}

// The path has to match as it was requested, any query string included.
int PhoneFileServer::count(const QByteArray& method, const QString& path) const
{
    return int(std::count_if(m_requests.begin(), m_requests.end(),
                             [&](const Request& r) { return r.method == method && r.path == path; }));
}

// Runs on each arrival of data and only peeks until the blank line is there, so a header that
// comes in pieces stays in the socket. The "answered" mark is set before any delay, so later bytes
// cannot start a second answer.
void PhoneFileServer::readRequest(QTcpSocket* socket)
{
    if (socket->property("answered").toBool())
        return;
    const QByteArray buffered = socket->peek(kMaxHeaderBytes);
    const qsizetype end = buffered.indexOf("\r\n\r\n");
    if (end < 0) {
        // A full buffer without a blank line can never complete, so the connection is dropped and
        // no request is recorded.
        if (buffered.size() >= kMaxHeaderBytes)
            socket->abort();
        return;
    }
    socket->setProperty("answered", true);
    const QList<QByteArray> lines = socket->read(end + 4).split('\n');
    // "GET /a HTTP/1.1" gives "GET" and "/a"; value() yields empty text for parts that are absent.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    Request request{requestLine.value(0), QString::fromUtf8(requestLine.value(1)), {}};
    for (const QByteArray& line : lines) {
        if (line.toLower().startsWith("host:"))
            request.host = line.mid(5).trimmed();
    }
    // Recorded before the route is looked up, so late answers and unknown paths count too.
    m_requests.append(request);
    // An unknown path yields a default Route with no delay. Only the delay is read now; answer
    // looks the route up again, so a change made meanwhile takes effect.
    const int delay = m_routes.value(request.path).delayMs;
    if (delay <= 0) {
        answer(socket, request);
        return;
    }
    // The socket deletes itself once the client disconnects, which may happen during the wait.
    QTimer::singleShot(delay, this, [this, guard = QPointer<QTcpSocket>(socket), request] {
        if (guard)
            answer(guard, request);
    });
}

void PhoneFileServer::answer(QTcpSocket* socket, const Request& request)
{
    const auto found = m_routes.constFind(request.path);
    QByteArray head;
    QByteArray body;
    if (found == m_routes.constEnd()) {
        head = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n";
    } else {
        const Route& route = *found;
        if (!route.bodies.isEmpty()) {
            // Only GET moves the counter on. With two bodies, GETs are served 0, 1, 1, and a HEAD
            // after the first GET describes the second body. Setting a route again does not reset
            // the counter.
            const int served = request.method == "GET" ? m_gets[request.path]++ : m_gets.value(request.path);
            body = route.bodies.at(std::min<qsizetype>(served, route.bodies.size() - 1));
        }
        head = "HTTP/1.1 " + QByteArray::number(route.status) + (route.status == 200 ? " OK" : " Error") + "\r\n";
        head += "Content-Type: " + route.contentType + "\r\n";
        const bool isGet = request.method == "GET";
        const qint64 length = isGet && route.announcedLength >= 0 ? route.announcedLength : body.size();
        if (isGet ? !route.getWithoutLength : !route.headWithoutLength)
            head += "Content-Length: " + QByteArray::number(length) + "\r\n";
        // Returns without closing, so the client is left waiting on an open connection.
        if (isGet && route.stallAfterBytes >= 0) {
            socket->write(head + "Connection: close\r\n\r\n" + body.left(route.stallAfterBytes));
            return;
        }
    }
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    if (request.method != "HEAD")
        socket->write(body);
    // Closes only after the pending bytes are sent; for a GET without a length this close marks
    // the body's end.
    socket->disconnectFromHost();
}

} // namespace phonesim
