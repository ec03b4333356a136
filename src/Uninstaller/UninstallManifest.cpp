// The installed-path list generated at configure time.
#include "Uninstaller/UninstallManifest.h"

#include "UninstallManifest.inc"

namespace UninstallManifest {

namespace {
// Each list ends with a null entry, so an empty list still compiles.
const char* const kApplicationPaths[] = {VQ_UNINSTALL_APP_PATHS nullptr};
const char* const kDriverPaths[] = {VQ_UNINSTALL_DRIVER_PATHS nullptr};

QStringList listOf(const char* const* paths)
{
    QStringList out;
    for (; *paths; ++paths)
        out.append(QString::fromUtf8(*paths));
    return out;
}
} // namespace

QStringList applicationPaths() { return listOf(kApplicationPaths); }

QStringList driverPaths() { return listOf(kDriverPaths); }

QString driverUnitName() { return QStringLiteral("vq_conn_service.service"); }

} // namespace UninstallManifest
