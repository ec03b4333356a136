/*
 * Drives ZLVConnectivityOperator through its start, first device scan, notifications, device opens
 * and stop, against the fake connection library and the fake MTP side. A test scripts the answers,
 * starts the operator, turns the main loop until it is running and then calls getDeviceList()
 * itself in place of the poll's timer. When that scan ends, the notifications are registered and
 * the state becomes Started; later events are fired from another thread and are seen once the main
 * loop turns. Several tests hold the library's worker, the daemon's answers or the phone's
 * answers, to show which steps may wait for them and which must not. The user defaults, the fake
 * library and the MTP access are shared by the tests, so the fixture resets them.
 */
#include "EndpointWait.h"
#include "FakeConnLib.h"
#include "FakeMTPAccess.h"
#include "QtTestUtil.h"
#include "Veloquin/ZLVConnectivityOperator.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace {

// Keeps the reported phones in order. The thread flag is sticky: one call off the main thread
// leaves it false for the rest of the test.
struct RecordingDelegate : ZLVConnectivityOperatorDelegate {
    int started = 0;
    std::vector<USBDevice::Ptr> added;
    std::vector<USBDevice::Ptr> removed;
    bool allOnMain = true;
    void connectivityOperatorStarted(ZLVConnectivityOperator*) override
    {
        allOnMain = allOnMain && platform::RunLoop::isMainThread();
        ++started;
    }
    void connectivityOperatorDidAddDevice(ZLVConnectivityOperator*, const USBDevice::Ptr& device) override
    {
        allOnMain = allOnMain && platform::RunLoop::isMainThread();
        added.push_back(device);
    }
    void connectivityOperatorDidRemoveDevice(ZLVConnectivityOperator*, const USBDevice::Ptr& device) override
    {
        allOnMain = allOnMain && platform::RunLoop::isMainThread();
        removed.push_back(device);
    }
};

// The answers the operator asks its surroundings for. By default the driver is installed, the
// computer is awake and no dashboard is shown, so a plain start leads straight to polling.
struct ScriptedEnvironment : ZLVConnectivityEnvironment {
    bool driverInstalled = true;
    bool sleeping = false;
    int connectionChangeType = 0;
    bool dashboard = false;
    struct Popup {
        QString friendlyName, serialNumber, modelName;
        std::uint32_t locationId;
        bool onMain;
    };
    std::vector<Popup> popups;

    bool isDriverInstalled() override { return driverInstalled; }
    bool isSleeping() override { return sleeping; }
    int changeConnectionType() override { return connectionChangeType; }
    bool isDashboardShown() override { return dashboard; }
    void showScanForOtherDevicesPopup(const QString& f, const QString& s, const QString& m, std::uint32_t l) override
    {
        // The calling thread is noted together with the values, because the test can only check it
        // later.
        popups.push_back({f, s, m, l, platform::RunLoop::isMainThread()});
    }
};

const char* const kKelvraDescriptor = "nortavo.com/veloquin:3.1; kelvra";

class ConnectivityOperatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fakeconnlib::reset();
        // Defaults are kept between tests. A SwitchToUSBDevice left behind, for example, would
        // turn the one-second poll into a three-second one.
        for (const char* key : {"SwitchToUSBDevice", "ScanForOtherDevices", "LastestUSBDevice", "CurrentDeviceLocationID"})
            defaults().removeObject(QString::fromLatin1(key));
        DeviceConfig::setCurrent(DeviceConfig());
        mtp = std::make_shared<FakeMTPAccess>();
        // Installed before the operator is made, so that the operator finds the fake from its
        // first MTP call on.
        DeviceMTPAccess::setShared(mtp);
        op = std::make_shared<ZLVConnectivityOperator>();
        op->setDelegate(&delegate);
        op->setEnvironment(&env);
    }
    void TearDown() override
    {
        // The operator goes first, while the delegate, the environment and the MTP access it works
        // with are still there.
        op.reset();
        DeviceMTPAccess::setShared(nullptr);
    }

    static platform::UserDefaults& defaults() { return platform::UserDefaults::standardUserDefaults(); }

    // The start finishes later on the main loop, so the loop is turned until the operator runs. A
    // failed ASSERT leaves this helper, not the test that called it.
    void startUntilPolling()
    {
        op->start();
        ASSERT_TRUE(vqtest::spinUntil([&] { return op->isRunning(); }));
    }
    // Starts the operator through a first list holding the given phones.
    void startWith(std::vector<CONN_DEVICE_INFO> devices)
    {
        // The list is queued before the start, so the first tick finds it, whether it comes from
        // the timer or from the call below.
        lib.deviceListAnswers.push_back({0, std::move(devices)});
        startUntilPolling();
        // Stands in for the timer's tick and spares the test a wait of a second or more.
        op->getDeviceList();
        ASSERT_EQ(op->state(), ZROperatorStateStarted);
    }

    fakeconnlib::State& lib = fakeconnlib::state();
    RecordingDelegate delegate;
    ScriptedEnvironment env;
    std::shared_ptr<FakeMTPAccess> mtp;
    std::shared_ptr<ZLVConnectivityOperator> op;
};

// Takes the parent's place, which is where an operator reports the error it stopped with.
struct StopRecorder : ZROperatorParent {
    platform::ErrorPtr error;
    int stops = 0;
    void childOperatorDidStopWithError(ZROperator*, const platform::ErrorPtr& e) override
    {
        ++stops;
        error = e;
    }
};

} // namespace

