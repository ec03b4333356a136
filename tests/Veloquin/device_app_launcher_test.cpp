/*
 * Drives DeviceAppLauncher against a FakeMTPAccess that records commands and plays back scripted
 * descriptors and answers. A walk reads a phone's vendor extension text, sends the auto-connect
 * command if a marker is found in it, and may turn the answer into an alert. Direct sends are
 * complete when the call returns, so their results are checked at once, while the search and
 * queued walks use the launcher's own thread. Alerts are delivered through the main loop, so a
 * test has to spin that loop before judging them.
 */
#include "FakeMTPAccess.h"
#include "QtTestUtil.h"
#include "Veloquin/DeviceAppLauncher.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {
// The walks below accept both texts, but just the second contains the word kelvra, which is what
// the Kelvra test tells them apart by.
const QString kMarker30 = QStringLiteral("MTP vendor ext: nortavo.com/veloquin:3.0");
const QString kMarker31 = QStringLiteral("nortavo.com/veloquin:3.1 kelvra");

// GoogleTest builds a new fixture for each test, so send counts start at zero and the alert list
// starts empty.
class DeviceAppLauncherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The setting lives in the shared defaults rather than in the launcher, and a leftover
        // true value would suppress the commands the other tests expect.
        platform::UserDefaults::standardUserDefaults().removeObject(QStringLiteral("ScanForOtherDevices"));
        mtp = std::make_shared<FakeMTPAccess>();
        launcher = std::make_shared<DeviceAppLauncher>(mtp, DeviceConfig());
        launcher->setAlertPresenter([this](DeviceAppLauncher::Alert alert) {
            // Accumulates with a logical and, so a single delivery off the main thread leaves the
            // flag false for the rest of the test.
            alertsOnMain = alertsOnMain && platform::RunLoop::isMainThread();
            alerts.push_back(alert);
        });
    }
    std::shared_ptr<FakeMTPAccess> mtp;
    std::shared_ptr<DeviceAppLauncher> launcher;
    std::vector<DeviceAppLauncher::Alert> alerts;
    bool alertsOnMain = true;
};
} // namespace

TEST_F(DeviceAppLauncherTest, ALocationIsAskedSixTimesAtMost)
{
    mtp->addDevice(0x100000, kMarker30);
    for (int i = 0; i < 7; ++i)
        launcher->sendAutoConnectCmdWithLocationID(0x100000);
    EXPECT_EQ(mtp->sentTo().size(), 6u) << "the sixth is sent, the seventh refused";
    // The refused seventh call is not counted either, so the count stays at 6.
    EXPECT_EQ(launcher->sendCountForLocation(0x100000), 6);

    const auto request = mtp->sentRequests().at(0);
    EXPECT_EQ(request.opParams, std::vector<std::uint32_t>{2});
    EXPECT_EQ(request.messageID, 7u);
}

TEST_F(DeviceAppLauncherTest, OnlyThePhoneAtTheLocationIsAskedAndNotOnceItsAppAnnouncedItself)
{
    mtp->addDevice(0x100000, kMarker30);
    mtp->addDevice(0x200000, kMarker31);
    mtp->addDevice(0x300000, kMarker30);
    launcher->sendAutoConnectCmdWithLocationID(0x200000);
    EXPECT_EQ(mtp->sentTo(), std::vector<std::uint32_t>{0x200000});

    launcher->sendAutoConnectCmdWithLocationID(0x999999); // nothing connected there
    EXPECT_EQ(mtp->sentTo().size(), 1u);

    // From here the query reports the phone at 0x200000 as connected, so the same call that sent a
    // command above now adds none and the total stays at 1.
    launcher->setAutoConnectedQuery([](std::uint32_t location) { return location == 0x200000; });
    launcher->sendAutoConnectCmdWithLocationID(0x200000);
    EXPECT_EQ(mtp->sentTo().size(), 1u);
}

