// Helpers for tests that need the main event loop to turn.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QThread>

#include <functional>
#include <initializer_list>

namespace vqtest {

// Runs the event loop until pred holds or timeoutMs passes; answers pred().
inline bool spinUntil(const std::function<bool()>& pred, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() >= timeoutMs)
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// Runs the event loop for about ms milliseconds.
inline void spinFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

// Whether a line of the kernel's socket tables (/proc/net/tcp and the like)
// has the port as its local one and passes `accept`, given the line's fields
// (sl local_address rem_address st ...). Read without touching the port: a
// probe that binds it could take it from the program just as it starts.
inline bool socketTableHasPort(std::initializer_list<const char*> tables, quint16 port,
                               const std::function<bool(const QList<QByteArray>&)>& accept)
{
    const QByteArray local = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const char* table : tables) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> fields = lines[i].simplified().split(' ');
            if (fields.size() > 3 && fields[1].endsWith(local) && accept(fields))
                return true;
        }
    }
    return false;
}

// Whether a process of this machine listens on the TCP port (state 0A).
inline bool tcpPortListening(quint16 port)
{
    return socketTableHasPort({"/proc/net/tcp", "/proc/net/tcp6"}, port,
                              [](const QList<QByteArray>& fields) { return fields[3] == "0A"; });
}

// Whether a UDP socket of this machine is bound to the port.
inline bool udpPortBound(quint16 port)
{
    return socketTableHasPort({"/proc/net/udp", "/proc/net/udp6"}, port, [](const QList<QByteArray>&) { return true; });
}

} // namespace vqtest
