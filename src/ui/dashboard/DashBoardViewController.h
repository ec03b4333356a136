// The content of the main window while a phone is connected: header with the
// phone's name and the mirroring button, the notification list with its
// expanded views, and the places of the favourite bar, music area and drop
// zone. One per connection; the main window controller owns it.
#pragma once

#include "phone_features/VQExpandableNotificationDBView.h"
#include "phone_features/VQNotification.h"
#include "ui/dashboard/DashboardMenuRules.h"
#include "ui/dashboard/DashboardResizeGeometry.h"
#include "ui/dashboard/DashboardServices.h"
#include "ui/dashboard/DragDropDashBoardView.h"
#include "ui/dashboard/GTTableRowView.h"
#include "ui/dashboard/MoreMenuController.h"
#include "ui/dashboard/MoreMenuViews.h"
#include "ui/dashboard/NotificationTableView.h"
#include "ui/dashboard/SignalWifiTooltipView.h"
#include "platform/AttachedWindow.h"
#include "ui/toolkit/VeloquinHeaderView.h"
#include "ui/toolkit/VeloquinViewBase.h"
#include "ui/toolkit/ZRButton.h"

#include <QCursor>
#include <QList>
#include <QMap>
#include <QMenu>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class FavoriteAppBar;
class ImageExpandableNotification;
class MultiExpandableNotification;
class NASSequenceImageView;
class SingleExpandableNotification;
class TextField;
class VeloquinSubViewBase;
class VQReplyMessageView;