TEST_F(ConnectivityOperatorTest, ReportsStartedOnlyOnceTheFirstScanHasEnded)
{
    lib.startupResult = CONN_STATUS_ALREADY_STARTED; // another user started it: fine
    // Two ticks find the library not ready; the third gets a list with a ready phone, an offline
    // one (state 0) and a phone whose MTP descriptor carries the Kelvra mark.
    lib.deviceListAnswers = {
        {CONN_STATUS_NOT_READY, {}},
        {CONN_STATUS_NOT_READY, {}},
        {0,
         {fakeconnlib::makeDeviceInfo("READY", "NT-A10", "S1", "00100000", 1),
          fakeconnlib::makeDeviceInfo("OFFLINE", "NT-A20", "S2", "00200000", 0),
          fakeconnlib::makeDeviceInfo("KELVRA", "NT-K1", "S3", "00300000", 1)}},
    };
    // The library writes the location as the text "00300000" and MTP gives it as the number
    // 0x300000; the mark can be found only if the two are matched as hexadecimal.
    mtp->addDevice(0x300000, QString::fromLatin1(kKelvraDescriptor));
    startUntilPolling();
    EXPECT_EQ(op->connectivityHandle(), lib.stackHandle);
    EXPECT_TRUE(op->isGettingDeviceList());
    EXPECT_EQ(op->gettingDeviceListIntervalMs(), 1000);

    // Not ready is no failure: the poll goes on, and until the scan has ended nothing is
    // registered or reported.
    op->getDeviceList();
    op->getDeviceList();
    EXPECT_EQ(op->state(), ZROperatorStateSettingUp);
    EXPECT_TRUE(op->isGettingDeviceList());
    EXPECT_TRUE(lib.registerRecords.empty());
    EXPECT_EQ(delegate.started, 0);

    op->getDeviceList();
    EXPECT_EQ(op->state(), ZROperatorStateStarted);
    EXPECT_FALSE(op->isGettingDeviceList());
    EXPECT_EQ(delegate.started, 1);
    EXPECT_TRUE(delegate.added.empty()) << "phones of the first list are added silently";
    EXPECT_EQ(lib.freedLists, 1);

    std::map<QString, bool> kelvraBySuid;
    // The mark is read on the launcher's thread.
    vqtest::spinUntil([&] {
        kelvraBySuid.clear();
        for (const auto& device : op->devices())
            kelvraBySuid[device->suid()] = device->isKelvraDevice();
        return kelvraBySuid[QStringLiteral("KELVRA")];
    }, 3000);
    // The offline phone must be missing altogether, not just unmarked.
    EXPECT_EQ(kelvraBySuid, (std::map<QString, bool>{{"READY", false}, {"KELVRA", true}}));

    // One registration for each category, device first and app second, both made after the scan
    // ended.
    ASSERT_EQ(lib.registerRecords.size(), 2u);
    for (unsigned category : {1u, 2u}) {
        const QByteArray& record = lib.registerRecords[category - 1];
        ASSERT_EQ(record.size(), 24);
        // The first 16 bytes are compared one by one, padding included. The callback pointer after
        // them differs from run to run, so it is only checked for not being null.
        const QByteArray head = record.left(16);
        const unsigned char expected[16] = {
            0x01,                   // Type
            0x01,                   // Rev
            0x18, 0x00,             // Size 24
            0x01, 0x00, 0x00, 0x00, // bRegister
            static_cast<unsigned char>(category), 0x00, 0x00, 0x00, // Category
            0x00, 0x00, 0x00, 0x00, // padding
        };
        EXPECT_EQ(head, QByteArray(reinterpret_cast<const char*>(expected), 16)) << category;
        CONN_NOTI_CALLBACK callback = nullptr;
        std::memcpy(&callback, record.constData() + 16, sizeof(callback)); // NotiCallback at 16
        EXPECT_NE(callback, nullptr);
    }
}

TEST_F(ConnectivityOperatorTest, PollsEveryThreeSecondsWhenSwitchingToUSB)
{
    // Set before the start, as the interval is checked as soon as the operator runs; without the
    // setting it is 1000.
    defaults().setBool(QStringLiteral("SwitchToUSBDevice"), true);
    startUntilPolling();
    EXPECT_EQ(op->gettingDeviceListIntervalMs(), 3000);
}

TEST_F(ConnectivityOperatorTest, NoPollWithoutTheDriver)
{
    env.driverInstalled = false;
    // The operator still counts as running without the driver. As no poll is set up, no first scan
    // ends, and the state stays at SettingUp.
    startUntilPolling();
    EXPECT_FALSE(op->isGettingDeviceList());
    EXPECT_EQ(op->state(), ZROperatorStateSettingUp);
}

