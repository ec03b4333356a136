// A small HTTP/1.1 server on 127.0.0.1 for the tools' upload tests: records
// every request and answers each with a set body, or holds it unanswered.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QTcpServer>
#include <QTcpSocket>

// Listens on loopback, gathers each socket's bytes until a whole request has arrived, records it,
// and then answers and closes or leaves the client waiting. The constructor wires the signals and
// onData does the parsing, while a test reads the outcome through requests() and
// openConnections(). Progress depends on Qt signals, so an event loop must run in the server's
// thread.
struct RecordedRequest {
    QByteArray method;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

class LoopbackHttpServer : public QTcpServer {
public:
    LoopbackHttpServer()
    {
        // Port 0 lets the system pick a free port, which baseUrl() then reads back through
        // serverPort().
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                ++m_open;
                // The socket is still emitting when this slot runs, hence deleteLater() and not a
                // direct delete.
                connect(s, &QTcpSocket::disconnected, s, [this, s] {
                    --m_open;
                    s->deleteLater();
                });
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onData(s); });
            }
        });
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }
    void setAnswer(const QByteArray& body) { m_answer = body; }
    // Requests are recorded and never answered; the connection stays open.
    void setSilent(bool silent) { m_silent = silent; }
    // Connections the clients have not closed.
    int openConnections() const { return m_open; }
    QList<RecordedRequest> requests() const
    {
        QMutexLocker lock(&m_mutex);
        return m_requests;
    }

private:
    void onData(QTcpSocket* s)
    {
        // One readyRead may bring just part of a request, so bytes add up per socket across calls.
        QByteArray& buf = m_buffers[s];
        buf += s->readAll();
        const qsizetype headerEnd = buf.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        RecordedRequest r;
        const QList<QByteArray> lines = buf.left(headerEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.method = first.value(0);
        r.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                r.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        // A missing Content-Length gives 0, which completes the request at the blank line. With
        // headerEnd 80 and length 20, 104 bytes are needed.
        const qsizetype length = r.headers.value("content-length").toLongLong();
        if (buf.size() < headerEnd + 4 + length)
            return;
        r.body = buf.mid(headerEnd + 4, length);
        // This ends the life of what buf refers to, so buf must not be used below.
        m_buffers.remove(s);
        {
            QMutexLocker lock(&m_mutex);
            m_requests.append(r);
        }
        if (m_silent)
            return;
        s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                 + QByteArray::number(m_answer.size()) + "\r\n\r\n" + m_answer);
        s->disconnectFromHost();
    }

    QByteArray m_answer;
    bool m_silent = false;
    int m_open = 0;
    QMap<QTcpSocket*, QByteArray> m_buffers;
    mutable QMutex m_mutex;
    QList<RecordedRequest> m_requests;
};
