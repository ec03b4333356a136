// The dashboard's favourite-app bar: a grid of 45-point items under the
// header, one row up to seven items and two (the dashboard 45 points taller)
// from eight; a click runs the item (held back until apps can run), a right
// click on a phone app opens the reorder/delete menu, and reorder mode lets
// the apps between the fixed entries and "Add" be dragged, Done keeping and
// Cancel restoring the order.
#pragma once

#include "ui/favorites/FavoriteIconModel.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QVariantList>

#include <functional>
#include <optional>

class QAction;
class QListView;
class QMenu;
class QWidget;
class FavoriteBarListView;
class ZRButton;

// What the bar asks of the dashboard, the main window controller and the
// connection controller; empty parts are skipped.
struct FavoriteBarHost {
    std::function<int()> mainState;
    std::function<void()> initRotate;
    std::function<void(int kind)> setSelectedApp;
    std::function<void(const QVariantMap& entry)> handleSelectedFavouriteApp;
    std::function<void()> storeUserCustomize;
    // Marks the phone's apps as on or off the dashboard.
    std::function<void(const QVariantList& icons)> setIsOnDashboard;
    // Whether the main window may grow by this many points.
    std::function<bool(double heightChange)> canResize;
    // Gives a stacked view a new y-up frame, the window following its height change.
    std::function<void(QWidget* view, const QRectF& newFrame, int resizeArea)> updateSubView;
    // Resizes the window at its top edge from its current frame.
    std::function<void(double heightChange)> resizeWindowAtTop;
    // The dashboard's border: "dash_frame" with one row, "dash_frame_l" with two.
    std::function<void(const QString& imageName)> setHeaderImage;
    std::function<void(double dy)> moveHeader;
    // The whole-dashboard drop view takes the content's frame again.
    std::function<void()> refitDropView;
    std::function<bool()> isPickerVisible;
    // Reorder mode hides the header's more, minimise and close buttons (true)
    // and brings them back (false).
    std::function<void(bool editing)> setReorderChrome;
    std::function<void(bool shown)> setWifiShown;
};

class FavoriteAppBar : public QObject {
    Q_OBJECT
public:
    static constexpr double kItemSide = 45;
    static constexpr int kColumns = 7;
    static constexpr double kMargin = 5;
    // More items than this: the fifteenth stays hidden.
    static constexpr int kRowLimit = 14;

    // Takes the dashboard's container, reorder buttons, veil and menu.
    FavoriteAppBar(QWidget* container, ZRButton* cancelButton, ZRButton* doneButton, QWidget* veil, QMenu* menu,
                   QAction* reorderItem, QAction* deleteItem, FavoriteBarHost host, QObject* parent = nullptr);
    ~FavoriteAppBar() override;

    void setIcons(const QVariantList& icons);
    const QVariantList& icons() const { return m_model->icons(); }
    FavoriteIconModel* model() const { return m_model; }
    QListView* iconCollectionView() const;
    bool isItemHidden(int index) const;
    // The container's height for the current row count.
    double containerHeight() const;

    void setCanRunApp(bool canRun);
    bool canRunApp() const { return m_canRunApp; }
    int indexOfDelayApp() const { return m_indexOfDelayApp; }
    void setIsLoaded(bool loaded) { m_isLoaded = loaded; }
    bool isLoaded() const { return m_isLoaded; }

    // A left click on an item selects it and posts "RunFavouriteAppIsSelected".
    void clickItem(int index);
    // The handler of "RunFavouriteAppIsSelected".
    void setSelectedFavouriteApp();

    void updateViewDashBoard();
    bool isExpanded() const { return m_isExpanded; }

    // Reorder mode.
    void setCanEditItem();
    bool allowEdit() const { return m_allowEdit; }
    void cancelReorderFavoriteApps();
    void doneReorderFavoriteApps();

    // The favourite menu of the item at index; false when that item has none.
    // popUp: false prepares the menu without showing it (tests).
    bool showFavoriteMenu(int index, bool popUp = true);
    int indexFavoriteWillRemove() const { return m_indexFavoriteWillRemove; }
    void reorderFavoriteApp();
    void deleteFavoriteApp();

private:
    void listChanged();
    void setEditMode(bool editing);
    void applyHiddenItem();

    FavoriteBarHost m_host;
    QPointer<QWidget> m_container;
    QPointer<ZRButton> m_cancelButton;
    QPointer<ZRButton> m_doneButton;
    QPointer<QWidget> m_veil;
    QPointer<QMenu> m_menu;
    QPointer<QAction> m_reorderItem;
    QPointer<QAction> m_deleteItem;
    FavoriteIconModel* m_model = nullptr;
    FavoriteBarListView* m_view = nullptr;
    bool m_isExpanded = false;
    bool m_allowEdit = false;
    bool m_canRunApp = false;
    bool m_isLoaded = false;
    int m_indexOfDelayApp = -1;
    int m_indexFavoriteWillRemove = -1;
    int m_selectedIndex = -1;
    std::optional<QVariantList> m_restoreFavoriteApps;
};