TEST_F(ConnectivityOperatorTest, FailuresStopTheOperatorWithTheirError)
{
    // One way to fail: the script makes a single library call fail, and the code and description
    // are what the parent must be told.
    struct Case {
        const char* name;
        std::function<void(fakeconnlib::State&)> script;
        long code;
        const char* description;
    };
    const Case cases[] = {
        {"startup", [](auto& s) { s.startupResult = CONN_ERROR_FAILURE; }, 0, "ConnlibStartup() failed"},
        {"stack", [](auto& s) { s.stackOpenResult = CONN_ERROR_TIMEOUT; }, 1, "ConnlibStackOpen() failed"},
        {"device category", [](auto& s) { s.registerResults[1] = 3; }, 2, "ConnlibStackRegisterNotification() failed"},
        {"app category", [](auto& s) { s.registerResults[2] = CONN_ERROR_NOT_FOUND; }, 2,
         "ConnlibStackRegisterNotification() failed"},
    };
    for (const auto& c : cases) {
        // Clears the script and the counters of the case before, so the clean-up count below
        // belongs to this case alone.
        fakeconnlib::reset();
        c.script(lib);
        StopRecorder parent;
        auto subject = std::make_shared<ZLVConnectivityOperator>();
        subject->setEnvironment(&env);
        subject->setParentOperator(&parent);
        subject->start();
        // A failing start-up or stack open ends in a stop, whereas a failing registration lets the
        // operator run first. Either outcome ends the wait.
        ASSERT_TRUE(vqtest::spinUntil([&] { return parent.stops == 1 || subject->isRunning(); })) << c.name;
        // Registration follows the first scan, so the two registration cases need a tick before
        // they can fail.
        if (subject->isRunning())
            subject->getDeviceList();
        ASSERT_EQ(parent.stops, 1) << c.name;
        ASSERT_TRUE(parent.error) << c.name;
        EXPECT_EQ(parent.error->domain, ZLVConnectivityOperatorErrorDomain) << c.name;
        EXPECT_EQ(parent.error->code, c.code) << c.name;
        EXPECT_EQ(parent.error->description, QString::fromLatin1(c.description)) << c.name;
        EXPECT_EQ(subject->state(), ZROperatorStateStopped) << c.name;
        EXPECT_EQ(lib.cleanupCalls, 1) << c.name << ": the stop cleans the library up";
        // The parent lives for one turn of the loop, so it is detached before it goes out of
        // scope.
        subject->setParentOperator(nullptr);
    }
}

TEST_F(ConnectivityOperatorTest, AFailedScanIsNotReadButTheOperatorGoesOn)
{
    lib.scribbleOnFailedList = true;
    // Unlike "not ready", a time-out ends the scan: the poll stops, and the operator registers and
    // starts with no phones.
    lib.deviceListAnswers = {{CONN_ERROR_TIMEOUT, {}}};
    startUntilPolling();
    op->getDeviceList(); // would crash on the junk pointer if the outputs were read
    EXPECT_FALSE(op->isGettingDeviceList());
    EXPECT_TRUE(op->devices().empty());
    // A failed call handed out no list, so there is none to give back.
    EXPECT_EQ(lib.freedLists, 0);
    EXPECT_EQ(lib.registerRecords.size(), 2u);
    EXPECT_EQ(op->state(), ZROperatorStateStarted);
}

TEST_F(ConnectivityOperatorTest, NoTickAsksTheLibraryWhileAsleep)
{
    startUntilPolling();
    // While asleep a tick returns before it reaches the library, but the poll stays set up, so the
    // first tick after waking does the scan.
    env.sleeping = true;
    op->getDeviceList();
    op->getDeviceList();
    EXPECT_EQ(lib.getDeviceListCalls, 0);
    EXPECT_TRUE(op->isGettingDeviceList());
    env.sleeping = false;
    op->getDeviceList();
    EXPECT_EQ(lib.getDeviceListCalls, 1);
    EXPECT_EQ(op->state(), ZROperatorStateStarted);
}

TEST_F(ConnectivityOperatorTest, ScanningForOtherDevicesAddsNothingButStillStarts)
{
    defaults().setBool(QStringLiteral("ScanForOtherDevices"), true);
    startWith({fakeconnlib::makeDeviceInfo("A", "NT-A10", "S1", "00100000")});
    EXPECT_TRUE(op->devices().empty());
    EXPECT_EQ(lib.registerRecords.size(), 2u);
    EXPECT_EQ(delegate.started, 1);
    // The phones are passed over, yet the list still has to be handed back to the library.
    EXPECT_EQ(lib.freedLists, 1);
}

TEST_F(ConnectivityOperatorTest, SwitchingToUSBFollowsTheControllersChangeType)
{
    defaults().setBool(QStringLiteral("SwitchToUSBDevice"), true);
    // The serial number "LAST" belongs to OLD in the list below, which makes OLD the phone of the
    // last connection.
    defaults().setObject(QStringLiteral("LastestUSBDevice"), QVariantMap{{"SerialNumber", "LAST"}});
    const std::vector<CONN_DEVICE_INFO> list{fakeconnlib::makeDeviceInfo("OLD", "NT-A10", "LAST", "00100000", 1),
                                             fakeconnlib::makeDeviceInfo("NEW", "NT-A20", "NEXT", "00200000", 0)};
    mtp->addDevice(0x100000, QStringLiteral("nortavo.com/veloquin:3.0"));
    mtp->addDevice(0x200000, QStringLiteral("nortavo.com/veloquin:3.0"));

    // What each change type leads to: the phones taken into the operator's list, and the locations
    // that are sent the start-app message instead.
    struct Case {
        int changeType;
        std::set<QString> added;
        std::vector<std::uint32_t> startAppSentTo;
    };
    const Case cases[] = {
        {1, {}, {0x100000, 0x200000}},
        {2, {"OLD", "NEW"}, {}}, // an offline phone is still taken: the user asked to switch
        {0, {"NEW"}, {}},        // the phone of the last connection is left out
    };
    for (const auto& c : cases) {
        fakeconnlib::reset();
        // A fresh MTP side for each case, so that sentTo() holds only the messages of this case.
        mtp = std::make_shared<FakeMTPAccess>();
        mtp->addDevice(0x100000, QStringLiteral("nortavo.com/veloquin:3.0"));
        mtp->addDevice(0x200000, QStringLiteral("nortavo.com/veloquin:3.0"));
        DeviceMTPAccess::setShared(mtp);
        op = std::make_shared<ZLVConnectivityOperator>();
        op->setEnvironment(&env);
        env.connectionChangeType = c.changeType;
        startWith(list);
        std::set<QString> added;
        for (const auto& device : op->devices())
            added.insert(device->suid());
        EXPECT_EQ(added, c.added) << c.changeType;
        // The poll's walks run on the launcher's thread.
        vqtest::spinUntil([&] { return mtp->sentTo().size() >= c.startAppSentTo.size(); });
        // Where no message is expected, the wait above ends at once. This extra time lets an
        // unwanted message show up.
        vqtest::spinFor(20);
        EXPECT_EQ(mtp->sentTo(), c.startAppSentTo) << c.changeType;
    }
}

