// What the dashboard asks of the world around it: the connection controller
// (through its relay, which the application registers), and the main window
// controller that owns the dashboard (a host filled in when it is made).
// Empty parts of the host are skipped.
#pragma once

#include "phone_features/VQNotification.h"

#include <QList>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class MCMessage;

// The connection controller and the mirroring window as the dashboard reaches them.
class DashboardControllerRelay {
public:
    virtual ~DashboardControllerRelay() = default;

    // The connection's key material is ready (the settings show the pass key).
    virtual void setIsCryptoPPShouldGenerated(bool ready) = 0;
    // The phone's display name; empty when the connection has none.
    virtual QString userFriendlyDisplayName() const = 0;
    virtual bool isTabletMode() const = 0;
    // The notification manager's records, newest first.
    virtual QList<std::shared_ptr<VQNotificationRecord>> notifies() const = 0;
    // 0 idle, 1 mirroring, 2 keyboard and mouse sharing, 3 dashboard only.
    virtual int mainState() const = 0;
    virtual void setMainState(int state) = 0;
    virtual bool isChangeModePopUp() const = 0;
    virtual void setIsHotspotWorking(bool working) = 0;

    virtual void launchAppWithNotify(const VQNotification::Ptr& record) = 0;
    // The phone is asked to clear every notification; the manager's list empties.
    virtual void clearAllNotification() = 0;
    // The manager drops one record the user removed on the desktop.
    virtual void removeNotifyRecord(const VQNotification::Ptr& record) = 0;
    // The record a following reply answers.
    virtual void setNotifyIsSent(const VQNotification::Ptr& record) = 0;
    // Sends a main-channel message on the current connection.
    virtual void postMessageViaMCCommunicator(const std::shared_ptr<MCMessage>& message) = 0;

    // Full-screen mirroring and the mirroring window.
    virtual bool isFullScreenActive() const = 0;
    // Closes the full-screen window and clears its active flag.
    virtual void closeFullScreen() = 0;
    virtual void initRotate() = 0;

    // The menu, indicators and drop zone.
    // VeloquinConnectionTypeUSB or VeloquinConnectionTypeWifi; empty without a connection.
    virtual QString connectionType() const = 0;
    virtual bool isUSBConnection() const = 0;
    // 0 no usable SIM, 1 SIM ready.
    virtual int simState() const = 0;
    // The phone's own hotspot: 1 on, 0 off.
    virtual int deviceHotspotStatus() const = 0;
    virtual bool isHotspotWorking() const = 0;
    virtual bool transferingFile() const = 0;
    virtual int getBatteryPercent() const = 0;
    // 0 good, 1 some loss, 2 heavy loss.
    virtual int wifiSignalQuality() const = 0;
    virtual QString peerMacAddress() const = 0;
    // 1: the received files.
    virtual void runFileTransferSelectedWithTag(int tag) = 0;
    // Ends the connection, its children given that long to finish.
    virtual void gracefullyStopWithTimeout(double seconds) = 0;
    // Mirroring to sharing, anything else to mirroring.
    virtual void switchMode() = 0;
    virtual bool isDisconnectPopup() const = 0;
    // The favourite-app bar's list changed: the phone's apps are marked on or off the dashboard.
    virtual void setIsOnDashboard(const QVariantList& icons) = 0;

    // The relay of the running application; none until it registers one.
    static DashboardControllerRelay* shared();
    static void setShared(DashboardControllerRelay* relay);
};

// The main window controller as its dashboard reaches it.
struct DashboardHost {
    QPointer<QWidget> mainWindow;
    // Stacks a strip on the dashboard, growing the window by its height.
    std::function<void(QWidget* view)> addOwnSubView;
    std::function<bool()> showMoreDrop;
    std::function<void(bool shown)> setShowMoreDrop;
    // The dashboard menu's drop-down area contains the global (Qt) point.
    std::function<bool(const QPoint& global)> moreDropAreaContains;
    // Closes the dashboard menu when the pointer lies outside it.
    std::function<void()> checkMouseLocalToCloseMoreDrop;
    std::function<void()> changeTrayIconNormal;
    // The main window is back at its first-launch view.
    std::function<bool()> dashboardReleased;
    // Mirroring from the dashboard: selected app 0, then the favourite run of no package.
    std::function<void()> openMirroring;
    // The change-mode confirmation or the direct switch from mirroring.
    std::function<void()> changeMode;
    // Puts the window's y-up origin there, fitted into the visible area.
    std::function<void(const QPointF& origin)> moveWindowOrigin;
    // The main screen's y-up frame.
    std::function<std::optional<QRectF>()> mainScreenFrame;
    // Opens a web address in the desktop's browser.
    std::function<void(const QUrl& url)> openUrl;

    // Menu, move and resize.
    // The more menu's place (y-up, in the window) and its drop-down kind.
    std::function<void(const QPointF& position)> setMoreDropPosition;
    std::function<void(int kind)> setMoreDropShow;
    std::function<void()> openSettingsClick;
    std::function<void()> faqsandtipsShow;
    // Removes the tool tips of the main window's information button.
    std::function<void()> clearInformationButtonToolTip;
    std::function<QString()> deviceName;
    std::function<int()> getMinSize;
    // The window's y-up frame, set displayed and not animated.
    std::function<QRectF()> windowFrame;
    std::function<void(const QRectF& frame)> setWindowFrame;
    std::function<void(const QPointF& delta, const QRectF& originalFrame)> moveWindowByDrag;
    // The frame pulled onto the screen and fitted as a saved frame would be.
    std::function<QRectF(const QRectF& frame)> fitFrameToScreen;
    std::function<void(const QString& name)> saveFrameUsingName;

    // Strips stacked on the dashboard.
    std::function<void(QWidget* view)> removeOwnSubView;
    std::function<void(QWidget* dropZone)> resizeDragDropSubView;
    std::function<void(QWidget* musicView)> resizeMusicViewWhenRemoveDragDrop;
    // The drop zone is expanded; the flag outlives the dashboard.
    std::function<bool()> isShowDragDropView;
    std::function<void()> updateWindowFrame;

    // The favourite-app bar: its clicks and list go to the main window
    // controller's favourites; growing by a row goes through the window.
    std::function<void(int kind)> setSelectedApp;
    std::function<void(const QVariantMap& entry)> handleSelectedFavouriteApp;
    std::function<void()> storeUserCustomize;
    std::function<bool()> isFavoritesPickerVisible;
    std::function<bool(double heightChange)> canResize;
    std::function<void(QWidget* view, const QRectF& newFrame, int resizeArea)> updateSubView;
};

namespace dashboard {
// The pointer in global Qt coordinates; tests replace the source.
QPoint pointerLocation();
void setPointerLocationSourceForTesting(std::function<QPoint()> source);
}  // namespace dashboard
