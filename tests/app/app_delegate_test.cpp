// The application delegate: launch order, the launch checks that end a second
// copy or a copy beside a conflicting application before any window, device
// detection once per process, the quit protocol idle and during a connection,
// the reopen rule, live-update failures and the Wi-Fi images.
#include "AppDoubles.h"
#include "LoopbackConnection.h"

#include "CRM/CRMLogController.h"
#include "Veloquin/USBAttachWatcher.h"
#include "app/DeviceNotifierThreads.h"
#include "app/SingleInstanceGuard.h"
#include "app/VQMutexCheck.h"
#include "app/ZRAppDelegate.h"
#include "app/ZRProcesses.h"
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <condition_variable>

namespace {

using apptest::Log;

// Notifier bodies that count their runs and wait until stopped.
struct NotifierBodies {
    std::atomic<int> usbRuns{0};
    std::atomic<int> networkRuns{0};
    std::atomic<bool> usbStop{false};
    std::atomic<bool> networkStop{false};

    DeviceNotifierThreads::Bodies bodies()
    {
        auto waitFor = [](std::atomic<bool>& flag) {
            while (!flag.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        };
        return {[this, waitFor] { ++usbRuns; waitFor(usbStop); }, [this] { usbStop = true; },
                [this, waitFor] { ++networkRuns; waitFor(networkStop); }, [this] { networkStop = true; }};
    }
};

struct App : apptest::LoopbackConnection {
    Log appLog;
    apptest::MainWindowDouble window{appLog};
    apptest::MenusDouble menus{appLog};
    apptest::AlertsDouble alerts{appLog};
    apptest::CrashReporterDouble crashReporter{appLog};
    apptest::LiveUpdateDouble liveUpdate;
    QTemporaryDir runtime;
    SingleInstanceGuard guard{runtime.path()};
    QList<QVariantMap> processes;
    VQMutexCheck mutexCheck{&alerts, {}, [this] { return processes; }};
    NotifierBodies notifier;
    DeviceNotifierThreads threads{notifier.bodies()};
    int connectivityStops = 0;
    std::vector<int> exits;
    std::unique_ptr<ZRAppDelegate> delegate;
    std::unique_ptr<ZRApplication> application;