TEST_F(ConnectivityOperatorTest, DeviceNotificationsReachTheMainThreadAfterTheCallbackReturned)
{
    startWith({});
    const CONN_DEVICE_INFO offline = fakeconnlib::makeDeviceInfo("P1", "NT-A10", "S1", "00100000", 0);
    // fire() blocks this thread until the callback has returned, so a callback that waited for the
    // main thread would hang here.
    fakeconnlib::fire(CONN_NOTI_CATEGORY_DEVICE, CONN_NOTI_TYPE_DEVICE_ADD, &offline);
    vqtest::spinFor(20);
    EXPECT_TRUE(delegate.added.empty()) << "an offline phone is not added";

    // The record is the same offline one as before. An attached notification adds the phone
    // whatever its state, while an add notification needs it ready.
    fakeconnlib::fire(CONN_NOTI_CATEGORY_DEVICE, CONN_NOTI_TYPE_DEVICE_ATTACHED, &offline);
    EXPECT_TRUE(delegate.added.empty()) << "nothing is delivered inside the library's callback";
    ASSERT_TRUE(vqtest::spinUntil([&] { return delegate.added.size() == 1; }));
    EXPECT_EQ(delegate.added[0]->suid(), "P1");
    EXPECT_EQ(op->devices().size(), 1u);

    const CONN_DEVICE_INFO ready = fakeconnlib::makeDeviceInfo("P1", "NT-A10", "S1-new", "00100000", 1);
    // The delegate is told again about a known phone, but the list keeps one entry for each Suid,
    // now with the newer serial number.
    fakeconnlib::fire(CONN_NOTI_CATEGORY_DEVICE, CONN_NOTI_TYPE_DEVICE_ADD, &ready);
    ASSERT_TRUE(vqtest::spinUntil([&] { return delegate.added.size() == 2; }));
    ASSERT_EQ(op->devices().size(), 1u) << "the same Suid replaces the entry";
    EXPECT_EQ(op->devices()[0]->serialNumber(), "S1-new");

    fakeconnlib::fire(CONN_NOTI_CATEGORY_DEVICE, CONN_NOTI_TYPE_DEVICE_REMOVE, &ready);
    ASSERT_TRUE(vqtest::spinUntil([&] { return delegate.removed.size() == 1; }));
    EXPECT_TRUE(op->devices().empty());
    // The gone phone's MTP record is let go on the launcher's thread.
    EXPECT_TRUE(vqtest::spinUntil([&] { return mtp->refreshCalls() == 1; }));
    // Refreshing the MTP list may take long, so it must not run on this thread, the main one.
    EXPECT_NE(mtp->lastRefreshThread(), std::this_thread::get_id());

    fakeconnlib::fire(CONN_NOTI_CATEGORY_DEVICE, CONN_NOTI_TYPE_DEVICE_ADD, nullptr); // dropped
    fakeconnlib::fire(7, 1, &ready);                                                  // unknown category
    // Gives a wrong delivery time to arrive before the count is checked.
    vqtest::spinFor(20);
    EXPECT_EQ(delegate.added.size(), 2u);
    EXPECT_TRUE(delegate.allOnMain);
}

TEST_F(ConnectivityOperatorTest, AppAttachedIsDeliveredOncePerAnnouncementAndOnlyForAnIdlePhone)
{
    // Two phones are listed, so the test can tell that the mark is set on the announced phone and
    // not on the other.
    startWith({fakeconnlib::makeDeviceInfo("P1", "NT-A10", "S1", "00100000"),
               fakeconnlib::makeDeviceInfo("P2", "NT-A20", "S2", "00200000")});
    EXPECT_FALSE(op->isAutoConnectedCmdSendedWithLocationID(0x100000));

    const CONN_APP_INFO app = fakeconnlib::makeAppInfo("P1");
    fakeconnlib::fire(CONN_NOTI_CATEGORY_APP, CONN_NOTI_TYPE_APP_ATTACHED, &app);
    EXPECT_TRUE(delegate.added.empty());
    ASSERT_TRUE(vqtest::spinUntil([&] { return delegate.added.size() == 1; }));
    // A second delivery of the same announcement would arrive in this time and fail the count
    // below.
    vqtest::spinFor(20);
    ASSERT_EQ(delegate.added.size(), 1u);
    EXPECT_EQ(delegate.added[0]->suid(), "P1");
    EXPECT_TRUE(delegate.added[0]->isAutoConnectedCmdSended());
    EXPECT_TRUE(op->isAutoConnectedCmdSendedWithLocationID(0x100000));
    EXPECT_FALSE(op->isAutoConnectedCmdSendedWithLocationID(0x200000));

    // From here on P1 is in use, so a further announcement from its app must not be delivered
    // again.
    delegate.added[0]->setIsRunConnect(true);
    // An app on a phone the operator has not listed: there is no device to report, so nothing is
    // delivered.
    const CONN_APP_INFO unknown = fakeconnlib::makeAppInfo("NOBODY");
    fakeconnlib::fire(CONN_NOTI_CATEGORY_APP, CONN_NOTI_TYPE_APP_ATTACHED, &app);
    fakeconnlib::fire(CONN_NOTI_CATEGORY_APP, CONN_NOTI_TYPE_APP_ATTACHED, &unknown);
    fakeconnlib::fire(CONN_NOTI_CATEGORY_APP, 9, &app); // another app type: logged only
    vqtest::spinFor(30);
    EXPECT_EQ(delegate.added.size(), 1u);
    EXPECT_TRUE(delegate.allOnMain);
}

