// Walks /proc for the processes that belong to this user; others are skipped
// without reading anything of theirs.
#include "app/ZRProcesses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

const QString ZRProcessNameKey = QStringLiteral("pname");
const QString ZRProcessExecutableKey = QStringLiteral("pname_executable");
const QString ZRProcessIdKey = QStringLiteral("pid");
const QString ZRProcessUserIdKey = QStringLiteral("uid");

QList<QVariantMap> ZRProcesses::getProcessList(const QString& procRoot)
{
    const uid_t uid = ::getuid();
    const QString uidText = QString::number(uid);
    QList<QVariantMap> list;
    const QStringList names = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        bool isPid = false;
        name.toLongLong(&isPid);
        if (!isPid)
            continue;
        const QString folder = procRoot + u'/' + name;
        struct stat info = {};
        if (::stat(QFile::encodeName(folder).constData(), &info) != 0 || info.st_uid != uid)
            continue;
        QFile comm(folder + QStringLiteral("/comm"));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QString processName = QString::fromUtf8(comm.readAll()).trimmed();
        const QString executable = QFileInfo(folder + QStringLiteral("/exe")).symLinkTarget();
        if (processName.isEmpty() || executable.isEmpty())
            continue;
        list.append({{ZRProcessNameKey, processName},
                     {ZRProcessExecutableKey, QFileInfo(executable).fileName()},
                     {ZRProcessIdKey, name},
                     {ZRProcessUserIdKey, uidText}});
    }
    return list;
}
