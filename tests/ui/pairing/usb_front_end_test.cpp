// The USB connect front end over the library double: which phone list starts
// a connection, the 3 s duplicate window of plug events, and the scan for
// other devices.
#include "ControllerDoubles.h"
#include "FakeConnLib.h"

#include "Veloquin/ZLVConnectivityOperator.h"
#include "platform/UserDefaults.h"
#include "ui/pairing/USBConnectFrontEnd.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

QVariantMap plug(std::uint32_t location, int event)
{
    return {{QStringLiteral("NOTIFIER_NOTI_LOCATION_ID"), location}, {QStringLiteral("NOTIFIER_NOTI_EVENT_TYPE"), event}};
}

struct USBFixture : controllertest::Harness, ::testing::Test {
    std::shared_ptr<ZLVConnectivityOperator> op = std::make_shared<ZLVConnectivityOperator>();
    std::mutex commandsMutex;
    std::vector<std::uint32_t> startAppCommands;
    std::atomic<bool> sleeping{false};
    int discoveryStops = 0;
    std::unique_ptr<USBConnectFrontEnd> usb;

    USBFixture()
    {
        fakeconnlib::reset();
        platform::UserDefaults::standardUserDefaults().removeObject(QStringLiteral("LastestUSBDevice"));
        controller->setTiming(controllertest::fastControllerTiming(5.0));
        usb = makeFrontEnd(std::chrono::milliseconds(3000));
        op->setDelegate(usb.get());
    }
    ~USBFixture() override
    {
        op->setDelegate(nullptr);
        fakeconnlib::reset();
    }
    std::unique_ptr<USBConnectFrontEnd> makeFrontEnd(std::chrono::milliseconds window)
    {
        USBConnectFrontEnd::Services services;
        services.connectivity = op;
        services.controller = controller;
        services.stopWlanDiscovery = [this] { ++discoveryStops; };
        services.isSleeping = [this] { return sleeping.load(); };
        services.sendStartAppCommand = [this](std::uint32_t location) {
            std::lock_guard<std::mutex> lock(commandsMutex);
            startAppCommands.push_back(location);
        };
        services.markKelvraDevice = [](const USBDevice::Ptr& device) { device->setIsKelvraDevice(device->locationId() == 0x14200000); };
        services.duplicateWindow = window;
        return std::make_unique<USBConnectFrontEnd>(std::move(services));
    }
    static USBDevice::Ptr phone(const char* suid, const char* serial, const char* path)
    {
        const CONN_DEVICE_INFO record = fakeconnlib::makeDeviceInfo(suid, "PHONESIM-P1", serial, path);
        return USBDevice::initWithDeviceInfo(&record);
    }
    std::size_t commandCount()
    {
        std::lock_guard<std::mutex> lock(commandsMutex);
        return startAppCommands.size();
    }
};

TEST_F(USBFixture, OnePhoneConnectsTwoDoNot)
{
    const auto first = phone("SUID-1", "SERIAL1", "14100000");
    const auto second = phone("SUID-2", "SERIAL2", "14200000");
    op->addDeviceShouldNotify(first, false);
    op->addDevice(second);
    EXPECT_EQ(controller->connectionInfo(), nullptr);
    EXPECT_EQ(discoveryStops, 0);

    // The removal leaves one phone, which is connected at once.
    usb->connectivityOperatorDidRemoveDevice(op.get(), first);
    EXPECT_EQ(controller->connectionInfo(), nullptr); // the operator still lists both
    op->removeDevice(first);
    ASSERT_NE(controller->connectionInfo(), nullptr);
    EXPECT_EQ(controller->connectionInfo()->usbDevice(), second);
    EXPECT_EQ(controller->connectionInfo()->connectionType(), VeloquinConnectionTypeUSB);
    EXPECT_TRUE(second->isRunConnect());
    EXPECT_TRUE(second->isKelvraDevice());
    EXPECT_EQ(discoveryStops, 1);
    const QVariantMap last = platform::UserDefaults::standardUserDefaults().dictionaryForKey(QStringLiteral("LastestUSBDevice"));
    EXPECT_EQ(last.value(QStringLiteral("SerialNumber")).toString(), QStringLiteral("SERIAL2"));
    EXPECT_EQ(last.value(QStringLiteral("SUID")).toString(), QStringLiteral("SUID-2"));

    // A connection record blocks any further start.
    const auto held = controller->connectionInfo();
    usb->startUSBConnectionWithDevice(first);
    EXPECT_EQ(controller->connectionInfo(), held);
    EXPECT_FALSE(first->isRunConnect());
}

TEST_F(USBFixture, TwoPlugsOfOneLocationWithinTheWindowGiveOneCommand)
{
    usb->deviceChanged(plug(0x14100000, 1), true);
    usb->deviceChanged(plug(0x14100000, 1), true);
    EXPECT_EQ(commandCount(), 1u);
    // Another location is its own.
    usb->deviceChanged(plug(0x14300000, 1), true);
    EXPECT_EQ(commandCount(), 2u);
    // A removal forgets the location at once.
    usb->deviceChanged(plug(0x14100000, 2), true);
    usb->deviceChanged(plug(0x14100000, 1), true);
    EXPECT_EQ(commandCount(), 3u);
}