TEST_F(DeviceAppLauncherTest, WithoutALocationEveryPhoneCarryingAMarkerIsAsked)
{
    mtp->addDevice(0x100000, kMarker30);
    mtp->addDevice(0x200000, QStringLiteral("some other vendor extension"));
    mtp->addDevice(0x300000, kMarker31);
    launcher->setAutoConnectedQuery([](std::uint32_t) { return true; }); // not asked without a location
    launcher->sendAutoConnectCmdWithLocationID(std::nullopt);
    EXPECT_EQ(mtp->sentTo(), (std::vector<std::uint32_t>{0x100000, 0x300000}));
    EXPECT_EQ(launcher->sendCountForLocation(0x300000), 1);
    // A phone passed over for lack of a marker uses up none of its allowed sends.
    EXPECT_EQ(launcher->sendCountForLocation(0x200000), 0);
}

TEST_F(DeviceAppLauncherTest, ScanningForOtherDevicesSendsNothing)
{
    // Set after the launcher was built, so the setting has to be read when a send is requested;
    // both forms of the call, with and without a location, must respect it.
    platform::UserDefaults::standardUserDefaults().setBool(QStringLiteral("ScanForOtherDevices"), true);
    mtp->addDevice(0x100000, kMarker30);
    launcher->sendAutoConnectCmdWithLocationID(std::nullopt);
    launcher->sendAutoConnectCmdWithLocationID(0x100000);
    EXPECT_TRUE(mtp->sentTo().empty());
    platform::UserDefaults::standardUserDefaults().removeObject(QStringLiteral("ScanForOtherDevices"));
}

TEST_F(DeviceAppLauncherTest, DescriptorReads)
{
    mtp->addDevice(0x100000, kMarker30);
    const DeviceMTPAccess::DeviceNode* node = nullptr;
    // With one phone added, the list head is that phone's node, which the direct descriptor read
    // below needs.
    mtp->mtpGetConnectedDeviceListHead(&node);

    // Five empty descriptors: no text and no command.
    mtp->scriptDescriptor(0x100000, std::vector<FakeMTPAccess::DescriptorAnswer>(5));
    launcher->sendAutoConnectCmdWithLocationID(0x100000);
    // The launcher gives up after five empty reads. A sixth would have gone past the script and
    // returned the phone's real marker, and a command would have been sent.
    EXPECT_EQ(mtp->descriptorReads(), 5);
    EXPECT_TRUE(mtp->sentTo().empty());

    // Errors are retried; the text read afterwards counts.
    mtp->scriptDescriptor(0x100000, {{0x2002, {}}, {0, {}}});
    EXPECT_EQ(launcher->getVendorExtInfoWithDeviceNode(node).value_or(QString()), kMarker30);
    // The read counter is cumulative: 5 from the walk above, then one error, one empty answer and
    // the real text, making 8.
    EXPECT_EQ(mtp->descriptorReads(), 8);
}

TEST_F(DeviceAppLauncherTest, ThePhonesAnswerSelectsTheAlert)
{
    mtp->addDevice(0x100000, kMarker30);
    mtp->addDevice(0x200000, kMarker30);
    mtp->addDevice(0x300000, kMarker30);
    mtp->addDevice(0x400000, kMarker30);
    mtp->setControlAnswer(0x100000, {1});
    mtp->setControlAnswer(0x200000, {0});
    mtp->setControlAnswer(0x300000, {0xFFFFFFFF}); // -1 as the exchange carries it
    mtp->setControlAnswer(0x400000, {}, 0x2002);
    launcher->sendAutoConnectCmdWithLocationID(std::nullopt);
    EXPECT_TRUE(alerts.empty()) << "alerts go to the main thread's next pass";
    // Of the four answers, 0 gives AppNotInstalled and -1 gives DeviceNotSupported, while 1 and
    // the failed exchange show nothing, hence two alerts.
    ASSERT_TRUE(vqtest::spinUntil([&] { return alerts.size() == 2; }));
    // Keeps the loop running a little longer so that an unwanted third alert would arrive before
    // the list is compared.
    vqtest::spinFor(20);
    EXPECT_EQ(alerts, (std::vector<DeviceAppLauncher::Alert>{DeviceAppLauncher::Alert::AppNotInstalled,
                                                            DeviceAppLauncher::Alert::DeviceNotSupported}));
    EXPECT_TRUE(alertsOnMain);
    EXPECT_EQ(mtp->sentTo().size(), 4u);
}

