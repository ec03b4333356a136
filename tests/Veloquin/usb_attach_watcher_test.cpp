#include "Veloquin/LibusbAttachSource.h"
#include "Veloquin/USBAttachWatcher.h"
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <thread>

namespace {

// Arrivals and removals fed by the test: what is attached at arming, then one
// batch of events per pass of the loop.
class FakeSource : public USBAttachSource {
public:
    std::vector<USBArrival> attachedAtArm;
    int armStatus = 0;
    std::deque<std::function<void(Listener&)>> passes;
    std::atomic<bool> interrupted{false};
    std::atomic<int> passesRun{0};
    bool disarmed = false;

    int arm(Listener* listener) override
    {
        m_listener = listener;
        for (const auto& arrival : attachedAtArm)
            listener->usbDeviceArrived(arrival);
        return armStatus;
    }
    void disarm() override { disarmed = true; }
    void handleEvents(int) override
    {
        ++passesRun;
        if (passes.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return;
        }
        auto pass = passes.front();
        passes.pop_front();
        pass(*m_listener);
    }
    void interrupt() override { interrupted = true; }

private:
    Listener* m_listener = nullptr;
};

DeviceConfig testConfig()
{
    DeviceConfig config;
    config.vendorId = 0x1234;
    config.productIdFirst = 0x6000;
    config.productIdLast = 0x60FF;
    config.ptpProductIds = {0x6010, 0x6011, 0x6012};
    return config;
}

USBArrival phone(std::uintptr_t id, std::uint32_t location, std::uint16_t product = 0x6001,
                 std::uint16_t vendor = 0x1234)
{
    USBArrival arrival;
    arrival.device = reinterpret_cast<const void*>(id);
    arrival.name = QStringLiteral("usb test");
    arrival.vendorId = vendor;
    arrival.productId = product;
    arrival.locationId = location;
    return arrival;
}

class USBAttachWatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto owned = std::make_unique<FakeSource>();
        source = owned.get();
        watcher = std::make_unique<USBAttachWatcher>(std::move(owned), testConfig());
        platform::NotificationCenter::defaultCenter().addObserver(this, QStringLiteral("DEVICE_CHANGED"),
                                                                  [this](const platform::Notification& n) {
                                                                      posted.push_back(n.userInfo);
                                                                      postingThreads.push_back(std::this_thread::get_id());
                                                                      ++postCount;
                                                                  });
    }
    void TearDown() override { platform::NotificationCenter::defaultCenter().removeObserver(this); }

    // One pass of the notifier loop: the callbacks, then what the pass queued.
    void pass(std::function<void(USBAttachSource::Listener&)> events)
    {
        source->passes.push_back(std::move(events));
        source->handleEvents(0);
        postedDuringPass = posted.size();
        watcher->postPendingEvents();
    }

    static QVariantMap event(std::uint32_t location, int type)
    {
        return {{"NOTIFIER_NOTI_LOCATION_ID", QVariant::fromValue<uint>(location)}, {"NOTIFIER_NOTI_EVENT_TYPE", type}};
    }

    FakeSource* source = nullptr;
    std::unique_ptr<USBAttachWatcher> watcher;
    std::vector<QVariantMap> posted;
    std::vector<std::thread::id> postingThreads;
    std::atomic<int> postCount{0};
    std::size_t postedDuringPass = 0;
};

} // namespace

TEST_F(USBAttachWatcherTest, APhoneAttachedBeforeArmingIsNeverReported)
{
    source->attachedAtArm = {phone(1, 0x01100000)};
    ASSERT_EQ(watcher->addUSBNotifier(), 1);
    watcher->postPendingEvents();
    EXPECT_EQ(watcher->watchedCount(), 0u);
    pass([](auto& l) { l.usbDeviceLeft(reinterpret_cast<const void*>(1)); });
    EXPECT_TRUE(posted.empty());
}

TEST_F(USBAttachWatcherTest, TwoPhonesInOnePassArePostedAfterThePassOnePerLocation)
{
    ASSERT_EQ(watcher->addUSBNotifier(), 1);
    pass([](auto& l) {
        l.usbDeviceArrived(phone(1, 0x01100000));
        l.usbDeviceArrived(phone(2, 0x01200000));
    });
    EXPECT_EQ(postedDuringPass, 0u);
    EXPECT_EQ(posted, (std::vector<QVariantMap>{event(0x01100000, 1), event(0x01200000, 1)}));
    EXPECT_EQ(watcher->watchedCount(), 2u);

    posted.clear();
    pass([](auto& l) { l.usbDeviceLeft(reinterpret_cast<const void*>(2)); });
    EXPECT_EQ(posted, std::vector<QVariantMap>{event(0x01200000, 2)});
    EXPECT_EQ(watcher->watchedCount(), 1u);
}

TEST_F(USBAttachWatcherTest, ArrivalAndRemovalBeforeThePostGiveOneRemoval)
{
    ASSERT_EQ(watcher->addUSBNotifier(), 1);
    pass([](auto& l) {
        l.usbDeviceArrived(phone(1, 0x01100000));
        l.usbDeviceLeft(reinterpret_cast<const void*>(1));
    });
    EXPECT_EQ(posted, std::vector<QVariantMap>{event(0x01100000, 2)});
    EXPECT_EQ(watcher->watchedCount(), 0u);
}

