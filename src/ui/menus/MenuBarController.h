// The status-bar item: a tray icon and a menu that follow the connection
// state, and the short balloon messages under the top of the screen for
// connections, a weak Wi-Fi link, hotspot changes and a blocking firewall.
#pragma once

#include "platform/AttachedWindow.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>
#include <optional>

class MenuBarController : public QObject {
    Q_OBJECT
public:
    struct Environment {
        // Asks whether the firewall refuses the ports the phone opens towards
        // us; the answer may come later (and must, when it comes, on this thread).
        std::function<void(std::function<void(bool blocked)> answer)> checkFireWall;
        // Whether a tray host is there; none: Qt's own answer.
        std::function<bool()> isSystemTrayAvailable;
        double balloonSeconds = 3;
        double hotspotBalloonDelay = 1;
        double connectionAfterFirewallDelay = 3;
    };

    // Menu types.
    enum Type { Disconnected = 0, Common = 1, Mirroring = 2, Connected = 3, Firewall = 4 };

    static MenuBarController* sharedInstance();

    MenuBarController();
    explicit MenuBarController(Environment environment);
    ~MenuBarController() override;

    void setUpBarMenuWithConnectionType(int type);
    // Enabling by title (see the main menu's forwarding).
    void updateMenuBarEnable(const QStringList& titles, bool enable);
    void updateMenuBarEnableSpecialTitle(const std::optional<QStringList>& titles, bool enable);
    // The connected menus' item for changing how the phone is connected.
    void changeConnect_USBWifiMode();

    void showPopUpWithString(const QString& text);
    // Where the balloon of a label of that size hangs from (y-up): below the
    // visible frame's top right corner, else, when it would cover the main
    // window there, beside the window on its left, else below the window's
    // title bar. The balloon reaches distance + 2 x margin beyond the label.
    static QPointF balloonAnchor(const QSizeF& label, const QRectF& visible, const QRectF& mainWindow,
                                 double distance, double margin);
    void terminatePopUp();
    void didClickBrowseMyMobile();
    void terminateVeloquin();
    // The quit items: the quit question first, unless the user declined it.
    void quitVeloquin();
    // The connection controller's main state changed (and once at start).
    void mainStateChanged(int state);
    // Checks the firewall; then, unless this controller has gone, remembers
    // the answer and hands it on.
    void checkFireWall(std::function<void(bool blocked)> then);

    QMenu* barMenu() const { return m_barMenu.get(); }
    // The connected menus' instant-hotspot item; none in the other menus.
    QAction* hotspotItem() const { return m_hotspotItem; }
    QSystemTrayIcon* trayIcon() const { return m_trayIcon; }
    QString iconName() const { return m_iconName; }
    int menuType() const { return m_type; }
    bool isFirewallOn() const { return m_isFirewallOn; }
    bool isConnected() const { return m_isConnected; }
    bool isWiFi() const { return m_isWiFi; }
    platform::AttachedWindow* balloon() const { return m_balloon; }

private:
    void registerNotifications();
    void setIcon(const QString& name);
    void showTrayIconIfHosted();
    QAction* addItem(const QString& key, std::function<void()> action, const QString& shortcut = {});
    void addCommonItems();
    // Title, role, presence and use of the hotspot item as the phone and the
    // hotspot are now; run before the menu shows.
    void refreshHotspotItem();
    // The enabling by title; remembers what it did to the hotspot item.
    void switchItem(QAction* item, bool enable);
    void openFAQsAndTipsPage();
    void showPreferenceSecurity();
    void connectedNotice(const QVariantMap& info);
    void disconnectedNotice(const QVariantMap& info);
    void showWeakendConnectionWithNotification(const QVariant& report);
    void showLater(double seconds, const QString& text, const char* selector);

    Environment m_env;
    QPointer<QSystemTrayIcon> m_trayIcon;
    std::unique_ptr<QMenu> m_barMenu;
    QPointer<platform::AttachedWindow> m_balloon;
    QString m_iconName;
    int m_type = -1;
    // Counts the menu builds: the launch's firewall answer stands only for the menu it was asked over.
    int m_menuBuilds = 0;
    int m_mainState = -1;
    bool m_isWiFi = false;
    bool m_isConnected = false;
    bool m_isFirewallOn = false;
    bool m_itemEnabled = true;
    // Counts the connected notices: a firewall answer for an earlier one is dropped.
    int m_connectedNotices = 0;
    QPointer<QAction> m_hotspotItem;
    // The enabling by title turned the hotspot item off (no SIM, sharing, a
    // popup at work); a refresh does not turn it on again.
    bool m_hotspotSwitchedOff = false;
};
