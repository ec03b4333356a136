// The phone's HTTP server of its port 6006 on loopback: the app information
// file, the icon blob and the files of a drag-out, by path. Each path answers
// a list of bodies in turn (the last one repeats), optionally late, and HEAD
// with or without a length; every request is recorded.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

namespace phonesim {

class PhoneFileServer : public QObject {
    Q_OBJECT
public:
    struct Route {
        // Successive answers to GET; the last one repeats.
        QList<QByteArray> bodies;
        int status = 200;
        QByteArray contentType = "application/octet-stream";
        // The answer waits this long.
        int delayMs = 0;
        // HEAD answers carry no Content-Length.
        bool headWithoutLength = false;
        // GET answers carry no Content-Length: the body ends when the connection does.
        bool getWithoutLength = false;
        // GET announces this length (>= 0) whatever the body is: a longer one
        // makes the connection close early.
        qint64 announcedLength = -1;
        // GET sends this many body bytes (>= 0), then nothing more while the
        // connection stays open.
        qint64 stallAfterBytes = -1;
    };

    struct Request {
        QByteArray method;
        QString path;
        QByteArray host;
    };

    explicit PhoneFileServer(QObject* parent = nullptr);
    // Listens on 127.0.0.1 at a free port.
    bool listen();
    // Listens on address:port (0: a free one).
    bool listen(const QHostAddress& address, quint16 port);
    quint16 port() const { return m_server.serverPort(); }
    // The address of a path as the desktop fetches it, and as the phone writes
    // it in its messages (with "ipaddr" for the host).
    QString url(const QString& path) const;
    QString phoneUrl(const QString& path) const;

    void setRoute(const QString& path, const Route& route) { m_routes.insert(path, route); }
    void setBody(const QString& path, const QByteArray& body) { m_routes[path].bodies = {body}; }

    const QList<Request>& requests() const { return m_requests; }
    int count(const QByteArray& method, const QString& path) const;

private:
    void readRequest(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Request& request);

    QTcpServer m_server;
    QHash<QString, Route> m_routes;
    QHash<QString, int> m_gets;
    QList<Request> m_requests;
};

} // namespace phonesim
