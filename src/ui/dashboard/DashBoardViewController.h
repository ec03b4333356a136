// The content of the main window while a phone is connected: header with the
// phone's name and the mirroring button, the notification list with its
// expanded views, and the places of the favourite bar, music area and drop
// zone. One per connection; the main window controller owns it.
#pragma once

#include "phone_features/VQExpandableNotificationDBView.h"
#include "phone_features/VQNotification.h"
#include "ui/dashboard/DashboardServices.h"
#include "ui/dashboard/GTTableRowView.h"
#include "ui/dashboard/MoreMenuController.h"
#include "ui/dashboard/NotificationTableView.h"
#include "platform/AttachedWindow.h"
#include "ui/toolkit/VeloquinViewBase.h"
#include "ui/toolkit/ZRButton.h"

#include <QCursor>
#include <QMenu>
#include <QObject>
#include <QPointer>

class ImageExpandableNotification;
class MultiExpandableNotification;
class NASSequenceImageView;
class SignalWifiFirstLauchView;
class SingleExpandableNotification;
class VeloquinSubViewBase;
class VQReplyMessageView;
class ZRTextField;

class DashBoardViewController : public QObject,
                                public NotificationTableDataSource,
                                public GTTableRowViewDelegate,
                                public VQExpandableViewDelegate {
    Q_OBJECT
public:
    static constexpr double kWidth = 344;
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
    void didClickOKButton();
    void tableClick();
    // The mirroring window's state (0..4): the button shows its loaded image
    // while mirrored, the animation runs while connecting.
    void followMirroringWindowState(int state);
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

    // The dashboard menu, while 5.133's more button has it open.
    void setMoreMenu(MoreMenuController* menu) { m_moreMenu = menu; }
    MoreMenuController* moreMenu() const { return m_moreMenu; }

    // Outlets.
    VeloquinViewBase* contentView() const { return m_contentView; }
    QWidget* dashboardHeaderView = nullptr;
    ZRTextField* titleText = nullptr;
    ZRTextField* deviceNameLabel = nullptr;
    ZRButton* closeButton = nullptr;
    ZRButton* minimizeButton = nullptr;
    ZRButton* moreButton = nullptr;
    ZRButton* phoneMirroringButton = nullptr;
    NASSequenceImageView* loadingPSSScreenAnimate = nullptr;
    SignalWifiFirstLauchView* wifiImage = nullptr;
    QWidget* notificationsView = nullptr;
    NotificationTableView* notificationsTableView = nullptr;
    ZRTextField* NotificationText = nullptr;
    ZRTextField* noNotiLabel = nullptr;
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
    QWidget* dragDropDashBoardView = nullptr;
    // The sharing item of the dashboard menu, once that menu has one.
    QPointer<ZRButton> kmsItemButton;

    // State shared with the favourite bar, menu, music area and drop zone.
    int indexOfDelayApp = -1;
    bool allowEdit = false;
    bool isExpanded = false;
    bool isOpenMusicPlayer = false;

private:
    void loadNib();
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
    QCursor m_resizeCursor;
    bool m_stillAlive = false;
    bool m_addedToWindow = false;
};
