// The main window controller's side of its dashboard: sub views, the more
// drop-down, the status icon and the first dashboard's placement.
#include "ui/mainwindow/MainWindowDashboardHost.h"

#include "ui/mainwindow/VeloquinMainWindow.h"
#include "ui/mainwindow/VeloquinMainWindowController.h"
#include "ui/toolkit/ToolkitServices.h"

#include <QCursor>

DashboardHost makeDashboardHost(VeloquinMainWindowController& controller)
{
    DashboardHost host;
    VeloquinMainWindowController* owner = &controller;
    host.mainWindow = controller.window();
    host.addOwnSubView = [owner](QWidget* view) { owner->addOwnSubView(view); };
    host.showMoreDrop = [owner] { return owner->showMoreDrop(); };
    host.setShowMoreDrop = [owner](bool shown) { owner->setShowMoreDrop(shown); };
    host.moreDropAreaContains = [owner](const QPoint& global) {
        const auto* menu = owner->window()->menuWindow();
        return menu && menu->isVisible() && menu->frameGeometry().contains(global);
    };
    host.checkMouseLocalToCloseMoreDrop = [] {
        if (toolkit::services().checkMouseLocalToCloseMoreDrop)
            toolkit::services().checkMouseLocalToCloseMoreDrop(QCursor::pos());
    };
    host.changeTrayIconNormal = [owner] { owner->changeTrayIconNormal(); };
    host.dashboardReleased = [owner] { return owner->dashboardReleased(); };
    host.mainScreenFrame = [owner]() -> std::optional<QRectF> {
        const auto screen = owner->window()->mainScreen();
        return screen ? std::optional<QRectF>(screen->frame) : std::nullopt;
    };
    host.moveWindowOrigin = [owner](const QPointF& origin) {
        VeloquinMainWindow* window = owner->window();
        QRectF frame = window->frame();
        frame.moveTo(origin);
        window->setFrame(window->flexibleFrame(frame));
    };
    return host;
}
