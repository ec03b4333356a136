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
        const DashBoardViewController* dashboard = owner->dashboardController();
        const QWidget* menu = dashboard ? dashboard->moreMenu() : nullptr;
        return menu && menu->isVisible() && menu->geometry().contains(global);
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
    host.removeOwnSubView = [owner](QWidget* view) { owner->removeOwnSubView(view); };
    host.resizeDragDropSubView = [owner](QWidget* zone) { owner->resizeDragDropSubView(zone); };
    host.resizeMusicViewWhenRemoveDragDrop = [owner](QWidget* music) { owner->resizeMusicViewWhenRemoveDragDrop(music); };
    host.isShowDragDropView = [owner] { return owner->isShowDragDropView(); };
    host.getMinSize = [owner] { return owner->minSize(); };
    host.deviceName = [owner] { return owner->deviceName(); };
    host.windowFrame = [owner] { return owner->window()->frame(); };
    host.setWindowFrame = [owner](const QRectF& frame) { owner->window()->setFrame(frame, true, false); };
    host.moveWindowByDrag = [owner](const QPointF& delta, const QRectF& original) {
        owner->window()->moveWindowByDragWithDeltaPoint(delta, original);
    };
    host.fitFrameToScreen = [owner](const QRectF& frame) {
        VeloquinMainWindow* window = owner->window();
        return window->flexibleFrame(window->frameRectToShowAll(frame));
    };
    host.saveFrameUsingName = [owner](const QString& name) { owner->window()->saveFrameUsingName(name); };
    // The favourite bar grows and shrinks the window by its rows.
    host.canResize = [owner](double heightChange) { return owner->window()->canResize(heightChange); };
    host.updateSubView = [owner](QWidget* view, const QRectF& newFrame, int resizeArea) {
        owner->updateSubView(view, newFrame, resizeArea);
    };
    host.updateWindowFrame = [owner] { owner->window()->updateFrame(); };
    // The favourite bar's clicks and list, and the header's mirroring button, go to the favourites.
    host.setSelectedApp = [owner](int kind) { owner->favorites().setSelectedApp(kind); };
    host.handleSelectedFavouriteApp = [owner](const QVariantMap& entry) {
        owner->favorites().handleSelectedFavouriteAppWithPackage(entry);
    };
    host.storeUserCustomize = [owner] { owner->favorites().storeUserCustomize(); };
    host.isFavoritesPickerVisible = [owner] { return owner->isFavoritesPickerVisible(); };
    host.openMirroring = [owner] {
        owner->favorites().setSelectedApp(FavoriteAppsKeeper::PhoneMirroring);
        owner->favorites().handleSelectedFavouriteAppWithPackage({});
    };
    host.changeMode = [owner] { owner->morePanelActions().changeMode(); };
    host.openSettingsClick = [owner] { owner->morePanelActions().showSettingWC(); };
    host.faqsandtipsShow = [owner] { owner->morePanelActions().faqsandtipsShow(); };
    return host;
}
