// The current user's processes, read from /proc.
#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

extern const QString ZRProcessNameKey; // "pname": the process's name
extern const QString ZRProcessExecutableKey; // "pname_executable": file name of its executable
extern const QString ZRProcessIdKey; // "pid"
extern const QString ZRProcessUserIdKey; // "uid": the current user's id

namespace ZRProcesses {

// One entry per process of this user whose information can be read; every value is text.
QList<QVariantMap> getProcessList(const QString& procRoot = QStringLiteral("/proc"));

} // namespace ZRProcesses
