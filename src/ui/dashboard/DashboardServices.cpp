// The registered relay, the neighbours and the pointer source.
#include "ui/dashboard/DashboardServices.h"
#include "platform/Wiring.h"

#include "ui/dashboard/DashboardNeighbours.h"

#include <QCursor>

namespace {
// Held as a plain pointer and not deleted here. It stays set until setShared replaces it, so the
// relay must outlive its registration.
DashboardControllerRelay* g_relay = nullptr;
std::function<QPoint()>& pointerSource()
{
    // A function-local static is built on first use, so the source can be set or read before this
    // file's own globals are initialised.
    static std::function<QPoint()> source;
    return source;
}
}  // namespace

DashboardControllerRelay* DashboardControllerRelay::shared() { return g_relay; }

void DashboardControllerRelay::setShared(DashboardControllerRelay* relay) { g_relay = relay; }

namespace dashboard {

// An unset source falls back to the real cursor, so passing an empty function to the setter ends a
// replacement.
QPoint pointerLocation() { return pointerSource() ? pointerSource()() : QCursor::pos(); }

void setPointerLocationSourceForTesting(std::function<QPoint()> source) { pointerSource() = std::move(source); }

DashboardNeighbours& neighbours()
{
    // One instance serves the whole program and is handed out by reference, so what one caller
    // fills in is seen by the others.
    static DashboardNeighbours value;
    return value;
}

}  // namespace dashboard

// What the program must fill in before any of it is asked.
VQ_WIRED_SLOT("dashboard::neighbours().hotspot", dashboard::neighbours().hotspot);
VQ_WIRED_SLOT("dashboard::neighbours().musicPlayer", dashboard::neighbours().musicPlayer);
VQ_WIRED_SLOT("dashboard::neighbours().isStartAE", dashboard::neighbours().isStartAE);
VQ_WIRED_SLOT("dashboard::neighbours().showMTPBrowser", dashboard::neighbours().showMTPBrowser);
VQ_WIRED_SLOT("dashboard::neighbours().showAboutPopup", dashboard::neighbours().showAboutPopup);
VQ_WIRED_SLOT("dashboard::neighbours().showHelpPopup", dashboard::neighbours().showHelpPopup);
VQ_WIRED_SLOT("dashboard::neighbours().showHotspotPopup", dashboard::neighbours().showHotspotPopup);
VQ_WIRED_SLOT("dashboard::neighbours().makeBatteryPopoverContent", dashboard::neighbours().makeBatteryPopoverContent);
VQ_WIRED_SLOT("dashboard::neighbours().wifiSignalDbm", dashboard::neighbours().wifiSignalDbm);
VQ_WIRED_SLOT("dashboard::neighbours().makeChangeModePopup", dashboard::neighbours().makeChangeModePopup);
VQ_WIRED_SLOT("dashboard::neighbours().makeSettingsWindow", dashboard::neighbours().makeSettingsWindow);

// Names the variable itself, which has internal linkage, so this entry has to stay in this file.
VQ_WIRED_SLOT("DashboardControllerRelay::shared", g_relay);