    App()
    {
        ZRAppDelegate::Parts parts;
        parts.controller = controller;
        parts.services = {&window, &menus, nullptr, &alerts, &crashReporter, &liveUpdate};
        parts.instanceGuard = &guard;
        parts.mutexCheck = &mutexCheck;
        parts.notifierThreads = &threads;
        parts.stopConnectivityOperator = [this] { ++connectivityStops; };
        delegate = std::make_unique<ZRAppDelegate>(parts);
        ZRAppDelegate::Timing timing;
        timing.liveUpdateAlertDelay = 0.01;
        timing.safeTerminateDelay = 0.01;
        timing.wifiSignalInterval = 3600;
        delegate->setTiming(timing);
        application = std::make_unique<ZRApplication>(delegate.get(), [this](int code) { exits.push_back(code); });
        delegate->setApplication(application.get());
    }
    ~App()
    {
        delegate.reset();
        vqtest::spinFor(10);
    }
};

TEST(ZRAppDelegate, LaunchRunsItsStepsInOrderAndCountsTheRun)
{
    App app;
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setObject("LastestUSBDevice", QVariantMap{{"SUID", "x"}});
    defaults.setObject("SwitchToUSBDevice", true);
    defaults.setBool("ScanForOtherDevices", true);
    const auto runsBefore = CRMLogController::sharedInstance().runCounter();

    ASSERT_TRUE(app.application->finishLaunching());
    EXPECT_EQ(app.appLog.lines(), (QStringList{"crashReporter.start", "window.setDelegate 1", "window.show"}));
    EXPECT_EQ(app.window.delegate, app.delegate.get());
    EXPECT_EQ(app.liveUpdate.delegate, app.delegate.get());
    // Started on the main loop, and done before the launch goes on.
    EXPECT_EQ(app.liveUpdate.checks, 1);
    EXPECT_TRUE(app.liveUpdate.checkedOnTheMainThread);
    EXPECT_EQ(CRMLogController::sharedInstance().runCounter(), runsBefore + 1);
    EXPECT_FALSE(defaults.hasStoredValue("LastestUSBDevice"));
    EXPECT_FALSE(defaults.hasStoredValue("SwitchToUSBDevice"));
    EXPECT_FALSE(defaults.boolForKey("ScanForOtherDevices"));
    EXPECT_TRUE(app.exits.empty());
}

TEST(ZRAppDelegate, ASecondCopyEndsBeforeAnyWindowAndLeavesTheUsageFileAlone)
{
    App app;
    SingleInstanceGuard running(app.runtime.path());
    ASSERT_TRUE(running.claim());
    int reopens = 0;
    QObject::connect(&running, &SingleInstanceGuard::reopenRequested, [&] { ++reopens; });
    QFile::remove(CRMLogController::usageFilePath());

    std::thread second([&] { EXPECT_FALSE(app.application->finishLaunching()); });
    ASSERT_TRUE(vqtest::spinUntil([&] { return reopens == 1; }));
    second.join();
    EXPECT_EQ(app.exits, std::vector<int>{0});
    EXPECT_FALSE(app.appLog.contains("window.show"));
    EXPECT_FALSE(app.appLog.contains("crashReporter.start"));
    EXPECT_FALSE(QFile::exists(CRMLogController::usageFilePath()));
}

TEST(ZRAppDelegate, AConflictingApplicationEndsTheLaunchAfterItsAlert)
{
    App app;
    app.processes = {{{ZRProcessExecutableKey, "Tessarine"}}};
    EXPECT_FALSE(app.application->finishLaunching());
    EXPECT_EQ(app.appLog.lines().value(0),
              "alert Nortavo Tessarine is running. Please close Nortavo Tessarine, and then run Veloquin again.");
    EXPECT_FALSE(app.appLog.contains("window.show"));
    EXPECT_FALSE(app.appLog.contains("crashReporter.start"));
    EXPECT_EQ(app.exits, std::vector<int>{0});
}

TEST(ZRAppDelegate, DeviceDetectionStartsOncePerProcess)
{
    App app;
    ASSERT_TRUE(app.application->finishLaunching());
    app.appLog.clear();
    app.delegate->willBeStartDeviceNotify();
    app.delegate->willBeStartDeviceNotify();
    ASSERT_TRUE(vqtest::spinUntil([&] { return app.notifier.usbRuns == 1 && app.notifier.networkRuns == 1; }));
    vqtest::spinFor(20);
    EXPECT_EQ(app.notifier.usbRuns, 1);
    EXPECT_EQ(app.notifier.networkRuns, 1);
    EXPECT_TRUE(app.delegate->isStartedScanDevice());
    EXPECT_EQ(app.appLog.lines(), (QStringList{"menus.connectionWorking 0", "menus.windowItems 0"}));
    EXPECT_EQ(app.controller->parentOperator(), app.delegate.get());
    EXPECT_EQ(platform::UserDefaults::standardUserDefaults().stringForKey("ConnectionWindowConnectVia"),
              "ConnectionWindowConnectViaUSB");

    // One observer: the USB notifier's post reaches the main window once, on that thread.
    std::thread([] {
        platform::NotificationCenter::defaultCenter().post(DEVICE_CHANGED, nullptr,
                                                           {{NOTIFIER_NOTI_LOCATION_ID, 0x14100000}, {NOTIFIER_NOTI_EVENT_TYPE, 1}});
    }).join();
    EXPECT_EQ(app.appLog.count("window.deviceChanged 1"), 1);
}

TEST(ZRAppDelegate, QuitWhileIdleEndsAtOnceAndWritesTheUsageFile)
{
    App app;
    ASSERT_TRUE(app.application->finishLaunching());
    app.delegate->willBeStartDeviceNotify();
    QFile::remove(CRMLogController::usageFilePath());
    app.appLog.clear();

    app.application->terminate();
    EXPECT_EQ(app.exits, std::vector<int>{0});
    EXPECT_EQ(app.appLog.lines(), (QStringList{"menus.unRegister", "menus.reload"}));
    EXPECT_TRUE(app.notifier.usbStop && app.notifier.networkStop);
    EXPECT_EQ(app.connectivityStops, 1);
    EXPECT_EQ(app.liveUpdate.cancels, 1) << "an update check waiting for its service outlives the application";
    EXPECT_TRUE(QFile::exists(CRMLogController::usageFilePath()));
    app.application->terminate();
    EXPECT_EQ(app.exits, std::vector<int>{0}) << "ended once";
}

TEST(ZRAppDelegate, QuitDuringAConnectionWaitsForItsGracefulEnd)
{
    App app;
    ASSERT_TRUE(app.application->finishLaunching());
    app.delegate->willBeStartDeviceNotify();
    app.controller->startWithConnectionInfo(app.info);
    ASSERT_TRUE(app.connected());
    QFile::remove(CRMLogController::usageFilePath());

    app.application->terminate();
    EXPECT_TRUE(app.application->isTerminationPending());
    EXPECT_TRUE(app.exits.empty());
    app.application->terminate();
    EXPECT_EQ(app.controller->state(), ZROperatorStateTearingDown) << "the second request adds nothing";

    ASSERT_TRUE(vqtest::spinUntil([&] { return !app.exits.empty(); }, 8000));
    EXPECT_EQ(app.exits, std::vector<int>{0});
    EXPECT_EQ(app.controller->state(), ZROperatorStateStopped);
    // The phone reads the finish request on its own socket, maybe a pass later.
    EXPECT_TRUE(vqtest::spinUntil([&] { return app.receivedCount("FinishApp") == 1; })) << "the phone was told";
    EXPECT_TRUE(QFile::exists(CRMLogController::usageFilePath()));
}

TEST(ZRAppDelegate, SafeTerminateStopsTheConnectionThenQuits)
{
    App app;
    ASSERT_TRUE(app.application->finishLaunching());
    app.delegate->willBeStartDeviceNotify();
    app.controller->startWithConnectionInfo(app.info);
    ASSERT_TRUE(app.connected());
    app.delegate->controllerSafeTerminate();
    ASSERT_TRUE(vqtest::spinUntil([&] { return !app.exits.empty(); }, 8000));
    EXPECT_EQ(app.exits, std::vector<int>{0});
    EXPECT_EQ(app.controller->state(), ZROperatorStateStopped);
}

TEST(ZRAppDelegate, ReopenShowsAHiddenWindowUnlessIdleWithADashboard)
{
    struct Case {
        const char* what;
        bool dashboard;
        bool visible;
        bool handled;
        QStringList calls;
    };
    const std::vector<Case> cases = {
        {"idle with a dashboard", true, false, false, {}},
        {"visible", false, true, true, {}},
        {"hidden", false, false, true, {"window.makeVisible", "window.closeToolTip NAS_BUTTON_CLOSE"}},
    };
    for (const Case& c : cases) {
        App app;
        app.window.dashboard = c.dashboard;
        app.window.visible = c.visible;
        EXPECT_EQ(app.delegate->applicationShouldHandleReopen(c.visible), c.handled) << c.what;
        EXPECT_EQ(app.appLog.lines(), c.calls) << c.what;
    }
}

TEST(ZRAppDelegate, ALiveUpdateFailureWarnsAndTheApplicationGoesOn)
{
    App app;
    app.delegate->liveUpdateControllerDidFail("no server");
    EXPECT_EQ(app.appLog.lines(), (QStringList{"menus.connectionWorking 0", "menus.windowItems 0"}));
    ASSERT_TRUE(vqtest::spinUntil([&] { return app.alerts.shown.size() == 1; }));
    EXPECT_EQ(app.alerts.shown[0].messageText, "Warning!");
    EXPECT_EQ(app.alerts.shown[0].informativeText, "no server");

    app.appLog.clear();
    app.delegate->liveUpdateControllerDidCancelDownloadFile();
    EXPECT_EQ(app.appLog.lines(), (QStringList{"menus.connectionWorking 0", "menus.windowItems 0"}));
}

TEST(ZRAppDelegate, WifiImagesFollowTheReadingWhileNoUsbConnectionIsUp)
{
    App app;
    app.delegate->checkWifiSignalOfMac(-60);
    EXPECT_EQ(app.window.dashboardWifiImage, "app_bar_icon_wifi_03");
    EXPECT_EQ(app.window.firstLaunchWifiImage, "app_bar_icon_wifi_03");
}

} // namespace
