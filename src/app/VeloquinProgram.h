// The veloquin program's objects as the program makes and connects them, for
// main's event loop and for a check of their wiring. A QApplication must exist.
#pragma once

#include <functional>
#include <memory>

class AppMenus;
class AppModeControllers;
class AppPhoneFeatures;
class AppWindowServicesAssembly;
class NortavoUSBDriverManager;
class VQCallsAndNotifications;
class VeloquinMainController;
class VeloquinMainWindowController;
class ZRAppDelegate;
class ZRApplication;

class VeloquinProgram {
public:
    // The assembled program's main objects, valid while the body runs.
    struct Assembly {
        std::shared_ptr<VeloquinMainController> controller;
        VeloquinMainWindowController* mainWindow = nullptr;
        AppWindowServicesAssembly* windows = nullptr;
        AppMenus* menus = nullptr;
        ZRAppDelegate* delegate = nullptr;
        ZRApplication* application = nullptr;
        VQCallsAndNotifications* notificationsAndCalls = nullptr;
        AppModeControllers* modeControllers = nullptr;
        AppPhoneFeatures* phoneFeatures = nullptr;
        NortavoUSBDriverManager* driverManager = nullptr;
    };
    using Body = std::function<int(Assembly&)>;

    // Makes and connects the program's objects, runs body over them, takes
    // them apart again in order and returns what body returned.
    static int assembleAndRun(const Body& body);
};