class DashBoardViewController : public QObject,
                                public NotificationTableDataSource,
                                public GTTableRowViewDelegate,
                                public VQExpandableViewDelegate {
    Q_OBJECT
public:
    static constexpr double kWidth = 344;
    // The drop zone's distance from the dashboard's sides.
    static constexpr double kDropStripInset = 6;
    static constexpr double kHeight = 330;
    static constexpr double kNotificationsHeight = 238;

    // Loads the views and wires them (awakeFromNib). relay: the connection
    // controller's, or none.
    DashBoardViewController(DashboardHost host, DashboardControllerRelay* relay, QObject* parent = nullptr);
    ~DashBoardViewController() override;

    // Called once the dashboard view is in the main window; later calls do nothing.
    void addDashboardView();

    // Header.
    void actionPhoneMirroring();
    void enableKMSClick();
    void minimizeDashboard();
    // The window is back from being minimised: the minimise button explains itself again.
    void windowDidDeminiaturize();
    void didClickOKButton();
    void tableClick();
    // The mirroring window's state (0..4): the button shows its loaded image
    // while mirrored, the animation runs while connecting.
    void followMirroringWindowState(int state);
    // The button's loaded image, and the loading animation, one at a time.
    void setPhoneMirroringLoaded(bool loaded);
    void setPhoneMirroringLoading(bool animating);
    void setDeviceName(const QString& name);
    QString deviceName() const;
    void setWifiImageName(const QString& name);
    QString wifiImageName() const;
    void setCloseButtonToolTip(const QString& toolTip);
    bool stillAlive() const { return m_stillAlive; }

    // Notification list.
    void setNotifies(const QList<std::shared_ptr<VQNotificationRecord>>& records);
    const QList<VQNotification::Ptr>& notifies() const { return m_notifies; }
    void clearAllNotifications();
    // The main window hides the list while its bottom lies below the screen.
    void setNotificationListHidden(bool hidden);
    void closeExpandableView() override;
    void executeAppIsSelected() override;
    void closeReplyMessageView() { closeExpandableView(); }
    QWidget* currentExpandView() const { return m_currentExpandView; }
    platform::AttachedWindow* expandNotification() const { return m_expandNotification; }
    // The number a call back from the reply form dials.
    QString replyPhoneNumber() const { return m_replyPhoneNumber; }

    // NotificationTableDataSource.
    int numberOfRowsInTableView() override;
    GTTableRowView* viewForRow(int row) override;

    // GTTableRowViewDelegate.
    void initExpandableView(GTTableRowView* row) override;
    void showExpandNotificationFromView(GTTableRowView* row) override;
    void removeNotification(GTTableRowView* row) override;
    bool isInShownMoreDropArea(const QPoint& global) const override;
    bool isDashboardReleased() const override;
    void rowClicked(GTTableRowView* row) override;

    // The dashboard menu, built anew at every opening.
    void setMoreMenu(MoreMenuController* menu) { m_moreMenu = menu; }
    MoreMenuController* moreMenu() const { return m_moreMenu; }
    void moreButtonClick();
    void initMoreMenu();
    bool isShowMoreDrop() const { return m_isShowMoreDrop; }
    // A click elsewhere closes the open menu; clicks in it or on the more button keep it.
    void checkMouseLocalToCloseMoreDrop(const QPoint& global);
    // The menu's item views in menu order (separators included) as last built.
    QList<dashboardmenu::Item> moreMenuItems() const { return m_menuItems; }
    ZRButton* menuItemButton(dashboardmenu::Item item) const { return m_itemButtons.value(item); }
    // Menu items.
    void enableHotspotClick();
    void browDeviceClick();
    void openSettingsClick();
    void openIcomingFileClick();
    void openInformationClick();
    void openHelpClick();
    void openFaqsandTips();
    void scanForDevicesClick();

    // Indicators: the battery popover on the title, the signal bubble on the connection icon.
    void ShowPopOver();
    void HiddenPopOver();
    platform::AttachedWindow* popOverBattery() const { return m_popOverBattery; }
    void ShowWifiSignal();
    void HiddenWifiSignal();
    platform::AttachedWindow* wifiMattachWindow() const { return m_wifiMattachWindow; }
    SignalWifiPopupContent* signalStrengthView() const { return m_signalStrengthView; }

    // Music strip and the display-sleep inhibition.
    void setupPlayMusicView(bool open);
    // The strip's own close: stops the music, stores the closed state and removes the strip.
    void closeMusicStrip();
    void disableScreenSaver();
    void enableScreenSaver();

    // Drop zone.
    void addDragDropViewToDashboard();
    void removeDragDropViewToDashboard();
    void didClickShowAndHideButton();
    // The height the drop zone will add when it comes in after the wake; 0
    // once it is in, or when the setting keeps it away.
    double dropZoneHeightToCome() const;

    // Favourite-app bar.
    FavoriteAppBar* favoriteBar() const { return m_favoriteBar.get(); }
    void setIcons(const QVariantList& icons);
    QVariantList icons() const;
    void canRunApp(bool canRun);
    void setIsLoaded(bool loaded);

    // Move and resize.
    int resizeAreaWithPoint(const QPointF& yUpPoint) const;
    QRectF titleViewRect() const;
    QRectF frameWithResizeArea(int area, const QRectF& frame, const QPointF& delta) const;
    void resizeWindowWithDeltaPoint(const QPointF& delta, int area, const QRectF& originalWindowFrame);
    // The cursor for the pointer at a y-up point of the dashboard.
    void cursorUpdate(const QPointF& yUpPoint);
    bool isTrackingMouse() const { return m_tracker != nullptr; }
    // Ends a move or resize of the window where the pointer left it and fits
    // the window onto the screen, as a release would; nothing without one.
    void dropWindowDrag();
    // Saves the window's frame as the dashboard's together with whether the
    // music strip is in it: a connection restores the frame less the strip,
    // which comes back by itself.
    void saveDashboardFrame();
    const QCursor& northSouthResizeCursor() const { return m_northSouthResizeCursor; }

    // Outlets.
    VeloquinViewBase* contentView() const { return m_contentView; }
    // Drags the window when the main window controller is its delegate; without
    // one its presses go on to the content view, which moves and resizes the window itself.
    VeloquinHeaderView* dashboardHeaderView = nullptr;
    TextField* titleText = nullptr;
    TextField* deviceNameLabel = nullptr;
    ZRButton* closeButton = nullptr;
    ZRButton* minimizeButton = nullptr;
    ZRButton* moreButton = nullptr;
    ZRButton* phoneMirroringButton = nullptr;
    NASSequenceImageView* loadingPSSScreenAnimate = nullptr;
    SignalWifiTooltipView* wifiImage = nullptr;
    QWidget* notificationsView = nullptr;
    NotificationTableView* notificationsTableView = nullptr;
    TextField* NotificationText = nullptr;
    TextField* noNotiLabel = nullptr;
    ZRButton* clearButton = nullptr;
    SingleExpandableNotification* singleExpandNotification = nullptr;
    MultiExpandableNotification* multiExpandNotification = nullptr;
    ImageExpandableNotification* imageExpandNotify = nullptr;
    VQReplyMessageView* replyMessageExpandView = nullptr;
    QWidget* favoriteAppContainer = nullptr;
    ZRButton* cancelReorderFavoriteAppButton = nullptr;
    ZRButton* doneReorderFavoriteAppButton = nullptr;
    QWidget* colorChangeView = nullptr;
    QMenu* favoriteMenu = nullptr;
    QAction* reorderItemMenu = nullptr;
    QAction* deleteItemMenu = nullptr;
    VeloquinSubViewBase* playMusicView = nullptr;
    // The drop view covering the dashboard, and the strip.
    DragDropDashBoardView* dragDropDashBoardView = nullptr;
    DragDropDashBoardView* dragdropNewView = nullptr;
    // The sharing item of the dashboard menu, once that menu has one.
    QPointer<ZRButton> dashboardMoreEnableKMSButton;
    // The dividing lines across the menu's two separator rows, while it has them.
    QPointer<ItemLineView> dashboarMoreLine1;
    QPointer<ItemLineView> dashboarMoreLine2;

    // State shared with the favourite bar, menu, music area and drop zone.
    int indexOfDelayApp = -1;
    bool allowEdit = false;
    bool isExpanded = false;
    bool isOpenMusicPlayer = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadNib();
    void setUpDropViews();
    void bringDropViewToFront();
    // The notification area keeps its height while strips come and go.
    void withNotificationsFixed(const std::function<void()>& change);
    void finishMouseTracking();
    // The window's frame pulled onto the screen.
    void fitWindowToScreen();
    bool overUSB() const;
    void setUpMenuButton(dashboardmenu::Item item);
    void awakeFromNib();
    void registerNotifications();
    void releaseAllData();
    void reloadNotifications();
    VQNotification::Ptr recordAt(int index) const;
    void sendNotiInfo(const VQNotification::Ptr& record, const QString& type);
    void fillExpandedHeader(VQExpandableNotificationDBView* view, GTTableRowView* row);
    void takeBackExpandedViews();
    // The notification area alone absorbs the content's height changes.
    void layoutForContentHeight();
    bool m_notificationsHeightSizable = true;
    double m_notificationsHeight = kNotificationsHeight;

    DashboardHost m_host;
    DashboardControllerRelay* m_relay;
    QPointer<VeloquinViewBase> m_contentView;
    // Holds the expanded views while no attached window shows one.
    QWidget* m_expandedViewShelf = nullptr;
    QList<VQNotification::Ptr> m_notifies;
    QPointer<platform::AttachedWindow> m_expandNotification;
    QPointer<QWidget> m_currentExpandView;
    QPointer<MoreMenuController> m_moreMenu;
    QString m_replyPhoneNumber;
    // The north-south cursor of resizing the dashboard with the mouse.
    QCursor m_northSouthResizeCursor;
    bool m_stillAlive = false;
    bool m_addedToWindow = false;
    bool m_dropZoneToCome = false;
    // The zone keeps the state the user left it in, collapsed or not.
    bool dropZoneOpensExpanded() const;

    bool m_isShowMoreDrop = false;
    QList<dashboardmenu::Item> m_menuItems;
    QMap<dashboardmenu::Item, QPointer<ZRButton>> m_itemButtons;
    QPointer<platform::AttachedWindow> m_popOverBattery;
    QPointer<platform::AttachedWindow> m_wifiMattachWindow;
    QPointer<SignalWifiPopupContent> m_signalStrengthView;
    std::unique_ptr<DashboardDragTracker> m_tracker;
    std::unique_ptr<FavoriteAppBar> m_favoriteBar;
    void setUpFavoriteBar();
    // Puts the bar right under the header's bottom edge (y-up); its height, 0 without a bar.
    double placeFavoriteBar(double headerBottom);
};