TEST_F(ConnectivityOperatorTest, OpensAndClosesAPhonesLibraryDevice)
{
    startWith({fakeconnlib::makeDeviceInfo("SUID-OF-P1", "NT-A10", "S1", "00100000")});
    const auto device = op->devices().at(0);
    ASSERT_TRUE(op->openDevice(device));
    ASSERT_EQ(lib.deviceOpenSuids.size(), 1u);
    // "SUID-OF-P1" fills 10 of the 64 bytes. The full field is compared, so leftover bytes behind
    // the name would fail the test.
    QByteArray field(64, '\0'); // the Suid in a zero-filled 64-byte field
    field.replace(0, 10, "SUID-OF-P1");
    EXPECT_EQ(lib.deviceOpenSuids[0], field);
    // 20 is the first device handle the fake gives out after a reset.
    EXPECT_EQ(device->deviceHandle(), 20);

    auto forward = USBConnection::initWithSocketConnectionForPort(15000);
    ASSERT_TRUE(device->setupConnection(forward));
    EXPECT_EQ(lib.connectionOpenDeviceHandles, std::vector<long>{20});
    op->closeDevice(device);
    // The closes are carried out on the library's worker, so the fake's lists are complete only
    // once its jobs are done.
    ASSERT_TRUE(vqtest::workerDrained());
    EXPECT_EQ(lib.connectionCloseCalls, std::vector<long>{forward.connectionHandle()});
    EXPECT_EQ(lib.deviceCloseCalls, std::vector<long>{20});
    EXPECT_TRUE(device->openedConnections().empty());

    // A refused open must leave the handle at 0, so the phone does not pass for an open one.
    lib.deviceOpenResult = CONN_ERROR_NO_MEMORY;
    const CONN_DEVICE_INFO other = fakeconnlib::makeDeviceInfo("P2", "NT-A20", "S2", "00200000");
    const auto second = USBDevice::initWithDeviceInfo(&other);
    EXPECT_FALSE(op->openDevice(second));
    EXPECT_EQ(second->deviceHandle(), 0);
}

// A connection over USB to a listed phone whose device is open, with one forward open.
class ConnectivityOperatorForwardsTest : public ConnectivityOperatorTest {
protected:
    // The ASSERTs here, and those in startWith(), leave only the helper they are in; callers wrap
    // the call in ASSERT_NO_FATAL_FAILURE to stop as well.
    void connectWithOneForward(ConnectionInfo& info)
    {
        startWith({fakeconnlib::makeDeviceInfo("P1", "NT-A10", "S1", "00100000")});
        const auto device = op->devices().at(0);
        ASSERT_TRUE(op->openDevice(device));
        info.setConnectionType(VeloquinConnectionTypeUSB);
        info.setUsbDevice(device);
        const std::optional<ServiceInfo> open = vqtest::endpoint(info, vqtest::Forward::Connect, 15000);
        ASSERT_TRUE(open && open->port > 0);
    }
};

TEST_F(ConnectivityOperatorForwardsTest, ClosingADeviceReturnsAtOnceAndItsForwardsCloseBeforeTheNextConnectionsOpen)
{
    ConnectionInfo info;
    ASSERT_NO_FATAL_FAILURE(connectWithOneForward(info));
    const auto device = info.usbDevice();
    // At each open: how many closes the library had seen.
    std::vector<size_t> closesSeenAtOpen;
    // Set after the first forward was opened, so it sees only the second connection's open.
    lib.connectionOpenResult = [&](const CONN_CONNECTION_PARAM&) {
        closesSeenAtOpen.push_back(lib.connectionCloseCalls.size() + lib.deviceCloseCalls.size());
        return 0L;
    };

    // Keeps the worker busy, so the closes and the new forward queue up behind it in the order
    // they were asked for.
    vqtest::WorkerHold hold;
    op->closeDevice(device); // the worker is busy: the close must not wait for it
    // The handle is cleared at once, although the library's own close of handle 20 is still
    // waiting in the queue.
    EXPECT_EQ(device->deviceHandle(), 0);
    EXPECT_TRUE(device->openedConnections().empty()) << "the forwards went with the close";

    // The next connection opens the same phone again and asks for the same port.
    ASSERT_TRUE(op->openDevice(device));
    // The open does not go through the held worker: it gets the next handle, 21, before 20 has
    // been closed.
    EXPECT_EQ(device->deviceHandle(), 21);
    std::optional<ServiceInfo> second;
    QObject receiver;
    info.connectionInfoForPort(15000, &receiver, [&second](const ServiceInfo& endpoint) { second = endpoint; });
    vqtest::spinFor(50);
    EXPECT_FALSE(second) << "answered only once the worker opened it";
    hold.release();
    ASSERT_TRUE(vqtest::spinUntil([&] { return second.has_value(); }));
    ASSERT_TRUE(vqtest::workerDrained());
    EXPECT_GT(second->port, 0);
    // The two counts and the handles show that the old forward was closed once and not reused: the
    // first open ran on handle 20, the second on 21.
    EXPECT_EQ(lib.connectionCloseCalls.size(), 1u);
    EXPECT_EQ(lib.deviceCloseCalls, std::vector<long>{20});
    EXPECT_EQ(lib.connectionOpenDeviceHandles, (std::vector<long>{20, 21}));
    // One connection close and one device close make 2. A smaller number would mean the new
    // forward was opened while the old ones still stood.
    EXPECT_EQ(closesSeenAtOpen, std::vector<size_t>{2}) << "the forward and the device closed first";
    EXPECT_EQ(device->openedConnections().size(), 1u);
}

