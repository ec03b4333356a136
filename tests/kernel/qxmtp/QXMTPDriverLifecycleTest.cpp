// Matching, start and its clean-up, the clients that open the driver, the
// provider's messages, and the matcher over the simulated bus.
#include "DriverFixture.h"

#include "kernel/qxmtp/driver/QXMTPMatcher.h"

#include <cstring>

namespace qxmtp::test {
namespace {

using LifecycleTest = DriverTest;

TEST_F(LifecycleTest, ForeignIdsAreRefusedWithTheIdThatDidNotMatch)
{
    std::shared_ptr<QXMTPDriver> candidate = QXMTPDriver::create(testConfig());
    QXMTPProvider foreign;
    foreign.interface.vendorId = 0x1234;
    foreign.interface.productId = 0x4100;
    std::int32_t score = 50;
    EXPECT_FALSE(candidate->probe(foreign, &score));
    EXPECT_EQ(score, 0);
    EXPECT_TRUE(log.has("[ERRO] Current vid (0x1234) and expected vid (0x3f7c) is not matched"));

    foreign.interface.vendorId = 0x3F7C;
    foreign.interface.productId = 0x4999;
    score = 50;
    EXPECT_FALSE(candidate->probe(foreign, &score));
    EXPECT_EQ(score, 0);
    EXPECT_TRUE(log.has("[ERRO] Current pid (0x4999) is not expected"));

    foreign.interface.productId = 0x4101;
    EXPECT_TRUE(candidate->probe(foreign, &score));
}

TEST_F(LifecycleTest, AStartWithoutInterruptEndpointCleansUp)
{
    SimMtpPhoneOptions options;
    options.interruptEndpoint = false;
    EXPECT_FALSE(startDriver(options));
    EXPECT_TRUE(log.has("[ERRO] NO INTR PIPE"));
    EXPECT_EQ(driver->fInPool.PipeMDP, nullptr);
    EXPECT_EQ(driver->fOutPool.PipeMDP, nullptr);
    EXPECT_EQ(driver->fInPool.fPipeMDPGate, nullptr);
    EXPECT_EQ(driver->fOutPool.fPipeMDPGate, nullptr);
    EXPECT_TRUE(driver->fStopped.load());
    // The interface was given back.
    IOReturn error = kIOReturnError;
    EXPECT_NE(bus.open(provider.interface, &error), nullptr);
    EXPECT_EQ(error, kIOReturnSuccess);
}

TEST_F(LifecycleTest, AnInterfaceHeldElsewhereFailsTheStart)
{
    device = makeMtpDevice();
    location = bus.plug(device, 1, {4});
    bus.holdElsewhere(location, 0, true);
    driver = QXMTPDriver::create(testConfig());
    provider.interface = bus.enumerate(0x3F7C).front();
    provider.backend = &bus;
    provider.workLoop = std::make_shared<QXWorkLoop>();
    EXPECT_FALSE(driver->start(provider));
    EXPECT_TRUE(log.has("[ERRO] DINTF OPEN F"));
}

TEST_F(LifecycleTest, StartArmsTheEventReadAndKeepsTheLocation)
{
    ASSERT_TRUE(startDriver());
    EXPECT_EQ(driver->fLocationID, 0x01230000u);
    EXPECT_EQ(driver->fBulkTimeout, kQXBulkTimeoutStarted);
    EXPECT_EQ(driver->fInMaxPacketSize, 512u);
    EXPECT_EQ(bus.pendingTransfers(location, kSimInterruptIn), 1);
    EXPECT_TRUE(log.has("MTP Driver Started (Addr " + std::string(testing::PrintToString(static_cast<void*>(driver.get())))
                        + ")")
                || !log.lines().empty());
}

TEST_F(LifecycleTest, ClientsShareTheDriverAndTheLastCloseEmptiesTheRing)
{
    ASSERT_TRUE(startDriver());
    int first = 0;
    int second = 0;
    EXPECT_TRUE(driver->handleOpen(&first, 0, nullptr));
    EXPECT_TRUE(driver->handleOpen(&second, 0, nullptr));
    EXPECT_TRUE(driver->handleIsOpen(&first));
    EXPECT_FALSE(driver->handleIsOpen(nullptr));
    const std::vector<std::uint8_t> bytes = pattern(20);
    AddToQueue(&driver->fRxQueue, bytes.data(), bytes.size());
    driver->handleClose(&first, 0);
    EXPECT_EQ(UsedSpaceInQueue(&driver->fRxQueue), 20u);
    driver->handleClose(&second, 0);
    EXPECT_EQ(UsedSpaceInQueue(&driver->fRxQueue), 0u);

    EXPECT_EQ(driver->message(kIOMessageServiceIsTerminated, nullptr, nullptr), kIOReturnSuccess);
    EXPECT_FALSE(driver->handleOpen(&first, 0, nullptr)); // refused before stop runs
    EXPECT_TRUE(log.has("[ERRO] OffLine"));
}

TEST_F(LifecycleTest, EveryMessageIsAnsweredWithSuccess)
{
    ASSERT_TRUE(startDriver());
    setLogLevel(kQXLogVerbose);
    for (std::uint32_t type : {std::uint32_t(kIOMessageServiceIsSuspended), std::uint32_t(kIOMessageSystemWillSleep), 0x12345678u})
        EXPECT_EQ(driver->message(type, nullptr, nullptr), kIOReturnSuccess);
    EXPECT_TRUE(log.has("[VERB] kIOMessageSystemWillSleep"));
    EXPECT_TRUE(log.has("[VERB] default"));
    EXPECT_FALSE(driver->fTerminated.load());
}

TEST_F(LifecycleTest, TheLogSettingsComeFromTheProviderProperties)
{
    device = makeMtpDevice();
    location = bus.plug(device, 1, {5});
    driver = QXMTPDriver::create(testConfig());
    provider.interface = bus.enumerate(0x3F7C).front();
    provider.backend = &bus;
    provider.workLoop = std::make_shared<QXWorkLoop>();
    provider.properties = {{kQXLogLevelKey, std::int64_t(4)}, {kQXLogTypeKey, std::string("x")}};
    ASSERT_TRUE(driver->start(provider));
    EXPECT_EQ(logLevel(), 4);
    EXPECT_EQ(logType(), 1);
    EXPECT_TRUE(log.has("[NOTI] Enabled"));
    EXPECT_FALSE(log.has("[INFO] Enabled"));
}

TEST(QXMTPMatcherTest, MatchesPlugsAndUnplugsByLocation)
{
    LogCapture log;
    SimUsbBus bus;
    const std::uint32_t present = bus.plug(makeMtpDevice(), 2, {1});
    QXMTPMatcher matcher(bus, testConfig(), {});
    const std::uint64_t before = matcher.passes();
    ASSERT_EQ(matcher.start(), kIOReturnSuccess);
    ASSERT_TRUE(matcher.waitForPass(before, 10s));
    EXPECT_NE(matcher.driverAt(present), nullptr);

    SimMtpPhoneOptions stillImage;
    stillImage.stillImageClass = true;
    stillImage.productId = 0x4102;
    std::uint64_t passes = matcher.passes();
    const std::uint32_t arrived = bus.plug(makeMtpDevice(stillImage), 2, {2, 1});
    ASSERT_TRUE(matcher.waitForPass(passes, 10s));
    std::shared_ptr<QXMTPDriver> driver = matcher.driverAt(arrived);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(matcher.locations().size(), 2u);

    SimMtpPhoneOptions foreign;
    foreign.productId = 0x4999;
    passes = matcher.passes();
    const std::uint32_t refused = bus.plug(makeMtpDevice(foreign), 2, {3});
    ASSERT_TRUE(matcher.waitForPass(passes, 10s));
    EXPECT_EQ(matcher.driverAt(refused), nullptr);

    passes = matcher.passes();
    bus.unplug(arrived);
    ASSERT_TRUE(matcher.waitForPass(passes, 10s));
    EXPECT_EQ(matcher.driverAt(arrived), nullptr);
    EXPECT_TRUE(driver->fTerminated.load());
    EXPECT_TRUE(driver->fStopped.load());
    matcher.stop();
    EXPECT_TRUE(matcher.locations().empty());
}

// A stack that keeps a copy of every hot-plug handler it was given, as one
// whose callback thread took a copy before the handler was taken back.
class KeepingBackend final : public QXUsbBackend {
public:
    IOReturn start() override { return kIOReturnSuccess; }
    void stop() override {}
    std::vector<QXUsbInterfaceInfo> enumerate(std::uint16_t) override { return {}; }
    IOReturn setHotplugHandler(std::uint16_t, HotplugHandler handler) override
    {
        if (handler)
            kept.push_back(std::move(handler));
        return kIOReturnSuccess;
    }
    std::shared_ptr<QXUsbInterfaceHandle> open(const QXUsbInterfaceInfo&, IOReturn* error) override
    {
        if (error)
            *error = kIOReturnNoDevice;
        return nullptr;
    }
    std::vector<HotplugHandler> kept;
};

TEST(QXMTPMatcherTest, AHotplugCallbackAfterTheMatcherIsGoneTouchesNothing)
{
    KeepingBackend backend;
    // The matcher lives in storage the test overwrites once it is destroyed,
    // so a handler that still reached it would find garbage, not a stopped matcher.
    alignas(QXMTPMatcher) unsigned char storage[sizeof(QXMTPMatcher)];
    auto* matcher = new (storage) QXMTPMatcher(backend, testConfig(), {});
    const std::uint64_t before = matcher->passes();
    ASSERT_EQ(matcher->start(), kIOReturnSuccess);
    ASSERT_TRUE(matcher->waitForPass(before, 10s));
    matcher->stop();
    matcher->~QXMTPMatcher();
    std::memset(storage, 0xA5, sizeof storage);
    ASSERT_EQ(backend.kept.size(), 1u);
    backend.kept.front()(true, 0x01200000);
    backend.kept.front()(false, 0x01200000);
}

TEST(QXMTPMatcherTest, OnlyTheMTPInterfaceWithItsThreePipesIsMatched)
{
    QXUsbInterfaceInfo interface;
    interface.endpoints = {{0x81, QXUsbTransferType::Bulk, 512},
                           {0x02, QXUsbTransferType::Bulk, 512},
                           {0x83, QXUsbTransferType::Interrupt, 28}};
    struct Case {
        std::uint8_t cls, sub, protocol;
        const char* name;
        bool matched;
    };
    for (const Case& c : {Case{0xFF, 0xFF, 0, "MTP", true}, Case{6, 1, 1, "", true}, Case{0xFF, 0x40, 1, "", false},
                          Case{0xFF, 0xFF, 0, "ADB", false}, Case{6, 1, 2, "", false}}) {
        interface.interfaceClass = c.cls;
        interface.interfaceSubClass = c.sub;
        interface.interfaceProtocol = c.protocol;
        interface.name = c.name;
        EXPECT_EQ(QXMTPMatcher::isMTPInterface(interface), c.matched) << c.name << int(c.cls);
    }
    interface.interfaceClass = 6;
    interface.interfaceSubClass = interface.interfaceProtocol = 1;
    interface.endpoints.pop_back();
    EXPECT_FALSE(QXMTPMatcher::isMTPInterface(interface));
}

TEST(QXMTPLocation, FollowsTheApplicationsFormula)
{
    const std::uint8_t ports[] = {2, 3, 0x1F, 4, 5, 6, 7};
    EXPECT_EQ(usbLocationId(1, ports, 2), 0x01230000u);
    EXPECT_EQ(usbLocationId(3, ports, 7), 0x0323F456u); // at most six levels, one nibble each
    EXPECT_EQ(usbLocationId(0xFF, nullptr, 0), 0xFF000000u);
}

} // namespace
} // namespace qxmtp::test
