// The phone's HTTP server on loopback for icons and thumbnails: fixed answers
// by path, an optional hold before answering, and a count of the requests.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QList>
#include <QPair>
#include <QTcpServer>
#include <QTcpSocket>

namespace phonesim {

class PhoneHttpServer : public QObject {
    Q_OBJECT
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "image/png";
    };

    explicit PhoneHttpServer(QObject* parent = nullptr);
    // Listens on 127.0.0.1 at a free port.
    bool listen();
    quint16 port() const { return m_server.serverPort(); }
    QString baseUrl() const;

    void setAnswer(const QString& path, const Answer& answer) { m_answers.insert(path, answer); }
    // While held, requests are counted but not answered until release().
    void hold() { m_held = true; }
    void release();

    int requestCount(const QString& path) const { return m_counts.value(path); }
    int totalRequests() const;

private:
    void readRequest(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const QString& path);

    QTcpServer m_server;
    QHash<QString, Answer> m_answers;
    QHash<QString, int> m_counts;
    QList<QPair<QTcpSocket*, QString>> m_waiting;
    bool m_held = false;
};

} // namespace phonesim