TEST_F(ConnectivityOperatorForwardsTest, AForwardAskedForBeforeItsConnectionEndedIsNotOpenedAfterIt)
{
    ConnectionInfo info;
    ASSERT_NO_FATAL_FAILURE(connectWithOneForward(info));
    const auto device = info.usbDevice();

    // Asked while the worker is busy, then the connection ends before the worker gets to it.
    vqtest::WorkerHold hold;
    std::vector<ServiceInfo> answers;
    QObject receiver;
    // Port 15000 has a forward open at this moment and 7236 has none. Both requests are still
    // waiting when the connection ends, and both must be refused.
    for (int port : {15000, 7236})
        info.connectionInfoForPort(port, &receiver, [&answers](const ServiceInfo& endpoint) { answers.push_back(endpoint); });
    op->closeDevice(device);
    hold.release();
    // A refused request is still answered, so a caller is not left waiting for an endpoint that
    // will not come.
    ASSERT_TRUE(vqtest::spinUntil([&] { return answers.size() == 2; }));
    ASSERT_TRUE(vqtest::workerDrained());
    for (const ServiceInfo& endpoint : answers)
        EXPECT_EQ(endpoint.port, -1) << "no endpoint of a connection that ended";
    // The one record is the forward opened by the set-up; neither of the two late requests reached
    // the library.
    EXPECT_EQ(lib.connectionOpenRecords.size(), 1u) << "nothing opened on the ended connection's handle";
    EXPECT_EQ(lib.connectionCloseCalls.size(), 1u);
    EXPECT_EQ(lib.deviceCloseCalls, std::vector<long>{20});
}

TEST_F(ConnectivityOperatorTest, AStopWaitsForTheLibrarysWorkerBeforeTheLibraryIsCleanedUp)
{
    startWith({fakeconnlib::makeDeviceInfo("P1", "NT-A10", "S1", "00100000")});
    vqtest::WorkerHold hold;
    // Tells three outcomes apart: -1 if the job did not run, 0 if it ran before the clean-up and 1
    // if it ran after it.
    int cleanupsSeenByTheWorker = -1;
    ConnlibWorker::shared().post([&] { cleanupsSeenByTheWorker = lib.cleanupCalls; });
    // The exchange under way ends a little later, as one the library times out.
    std::thread answer([&hold] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        hold.release();
    });
    // The worker is still held at this point, so the release has to come from the other thread:
    // this one may be waiting inside the stop.
    op->stop();
    ASSERT_TRUE(vqtest::spinUntil([&] { return op->state() == ZROperatorStateStopped; }));
    answer.join();
    EXPECT_EQ(cleanupsSeenByTheWorker, 0) << "the worker's jobs ran before the clean-up";
    EXPECT_EQ(lib.cleanupCalls, 1);
}

TEST_F(ConnectivityOperatorTest, StopUnregistersClosesTheStackAndCleansUp)
{
    startWith({fakeconnlib::makeDeviceInfo("P1", "NT-A10", "S1", "00100000")});
    op->stop();
    EXPECT_FALSE(op->isRunning());
    EXPECT_EQ(op->connectivityHandle(), 0);
    // The start made two records and the stop adds two more, in the same order of categories.
    ASSERT_EQ(lib.registerRecords.size(), 4u);
    // In the 24-byte record the registration flag starts at byte 4 and the category at byte 8,
    // lowest byte first.
    EXPECT_EQ(lib.registerRecords[2][4], 0) << "bRegister 0 for the device category";
    EXPECT_EQ(lib.registerRecords[2][8], 1);
    EXPECT_EQ(lib.registerRecords[3][4], 0) << "bRegister 0 for the app category";
    EXPECT_EQ(lib.registerRecords[3][8], 2);
    EXPECT_EQ(lib.stackCloseCalls, std::vector<long>{lib.stackHandle});
    EXPECT_EQ(lib.cleanupCalls, 1);
    EXPECT_TRUE(op->devices().empty());
    // The launcher goes with the stop, and a later start has to make a new one.
    EXPECT_EQ(op->deviceAppLauncher(), nullptr);
    EXPECT_EQ(mtp->releaseCalls(), 1) << "releasing the launcher gives the MTP list back";
}

