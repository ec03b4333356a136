// The registered relay, the neighbours and the pointer source.
#include "ui/dashboard/DashboardServices.h"

#include "ui/dashboard/DashboardNeighbours.h"

#include <QCursor>

namespace {
DashboardControllerRelay* g_relay = nullptr;
std::function<QPoint()>& pointerSource()
{
    static std::function<QPoint()> source;
    return source;
}
}  // namespace

DashboardControllerRelay* DashboardControllerRelay::shared() { return g_relay; }

void DashboardControllerRelay::setShared(DashboardControllerRelay* relay) { g_relay = relay; }

namespace dashboard {

QPoint pointerLocation() { return pointerSource() ? pointerSource()() : QCursor::pos(); }

void setPointerLocationSourceForTesting(std::function<QPoint()> source) { pointerSource() = std::move(source); }

DashboardNeighbours& neighbours()
{
    static DashboardNeighbours value;
    return value;
}

}  // namespace dashboard