TEST_F(DeviceAppLauncherTest, KelvraIsToldByTheDescriptorOfThePhoneAtTheLocation)
{
    mtp->addDevice(0x100000, kMarker30);
    mtp->addDevice(0x200000, kMarker31);
    EXPECT_FALSE(launcher->checkKelvraDeviceWithLocationID(0x100000));
    EXPECT_TRUE(launcher->checkKelvraDeviceWithLocationID(0x200000));
    EXPECT_FALSE(launcher->checkKelvraDeviceWithLocationID(0x300000));
    // Without a location the answer is false even though a Kelvra phone is connected.
    EXPECT_FALSE(launcher->checkKelvraDeviceWithLocationID(std::nullopt));
    EXPECT_TRUE(launcher->checkSupportVeloquin(kMarker31));
    EXPECT_FALSE(launcher->checkSupportVeloquin(QStringLiteral("nortavo.com/veloquin:2.0")));
}

// Polls without running the main loop, so alerts stay queued for it.
template <typename Ready>
bool pollUntil(Ready ready)
{
    for (int i = 0; i < 10000 && !ready(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Asks once more after the last sleep, so a condition that came true during it still counts.
    return ready();
}

// The start screen's search and the walks handed over run on the launcher's
// thread, one after the other, while the caller goes on; the owner's stop
// (the application quitting) ends them all before it returns: the exchange
// under way is cancelled, nothing more is sent, and no alert shows, not even
// one already on its way to the main thread.
TEST_F(DeviceAppLauncherTest, AStopEndsEveryWalkBeforeItReturns)
{
    mtp->addDevice(0x100000, kMarker30);
    mtp->addDevice(0x200000, kMarker30);
    mtp->addDevice(0x300000, kMarker30);
    mtp->setControlAnswer(0x100000, {0}); // not installed: an alert
    // Holding this answer parks the search at the second phone, with 0x300000 not yet reached and
    // the first phone's alert already queued.
    mtp->holdControlAnswers(0x200000);
    launcher->startSearchConnectedDevice();
    launcher->queueAutoConnectCmdWithLocationID(0x300000);
    ASSERT_TRUE(pollUntil([&] { return mtp->exchangesWaiting() == 1; }));
    EXPECT_EQ(mtp->sentTo(), (std::vector<std::uint32_t>{0x100000, 0x200000}));
    // Another thread's walk waits for the launcher's.
    std::thread notifier([&] { launcher->sendAutoConnectCmdWithLocationID(0x300000); });

    launcher->stop();
    EXPECT_EQ(mtp->cancelledAt(), std::vector<std::uint32_t>{0x200000});
    EXPECT_EQ(mtp->exchangesWaiting(), 0);
    // Returns only if the stop also released the walk that was waiting its turn.
    notifier.join();
    mtp->releaseControlAnswers();
    // Stopping is final: neither a direct send nor a new search may reach a phone afterwards.
    launcher->sendAutoConnectCmdWithLocationID(0x300000);
    launcher->startSearchConnectedDevice();
    // Runs the main loop at last, giving the first phone's queued alert its chance to show if the
    // stop had not dropped it.
    vqtest::spinFor(50);
    EXPECT_EQ(mtp->sentTo(), (std::vector<std::uint32_t>{0x100000, 0x200000}));
    EXPECT_TRUE(alerts.empty());
}
