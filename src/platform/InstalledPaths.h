// The installed suite's own files, found from the running program: the install
// prefix is the folder above the program's (bin/), and each file lies at its
// path below it (cmake/VeloquinInstallLayout.cmake sets them, for the install
// rules as for the programs). A program run from the build tree finds none of
// them there.
#pragma once

#include <QString>

namespace platform {

enum class InstalledFile {
    UsbSupportInstaller, // the application's USB support installer
    UsbSupportPolicy,    // the polkit action that names it
    Resources,           // the folder of the string tables, skin profile and notices page
    LiveUpdateKey,       // the key that signs update packages
    UserUnit,            // the connection daemon's systemd user unit
    UdevRule,            // the udev rule that gives the logged-in user the phone
    ConnLib,             // the connection daemon's client library, under its soname
};

// Paths relative to the install prefix: the programs' folder, and each file's.
QString installedBinDir();
QString installedRelativePath(InstalledFile file);

// The install prefix of a program in the given folder.
QString installPrefixOf(const QString& programFolder);
// The install prefix of the running program; empty before the application object exists.
QString installPrefix();
// A file under the running program's prefix (empty without a prefix).
QString installedPath(InstalledFile file);

} // namespace platform