TEST_F(USBAttachWatcherTest, OtherDevicesAndUnreadableOnesAreNotWatched)
{
    ASSERT_EQ(watcher->addUSBNotifier(), 1);
    USBArrival noIds = phone(5, 0x01500000);
    noIds.idStatus = -1;
    USBArrival noLocation = phone(6, 0x01600000);
    noLocation.locationStatus = -5;
    pass([&](auto& l) {
        l.usbDeviceArrived(phone(1, 0x01100000, 0x6001, 0x9999)); // another vendor
        l.usbDeviceArrived(phone(2, 0x01200000, 0x6100));         // outside the product range
        l.usbDeviceArrived(phone(3, 0x01300000, 0x6010));         // PTP-only mode
        l.usbDeviceArrived(phone(4, 0x01400000, 0x6012));         // PTP-only mode
        l.usbDeviceArrived(noIds);
        l.usbDeviceArrived(noLocation);
        l.usbDeviceLeft(reinterpret_cast<const void*>(3));
    });
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(watcher->watchedCount(), 0u);

    watcher->sendDeviceNotifyEvent(3, {nullptr, 0x01700000, 0x1234, 0x6001}); // neither arrival nor removal
    watcher->postPendingEvents();
    EXPECT_TRUE(posted.empty());
}

// A watcher that could not arm (no USB access) leaves arrivals unreported:
// its loop only waits for the quit, without asking the source for passes
// that would return at once and spin a core.
TEST_F(USBAttachWatcherTest, AWatcherThatCannotArmWaitsForTheStopOnly)
{
    source->armStatus = -3;
    std::atomic<bool> ended{false};
    std::thread notifier([&] {
        EXPECT_EQ(watcher->addUSBNotifier(), 0);
        watcher->runUSBNotifierLoop();
        ended = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(source->passesRun, 0);
    EXPECT_FALSE(ended);
    watcher->stopUSBNotifierLoop();
    notifier.join();
    EXPECT_EQ(source->passesRun, 0);
}

// The program's watcher is first made on the notifier thread, after the
// program registered its exit handlers; an exit() (the display going away)
// that comes while that thread waits in it must not destroy it under it.
TEST(USBAttachWatcherDeathTest, AnExitWhileTheNotifierLoopRunsLeavesTheWatcherAlone)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atomic<bool> looping{false};
            std::thread([&looping] {
                addUSBNotifier();
                looping = true;
                USBAttachWatcher::shared().runUSBNotifierLoop();
            }).detach();
            while (!looping)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(USBAttachWatcherTest, TheLoopPostsOnItsOwnThreadAndStopsWhenAsked)
{
    ASSERT_EQ(watcher->addUSBNotifier(), 1);
    source->passes.push_back([](auto& l) { l.usbDeviceArrived(phone(1, 0x01100000)); });
    std::thread notifier([&] { watcher->runUSBNotifierLoop(); });
    const auto notifierId = notifier.get_id();
    for (int i = 0; i < 2000 && postCount == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    watcher->stopUSBNotifierLoop();
    notifier.join();
    EXPECT_TRUE(source->interrupted);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(postingThreads[0], notifierId);
    watcher->removeUSBNotifier();
    EXPECT_TRUE(source->disarmed);
    EXPECT_EQ(watcher->watchedCount(), 0u);
}

// A quit that comes after the notifier thread was started but before it has
// armed the watcher still ends its loop.
TEST_F(USBAttachWatcherTest, AStopBeforeTheThreadArmsEndsTheLoop)
{
    watcher->stopUSBNotifierLoop();
    std::atomic<bool> ended{false};
    std::thread notifier([&] {
        ASSERT_EQ(watcher->addUSBNotifier(), 1);
        watcher->runUSBNotifierLoop();
        watcher->removeUSBNotifier();
        ended = true;
    });
    for (int i = 0; i < 5000 && !ended; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool endedBeforeASecondStop = ended;
    // A lost stop would leave the loop running: end it so the test can report.
    if (!endedBeforeASecondStop)
        watcher->stopUSBNotifierLoop();
    notifier.join();
    ASSERT_TRUE(endedBeforeASecondStop);
    EXPECT_TRUE(source->disarmed);

    // The stop was used up: the next run of the loop watches until its own stop.
    ended = false;
    ASSERT_EQ(watcher->addUSBNotifier(), 1);
    source->passes.push_back([](auto& l) { l.usbDeviceArrived(phone(1, 0x01100000)); });
    std::thread again([&] {
        watcher->runUSBNotifierLoop();
        ended = true;
    });
    for (int i = 0; i < 2000 && postCount == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(postCount, 1);
    EXPECT_FALSE(ended);
    watcher->stopUSBNotifierLoop();
    again.join();
}

TEST(USBLocationId, BusInTheTopByteThenOneNibblePerPort)
{
    const std::uint8_t ports[] = {2, 3, 1};
    EXPECT_EQ(usbLocationId(1, ports, 3), 0x01231000u);
    EXPECT_EQ(usbLocationId(0x14, ports, 1), 0x14200000u);
    EXPECT_EQ(usbLocationId(3, nullptr, 0), 0x03000000u);
}

TEST(LibusbAttachSource, ArmsAndDisarmsWhateverTheHostHas)
{
    // No assumption about the host's USB: arming either works or reports a status,
    // and a pass ends by itself.
    struct Counting : USBAttachSource::Listener {
        int arrivals = 0;
        void usbDeviceArrived(const USBArrival&) override { ++arrivals; }
        void usbDeviceLeft(const void*) override {}
    } listener;
    LibusbAttachSource source;
    if (source.arm(&listener) == 0) {
        source.interrupt();
        source.handleEvents(20);
        source.disarm();
    }
    SUCCEED();
}