TEST_F(ConnectivityOperatorTest, APhonePluggedInDuringAConnectionIsOfferedAfterHalfASecond)
{
    env.dashboard = true;
    // Marks 0x100000 as the phone in use, so plugging it in again must not bring up an offer.
    defaults().setInteger(QStringLiteral("CurrentDeviceLocationID"), 0x100000);
    mtp->addDevice(0x200000, QStringLiteral("descriptor"));
    mtp->setNames(0x200000, {QStringLiteral("Anna's phone"), QStringLiteral("R58X"), QStringLiteral("NT-A20")});
    mtp->addDevice(0x300000, QStringLiteral("descriptor")); // reads no friendly name
    startWith({});

    const CONN_DEVICE_INFO current = fakeconnlib::makeDeviceInfo("CUR", "NT-A10", "S1", "00100000");
    const CONN_DEVICE_INFO plugged = fakeconnlib::makeDeviceInfo("NEW", "NT-A20", "S2", "00200000");
    const CONN_DEVICE_INFO nameless = fakeconnlib::makeDeviceInfo("ANON", "NT-A30", "S3", "00300000");
    fakeconnlib::fire(CONN_NOTI_CATEGORY_DEVICE, CONN_NOTI_TYPE_DEVICE_ADD, &current);
    fakeconnlib::fire(CONN_NOTI_CATEGORY_DEVICE, CONN_NOTI_TYPE_DEVICE_ADD, &plugged);
    fakeconnlib::fire(CONN_NOTI_CATEGORY_DEVICE, CONN_NOTI_TYPE_DEVICE_ADD, &nameless);
    // All three phones are reported as added; the popup is a separate step that follows for some
    // of them.
    ASSERT_TRUE(vqtest::spinUntil([&] { return delegate.added.size() == 3; }));
    // Well short of the half second, so a popup that came too early is caught here.
    vqtest::spinFor(200);
    EXPECT_TRUE(env.popups.empty()) << "the probe waits half a second";
    ASSERT_TRUE(vqtest::spinUntil([&] { return env.popups.size() == 1; }, 3000));
    // Time for a second popup, which would come from the nameless phone or from the one in use.
    vqtest::spinFor(100);
    ASSERT_EQ(env.popups.size(), 1u);
    EXPECT_EQ(env.popups[0].friendlyName, "Anna's phone");
    EXPECT_EQ(env.popups[0].serialNumber, "R58X");
    EXPECT_EQ(env.popups[0].modelName, "NT-A20");
    EXPECT_EQ(env.popups[0].locationId, 0x200000u);
    EXPECT_TRUE(env.popups[0].onMain);
    const auto asked = mtp->wrapperRequests();
    // 0x200000 is 2097152 and 0x300000 is 3145728. The phone in use, 1048576 in decimal, is not
    // even asked for its names. Sets are compared because the order of the two probes does not
    // matter.
    EXPECT_EQ(std::set<QString>(asked.begin(), asked.end()),
              (std::set<QString>{QStringLiteral("2097152|NT-A20"), QStringLiteral("3145728|NT-A30")}));
}

