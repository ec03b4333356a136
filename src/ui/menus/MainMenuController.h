// The application's menu bar: the application menu, Connect, Window (the
// mirroring window's items) and Help. It follows the main state, titles the
// mode items, owns the status-bar menu and is ViewUtil's menu host. The
// desktop shows the bar as its global menu where it offers one; the actions
// also sit in the application's windows so their shortcuts work there.
#pragma once

#include "common/ViewUtil.h"
#include "ui/menus/MenuBarController.h"

#include <QAction>
#include <QMenuBar>
#include <QObject>
#include <QPointer>

#include <memory>

class MainMenuController : public QObject, public ViewUtilMenuHost {
    Q_OBJECT
public:
    static MainMenuController* sharedInstance();

    // menuBar: the status-bar menu to own; none: one is made.
    explicit MainMenuController(std::unique_ptr<MenuBarController> menuBar = nullptr);
    ~MainMenuController() override;

    // ViewUtilMenuHost.
    QMenuBar* mainMenuBar() override { return m_menuBar.get(); }
    void updateMenuBarSpecialTitle(const std::optional<QStringList>& titles, bool enable) override;
    void updateMenuBar(const QStringList& titles, bool enable) override;

    // The main state changed (and once at load): the menu type and the menus shown.
    void mainStateChanged(int state);
    void updateConnectionMenu();
    // The mode titles for a status-menu type.
    void updateWindowMenu(int type);
    // The mode-switch shortcut as the key equivalent of the item that
    // switches modes now: sharing while mirroring, mirroring while sharing.
    // With no key-equivalent text stored the default is stored first.
    void updateMenuForShortCutChange();
    void enableWindowMenuItems(bool enable);
    void changeSkinAlwaysOnTopState(bool on);
    void unRegisterNotifications();
    // The window takes every item's shortcut.
    void addActionsToWindow(QWidget* window);

    MenuBarController* menuBarController() const { return m_menuBarController.get(); }
    int connectionType() const { return m_connectionType; }

    QMenu* connectMenu() const { return m_connectMenu; }
    QMenu* windowMenu() const { return m_windowMenu; }
    QMenu* helpMenu() const { return m_helpMenu; }
    QAction* aboutVeloquinMenuItem() const { return m_about; }
    QAction* preferencesMenuItem() const { return m_preferences; }
    QAction* quitVeloquinMenuItem() const { return m_quit; }
    QAction* enablePhoneScreenSharingMenuItem() const { return m_phoneScreenSharing; }
    QAction* enableKeyboardAndMouseSharingMenuItem() const { return m_kms; }
    QAction* browseDeviceMenuItem() const { return m_browseDevice; }
    QAction* separatorMenuItem() const { return m_separator; }
    QAction* scanConnectMenuItem() const { return m_scan; }
    QAction* changeConnectMenuItem() const { return m_changeConnect; }
    QAction* alwaysOnTopMenuItem() const { return m_alwaysOnTop; }
    QAction* minimizeMenuItem() const { return m_minimize; }
    QAction* maximizeMenuItem() const { return m_maximize; }
    QAction* rotateSkinWindowOnMenuBar() const { return m_rotate; }
    QAction* captureMenuItem() const { return m_capture; }
    QAction* enablePresentationModeMenuItem() const { return m_presentation; }
    QAction* openHelpPageMenuItem() const { return m_helpPage; }
    QList<QAction*> windowItems() const;

    // Item actions.
    void enablePhoneScreenSharing();
    void enableKeyboardAndMouseSharing();
    void changeConnect_USBWifiMode();
    void alwaysOnTopSkinWindowOnMenuBar();

private:
    void build();
    void registerNotifications();
    QAction* item(QMenu* menu, const QString& key, std::function<void()> action, const QString& shortcut = {});
    void setPresentationTitle(bool on);

    std::unique_ptr<QMenuBar> m_menuBar;
    std::unique_ptr<MenuBarController> m_menuBarController;
    QPointer<QMenu> m_appMenu;
    QPointer<QMenu> m_connectMenu;
    QPointer<QMenu> m_windowMenu;
    QPointer<QMenu> m_helpMenu;
    QPointer<QAction> m_about, m_preferences, m_quit;
    QPointer<QAction> m_phoneScreenSharing, m_kms, m_browseDevice, m_separator, m_scan, m_changeConnect;
    QPointer<QAction> m_alwaysOnTop, m_minimize, m_maximize, m_rotate, m_capture, m_presentation;
    QPointer<QAction> m_helpPage;
    int m_connectionType = 0;
};
