// What the install rules put in place, relative to the install prefix: the
// suite's files and, apart, the drivers (the daemon's user unit, udev rules).
#pragma once

#include <QStringList>

namespace UninstallManifest {

QStringList applicationPaths();
QStringList driverPaths();
// The daemon's user unit, which is stopped and disabled before removal.
QString driverUnitName();

} // namespace UninstallManifest
