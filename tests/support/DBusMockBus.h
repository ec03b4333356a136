// Pieces of the tests that run python3-dbusmock mocks on a dbus-daemon of
// their own: starting and ending the daemon, and reading logind's inhibitors.
#pragma once

#include <QDBusArgument>
#include <QDBusMessage>
#include <QProcess>
#include <QString>
#include <QVariant>

#include <initializer_list>

namespace vqtest {

// Starts a private dbus-daemon in `daemon` once `python` can import dbusmock.
// Returns the bus address, or an empty string with the reason in `failure`.
inline QString startMockBusDaemon(const QString& python, QProcess& daemon, QString& failure)
{
    QProcess probe;
    probe.start(python, {"-c", "import dbusmock"});
    if (!probe.waitForFinished(20000) || probe.exitCode() != 0) {
        failure = "python3-dbusmock is not installed";
        return {};
    }
    daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    if (!daemon.waitForReadyRead(10000)) {
        failure = "dbus-daemon did not start";
        return {};
    }
    return QString::fromUtf8(daemon.readLine().trimmed());
}

// Ends each process in turn: asked first, killed when it has not gone in time.
inline void stopProcesses(std::initializer_list<QProcess*> processes)
{
    for (QProcess* p : processes) {
        p->terminate();
        if (!p->waitForFinished(3000))
            p->kill();
        p->waitForFinished(3000);
    }
}

// The inhibitors of one kind and mode held for Veloquin, counted from the
// reply to logind's ListInhibitors; -1 when the call failed.
inline int veloquinInhibitors(const QDBusMessage& listReply, const QString& what, const QString& mode)
{
    if (listReply.type() != QDBusMessage::ReplyMessage)
        return -1;
    int count = 0;
    const QDBusArgument list = listReply.arguments().value(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QString itemWhat, who, why, itemMode;
        uint uid = 0, pid = 0;
        list.beginStructure();
        list >> itemWhat >> who >> why >> itemMode >> uid >> pid;
        list.endStructure();
        count += itemWhat == what && who == "Veloquin" && itemMode == mode;
    }
    list.endArray();
    return count;
}

} // namespace vqtest