TEST_F(USBFixture, PlugAfterTheWindowIsSentAgain)
{
    usb = makeFrontEnd(std::chrono::milliseconds(100));
    usb->deviceChanged(plug(7, 1), true);
    usb->deviceChanged(plug(7, 1), true);
    EXPECT_EQ(commandCount(), 1u);
    EXPECT_TRUE(vqtest::spinUntil([&] {
        usb->deviceChanged(plug(7, 1), true);
        return commandCount() == 2u;
    }));
}

TEST_F(USBFixture, DashboardSleepAndIgnoreFlag)
{
    // With the dashboard shown every plug gets the command.
    usb->deviceChanged(plug(9, 1), false);
    usb->deviceChanged(plug(9, 1), false);
    EXPECT_EQ(commandCount(), 2u);

    sleeping = true;
    usb->deviceChanged(plug(10, 1), true);
    EXPECT_EQ(commandCount(), 2u);
    sleeping = false;

    // After a refused pass key one arrival is ignored, then the flag is gone.
    controller->setShouldIgnoreDeviceAddEvent(true);
    usb->deviceChanged(plug(11, 1), true);
    EXPECT_EQ(commandCount(), 2u);
    EXPECT_FALSE(controller->shouldIgnoreDeviceAddEvent());
    usb->deviceChanged(plug(11, 1), true);
    EXPECT_EQ(commandCount(), 3u);

    // An event without its fields is dropped.
    usb->deviceChanged({}, true);
    EXPECT_EQ(commandCount(), 3u);
}

TEST_F(USBFixture, PlugEventsFromAnotherThread)
{
    std::thread notifier([&] {
        for (int i = 0; i < 50; ++i)
            usb->deviceChanged(plug(42, 1), true);
    });
    notifier.join();
    EXPECT_EQ(commandCount(), 1u);
}

TEST_F(USBFixture, ScanForOtherDevicesOverWifiMarksBothDefaults)
{
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    defaults.removeObject(QStringLiteral("SCANNING_OTHER_DEVICES"));
    defaults.removeObject(QStringLiteral("ScanForOtherDevices"));
    auto info = std::make_shared<ConnectionInfo>();
    info->setConnectionType(VeloquinConnectionTypeWifi);
    info->setPeerIpAddress(QStringLiteral("127.0.0.1"));
    VeloquinMainController::MainChannelSettings channel;
    channel.phonePort = 9; // nothing listens: the connection ends by itself
    channel.timing = mctest::fastChannelTiming();
    controller->setMainChannelSettings(channel);
    controller->startWithConnectionInfo(info);
    usb->scanMyDevices();
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("SCANNING_OTHER_DEVICES")));
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("ScanForOtherDevices")));
    EXPECT_TRUE(vqtest::spinUntil([&] { return controller->state() == ZROperatorStateStopped; }, 8000));
}

// The user's scan for other phones ended the connection of the phone still
// plugged in: the next device list, which lets in no phone while the scan
// stands, starts nothing with the phone the operator still knows; once a
// connection came up and cleared the scan, the phone present is taken again.
TEST_F(USBFixture, AScanForOtherPhonesHoldsThePhoneStillPluggedIn)
{
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    const auto left = phone("SUID-1", "SERIAL1", "14100000");
    op->addDeviceShouldNotify(left, false);
    left->setIsRunConnect(true);

    defaults.setBool(QStringLiteral("ScanForOtherDevices"), true);
    usb->connectivityOperatorStarted(op.get());
    EXPECT_EQ(controller->connectionInfo(), nullptr) << "the phone the user left was taken up again";

    defaults.setBool(QStringLiteral("ScanForOtherDevices"), false);
    usb->connectivityOperatorStarted(op.get());
    ASSERT_NE(controller->connectionInfo(), nullptr);
    EXPECT_EQ(controller->connectionInfo()->usbDevice(), left);
}

} // namespace

// Start pressed again while the connection daemon has not yet answered the
// first press's start: that start goes on, and nothing waits for the daemon.
TEST_F(USBFixture, StartPressedAgainWhileTheDaemonIsLateWaitsForNothing)
{
    std::mutex mutex;
    std::condition_variable answered;
    bool answer = false;
    std::atomic<int> asked{0};
    fakeconnlib::state().daemonAnswers = [&] {
        ++asked;
        std::unique_lock<std::mutex> lock(mutex);
        answered.wait_for(lock, std::chrono::seconds(3), [&] { return answer; });
    };
    usb->startUSBService();
    ASSERT_TRUE(vqtest::spinUntil([&] { return asked.load() == 1; }, 3000));
    QElapsedTimer again;
    again.start();
    usb->startUSBService();
    EXPECT_LT(again.elapsed(), 1000) << "the second Start waited for the daemon's answer";
    {
        std::lock_guard<std::mutex> lock(mutex);
        answer = true;
        answered.notify_all();
    }
    EXPECT_TRUE(vqtest::spinUntil([&] { return op->isRunning(); }, 3000)) << "the first start did not go on";
    EXPECT_EQ(fakeconnlib::state().startupCalls, 1);
}
