// Crash reports for our programs: on a fatal signal, writes a report the crash
// reporter can read and then lets the signal end the process as it would have.
#pragma once

namespace CrashHandler {

// Installs the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT and SIGTRAP
// on an alternate stack. Call it first in main, before any other thread exists.
// executableName: the "Process:" name and the file name's first part (the
// file name of /proc/self/exe when null); version: the "Version:" line;
// reportsFolder: where reports go ("$XDG_STATE_HOME/Veloquin/CrashReports"
// when null). Reports are "<executable>_<yyyy-MM-dd-HHmmss>_<host>.crash".
void install(const char* version, const char* executableName = nullptr, const char* reportsFolder = nullptr);

} // namespace CrashHandler
