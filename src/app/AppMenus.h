// The application's main menu and status-bar menu: fills the menus' services
// from the connection controller, the main window, the popup registry and the
// mirroring window, owns the main menu controller, and keeps both menus on the
// controller's main state. It is also the application delegate's menu service.
#pragma once

#include "app/AppServices.h"
#include "ui/menus/MenuBarController.h"

#include <QObject>
#include <QPointer>

#include <memory>

class AppPSSWindowServices;
class BPIncomingCallWindowController;
class MainMenuController;
class VQPairingFrontEnd;
class VeloquinMainController;
class VeloquinMainWindowController;
class ZRAppDelegate;
class ZRDisconnectionPopupWindowController;
class QWindow;

class AppMenus : public QObject, public VQMenuServices {
    Q_OBJECT
public:
    // What the menus act on; a null part leaves its items doing nothing.
    struct Parts {
        std::shared_ptr<VeloquinMainController> controller;
        VeloquinMainWindowController* mainWindow = nullptr;
        // The pairing front ends' scan for other devices.
        VQPairingFrontEnd* pairing = nullptr;
        BPIncomingCallWindowController* incomingCall = nullptr;
        // The connection controller's popup flags the connection-change question keeps.
        AppPSSWindowServices* windowServices = nullptr;
        // The status-bar menu's environment; without a firewall check, firewalld
        // on the system bus is asked.
        MenuBarController::Environment bar;
    };

    explicit AppMenus(Parts parts);
    ~AppMenus() override;
    AppMenus(const AppMenus&) = delete;
    AppMenus& operator=(const AppMenus&) = delete;

    // The quit items end the application through the delegate, which exists
    // after the menus; held weakly.
    void setApplicationDelegate(ZRAppDelegate* delegate);

    MainMenuController* mainMenu() const { return m_mainMenu.get(); }
    MenuBarController* menuBar() const;

    // VQMenuServices.
    void onConnectionWorking(bool working) override;
    void enableWindowMenuItems(bool enable) override;
    void switchEnableMainMenu(bool enable) override;
    void unRegisterNotifications() override;
    void reloadMenuBar() override;

private:
    void fillServices();
    void mainStateChanged(int state);
    // The connection-change items: the question, or the one already open to the front.
    void changeConnectUSBWifiMode();
    // The mirroring window is made anew for every session: it takes the
    // items' shortcuts when it first gets the keyboard focus.
    void focusWindowChanged(QWindow* window);

    Parts m_parts;
    QPointer<ZRAppDelegate> m_delegate;
    std::unique_ptr<MainMenuController> m_mainMenu;
    QPointer<ZRDisconnectionPopupWindowController> m_connectionMethodPopup;
};