// A walk from the main thread (the main channel's reconnect, the poll) is
// handed to the launcher's thread instead of waiting behind the USB-notifier
// thread's walk and its exchange; the operator's stop (at quit) cancels that
// exchange and ends every walk before it returns.
TEST_F(ConnectivityOperatorTest, TheMainThreadWaitsForNoWalkAndTheStopEndsThemAll)
{
    mtp->addDevice(0x100000, QStringLiteral("nortavo.com/veloquin:3.0"));
    mtp->addDevice(0x200000, QStringLiteral("nortavo.com/veloquin:3.0"));
    mtp->holdControlAnswers();
    startWith({});
    // Should anything wait for the held answer, the phone answers after a while
    // and the test reports it instead of hanging.
    std::atomic<bool> done{false};
    std::atomic<bool> answeredLate{false};
    std::thread phone([&] {
        // About five seconds in steps of a millisecond; setting done ends the loop early, so a
        // passing test does not wait that long.
        for (int i = 0; i < 5000 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // True only if the time ran out first, which means that something in the test waited for
        // the phone.
        answeredLate = !done;
        mtp->releaseControlAnswers();
    });
    // Takes the part of the USB-notifier thread: it walks the phones itself and blocks in the held
    // exchange with 0x100000.
    std::thread notifier([&] { op->sendAutoConnectCmdWithLocationID(0x100000); });
    // Sleeping does not turn the main loop, so the exchange has to begin without help from this
    // thread.
    for (int i = 0; i < 5000 && mtp->exchangesWaiting() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(mtp->exchangesWaiting(), 1);

    // Called on the main thread while the notifier's walk is blocked. The walk is queued for the
    // launcher's thread, and the call has to come back at once.
    op->sendAutoConnectCmdWithLocationID(0x200000);
    EXPECT_FALSE(answeredLate) << "the main thread waited for the phone's answer";
    op->stop();
    EXPECT_FALSE(answeredLate) << "the stop waited for the phone's answer";
    // Only the exchange under way could be cancelled; the walk for 0x200000 had not sent anything
    // yet.
    EXPECT_EQ(mtp->cancelledAt(), std::vector<std::uint32_t>{0x100000});
    // The cancelled exchange ends on the notifier's thread, without the
    // phone's answer.
    EXPECT_TRUE(vqtest::spinUntil([&] { return mtp->exchangesWaiting() == 0; }, 3000));
    EXPECT_FALSE(answeredLate) << "the cancelled exchange waited for the phone's answer";
    // Set before the joins, or the phone thread would run its full time and count the answer as
    // late.
    done = true;
    notifier.join();
    phone.join();
    vqtest::spinFor(20);
    // The queued walk for 0x200000 must end without sending, although the way was free once the
    // first exchange had been cancelled.
    EXPECT_EQ(mtp->sentTo(), std::vector<std::uint32_t>{0x100000}) << "a walk went on after the stop";
}

// A phone plugged in during a connection is not asked about once the operator
// has stopped, however close to the stop it came.
TEST_F(ConnectivityOperatorTest, NoNewPhoneIsOfferedAfterTheStop)
{
    env.dashboard = true;
    defaults().setInteger(QStringLiteral("CurrentDeviceLocationID"), 0x100000);
    mtp->addDevice(0x200000, QStringLiteral("descriptor"));
    mtp->setNames(0x200000, {QStringLiteral("Anna's phone"), QStringLiteral("R58X"), QStringLiteral("NT-A20")});
    startWith({});
    const CONN_DEVICE_INFO plugged = fakeconnlib::makeDeviceInfo("NEW", "NT-A20", "S2", "00200000");
    fakeconnlib::fire(CONN_NOTI_CATEGORY_DEVICE, CONN_NOTI_TYPE_DEVICE_ADD, &plugged);
    ASSERT_TRUE(vqtest::spinUntil([&] { return delegate.added.size() == 1; }));
    // The phone has been reported, but its half-second wait for the names has hardly begun.
    op->stop();
    // Twice the half second of the probe, so one that outlived the stop would show itself.
    vqtest::spinFor(1000);
    // The names must not be read either; checking the popups alone would miss a probe that ran and
    // was dropped late.
    EXPECT_TRUE(mtp->wrapperRequests().empty());
    EXPECT_TRUE(env.popups.empty());
}

// The library's start-up and stack open wait for the connection daemon's
// answers (its version, mode and device scan). A daemon that answers late
// holds neither the main loop nor the start: the operator polls once the
// answers are in. A stop meanwhile leaves it stopped, whatever comes later.
TEST_F(ConnectivityOperatorTest, TheMainLoopTurnsWhileTheDaemonAnswersTheStartLate)
{
    std::mutex mutex;
    std::condition_variable answered;
    bool answer = false;
    std::atomic<int> asked{0};
    lib.daemonAnswers = [&] {
        // Counted before the wait, so the test can tell that the library has been asked while the
        // answer is still held back.
        ++asked;
        std::unique_lock<std::mutex> lock(mutex);
        // Should the main thread wait here, the daemon answers after a while
        // and the test reports it instead of hanging.
        answered.wait_for(lock, std::chrono::seconds(3), [&] { return answer; });
    };
    const auto release = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        // Stays true once set, so one release lets both the start-up and the stack open through.
        answer = true;
        answered.notify_all();
    };
    op->start();
    QElapsedTimer turning;
    turning.start();
    bool turned = false;
    // A timer of zero fires only when the main loop turns, which it could not do if start() or the
    // work behind it blocked this thread.
    QTimer::singleShot(0, [&] { turned = true; });
    ASSERT_TRUE(vqtest::spinUntil([&] { return asked.load() >= 1 && turned; }, 5000));
    // The daemon's own limit is three seconds, so a main thread that waited for it would exceed
    // these two.
    EXPECT_LT(turning.elapsed(), 2000) << "the main loop waited for the daemon's answer to the start";
    EXPECT_FALSE(op->isRunning()) << "running before the daemon answered";
    release();
    ASSERT_TRUE(vqtest::spinUntil([&] { return op->isRunning(); }, 5000)) << "the answers in, the operator did not run";
    EXPECT_EQ(op->connectivityHandle(), lib.stackHandle);
    EXPECT_TRUE(op->isGettingDeviceList());

    // Stopped while the daemon is still answering the next start.
    op->stop();
    {
        // Holds the daemon back again for the second start; the lock is needed because the fake
        // reads the flag on another thread.
        std::lock_guard<std::mutex> lock(mutex);
        answer = false;
    }
    // Back to zero, so the wait below sees the second start and not the calls of the first.
    asked = 0;
    op->start();
    // The stop has to find the start in the middle of its library call, so it is not given until
    // the daemon has been asked.
    ASSERT_TRUE(vqtest::spinUntil([&] { return asked.load() >= 1; }, 5000));
    // The stop's clean-up waits for the exchange under way, which the daemon
    // answers a moment later.
    std::thread daemon([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release();
    });
    // The daemon is answered from another thread, because this one may be waiting in the stop for
    // that very answer.
    op->stop();
    daemon.join();
    // The overtaken start may still have a step queued for the main loop. Turning the loop lets it
    // arrive, and it must then do nothing.
    vqtest::spinFor(100);
    EXPECT_FALSE(op->isRunning()) << "a start the stop overtook went on to run";
    EXPECT_FALSE(op->isGettingDeviceList());
    EXPECT_EQ(op->state(), ZROperatorStateStopped);
}

// Whether a phone is a Kelvra phone is read from its MTP descriptor, and the
// device list's look-up may wait for another thread opening a phone (its
// first operations answered late): the first scan adds the phones without
// the main thread waiting, and the mark follows once the list answers.
TEST_F(ConnectivityOperatorTest, TheKelvraMarkDoesNotHoldTheMainThreadForTheDeviceList)
{
    mtp->addDevice(0x300000, QString::fromLatin1(kKelvraDescriptor));
    // The look-up is held for at most three seconds, so a scan that waited for it would miss the
    // one-second limit below.
    mtp->holdDeviceList();
    lib.deviceListAnswers.push_back({0, {fakeconnlib::makeDeviceInfo("KELVRA", "NT-K1", "S3", "00300000", 1)}});
    startUntilPolling();
    QElapsedTimer scan;
    scan.start();
    op->getDeviceList();
    EXPECT_LT(scan.elapsed(), 1000) << "the scan waited for the device list";
    EXPECT_EQ(op->state(), ZROperatorStateStarted);
    // The phone is listed before its mark is known, so code that reads the mark right after the
    // scan may still find it false.
    ASSERT_EQ(op->devices().size(), 1u);
    mtp->releaseDeviceList();
    // Both the look-up and the marking happen after the scan returned, so the main loop is turned
    // until the mark shows.
    EXPECT_TRUE(vqtest::spinUntil([&] { return op->devices().front()->isKelvraDevice(); }, 3000))
        << "the phone was never marked";
}
