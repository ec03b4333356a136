// The dashboard's side of its favourite-app bar: the bar takes the nib's
// container, reorder buttons (shown in the header in place of the window
// buttons), veil and menu, and reaches the window and controllers through
// the dashboard's host and relay.
#include "ui/dashboard/DashBoardViewController.h"

#include "ui/favorites/FavoriteAppBar.h"

void DashBoardViewController::setUpFavoriteBar()
{
    // Without a keeper of the phone's favourites (a dashboard on its own) there is no bar.
    if (!m_host.handleSelectedFavouriteApp) {
        for (ZRButton* button : {cancelReorderFavoriteAppButton, doneReorderFavoriteAppButton})
            button->hide();
        return;
    }
    // Cancel and Done stand where the more, minimise and close buttons were.
    // Only reorder mode shows them: hidden, they leave the header's buttons their clicks.
    for (ZRButton* button : {cancelReorderFavoriteAppButton, doneReorderFavoriteAppButton}) {
        button->setParent(dashboardHeaderView);
        button->hide();
    }
    platform::View::setFrameOf(cancelReorderFavoriteAppButton, QRectF(188, 48, 70, 24));
    platform::View::setFrameOf(doneReorderFavoriteAppButton, QRectF(264, 48, 70, 24));

    FavoriteBarHost host;
    host.mainState = [this] { return m_relay ? m_relay->mainState() : 0; };
    host.initRotate = [this] {
        if (m_relay)
            m_relay->initRotate();
    };
    host.setSelectedApp = m_host.setSelectedApp;
    host.handleSelectedFavouriteApp = m_host.handleSelectedFavouriteApp;
    host.storeUserCustomize = m_host.storeUserCustomize;
    host.isPickerVisible = m_host.isFavoritesPickerVisible;
    host.canResize = m_host.canResize;
    host.updateSubView = m_host.updateSubView;
    host.setIsOnDashboard = [this](const QVariantList& icons) {
        if (m_relay)
            m_relay->setIsOnDashboard(icons);
    };
    host.resizeWindowAtTop = [this](double change) {
        if (m_host.windowFrame)
            resizeWindowWithDeltaPoint(QPointF(0, change), 1, m_host.windowFrame());
    };
    // Only the top pieces change with the rows: the sides and bottom stay the dashboard's.
    host.setHeaderImage = [this](const QString& name) {
        m_contentView->setHeaderImage(name);
        m_contentView->update();
    };
    // A row more or less moves everything under the header; the notification
    // area takes what the window could not give.
    host.refitDropView = [this] {
        layoutForContentHeight();
        if (dragDropDashBoardView)
            dragDropDashBoardView->update();
    };
    host.setReorderChrome = [this](bool editing) {
        for (ZRButton* button : {moreButton, minimizeButton, closeButton})
            button->setVisible(!editing);
        allowEdit = editing;
    };
    host.setWifiShown = [this](bool shown) { wifiImage->setVisible(shown); };
    m_favoriteBar = std::make_unique<FavoriteAppBar>(favoriteAppContainer, cancelReorderFavoriteAppButton,
                                                     doneReorderFavoriteAppButton, colorChangeView, favoriteMenu,
                                                     reorderItemMenu, deleteItemMenu, std::move(host));
}

double DashBoardViewController::placeFavoriteBar(double headerBottom)
{
    if (!m_favoriteBar || !m_addedToWindow || favoriteAppContainer->parentWidget() != m_contentView)
        return 0;
    QRectF frame = platform::View::frameOf(favoriteAppContainer);
    frame.moveTo(frame.x(), headerBottom - frame.height());
    platform::View::setFrameOf(favoriteAppContainer, frame);
    return frame.height();
}

void DashBoardViewController::setIcons(const QVariantList& icons)
{
    if (!m_favoriteBar)
        return;
    m_favoriteBar->setIcons(icons);
    isExpanded = m_favoriteBar->isExpanded();
}

QVariantList DashBoardViewController::icons() const { return m_favoriteBar ? m_favoriteBar->icons() : QVariantList(); }

void DashBoardViewController::canRunApp(bool canRun)
{
    if (m_favoriteBar)
        m_favoriteBar->setCanRunApp(canRun);
}

void DashBoardViewController::setIsLoaded(bool loaded)
{
    if (m_favoriteBar)
        m_favoriteBar->setIsLoaded(loaded);
}
