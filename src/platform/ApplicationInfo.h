// The application's own version, and where the suite's other programs are.
#pragma once

#include <QString>

namespace platform {

QString applicationVersion();

// The path of another program of the suite: beside the running executable, as
// installed; else where the build tree puts it, "<folder of this program's
// area>/../<buildArea>/<name>" (build/src/app/veloquin beside
// build/src/CrashReporter/veloquin-crash-reporter). When neither is an
// executable file, the installed path, so that the caller's failure names it.
// programFolder: the running executable's folder when empty.
QString suiteProgramPath(const QString& name, const QString& buildArea, const QString& programFolder = {});

} // namespace platform
