// The current user's processes by name, read from a /proc folder.
#pragma once

#include <QList>
#include <QString>

namespace platform {

// The ids, lowest first, of the processes named `name` (their comm) whose real
// user is the current one; another user's process, and an entry whose status
// cannot be read, is left out.
QList<qint64> userProcessesNamed(const QString& name, const QString& procRoot = QStringLiteral("/proc"));

} // namespace platform
