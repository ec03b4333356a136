// Looks at each numeric entry's comm and the real user id of its status.
#include "platform/UserProcesses.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <unistd.h>

namespace {

// The real user id on the status file's "Uid:" line; -1 when there is none.
qint64 realUserId(const QString& statusPath)
{
    QFile status(statusPath);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    while (!status.atEnd()) {
        const QByteArray line = status.readLine();
        if (!line.startsWith("Uid:"))
            continue;
        bool ok = false;
        const qint64 uid = line.mid(4).simplified().split(' ').value(0).toLongLong(&ok);
        return ok ? uid : -1;
    }
    return -1;
}

} // namespace

QList<qint64> platform::userProcessesNamed(const QString& name, const QString& procRoot)
{
    const QDir proc(procRoot);
    const qint64 uid = qint64(::getuid());
    QList<qint64> pids;
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile comm(proc.filePath(entry + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || QString::fromUtf8(comm.readAll()).trimmed() != name)
            continue;
        if (realUserId(proc.filePath(entry + QStringLiteral("/status"))) == uid)
            pids.append(pid);
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}
