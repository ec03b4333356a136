// Get Device Status, Cancel Request and the device-buffer flushes.
#include "DriverFixture.h"

namespace qxmtp::test {
namespace {

using ClassRequestsTest = DriverTest;

TEST_F(ClassRequestsTest, DeviceStatusNeedsAReplyOfFourBytes)
{
    ASSERT_TRUE(startDriver());
    struct Case {
        std::uint16_t statedLength;
        std::uint16_t code;
        IOReturn result;
    };
    for (const Case& c : {Case{4, 0x2019, kIOReturnSuccess}, Case{2, 0x2001, kIOReturnIOError},
                          Case{36, 0x201F, kIOReturnSuccess}}) {
        responder->setStatusReplyLength(c.statedLength);
        responder->queueDeviceStatus(c.code, 2);
        std::uint16_t code = 0;
        EXPECT_EQ(driver->GetDeviceSts(&code), c.result) << c.statedLength;
        std::uint16_t viaReadControl = 0;
        EXPECT_EQ(driver->ReadControl(&viaReadControl), c.result) << c.statedLength;
        if (c.result == kIOReturnSuccess) {
            EXPECT_EQ(code, c.code);
            EXPECT_EQ(viaReadControl, c.code);
        }
    }
    const QXUsbSetup setup = bus.controlRequests(location).front();
    EXPECT_EQ(setup.bmRequestType, 0xA1);
    EXPECT_EQ(setup.bRequest, 0x67);
    EXPECT_EQ(setup.wLength, 36);
}

TEST_F(ClassRequestsTest, CancelRequestSendsExactlySixBytes)
{
    ASSERT_TRUE(startDriver());
    const std::vector<std::uint8_t> cancel = bytesOf({0x01, 0x40, 0x05, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD});
    EXPECT_EQ(driver->WriteCancel(cancel.data(), 10), kIOReturnBadArgument);
    EXPECT_TRUE(bus.controlRequests(location).empty());
    EXPECT_EQ(driver->WriteCancel(cancel.data(), 6), kIOReturnSuccess);
    ASSERT_EQ(responder->cancelRequests().size(), 1u);
    EXPECT_EQ(responder->cancelRequests()[0], std::vector<std::uint8_t>(cancel.begin(), cancel.begin() + 6));
    const QXUsbSetup setup = bus.controlRequests(location).front();
    EXPECT_EQ(setup.bmRequestType, 0x21);
    EXPECT_EQ(setup.bRequest, 0x64);
    EXPECT_EQ(setup.wLength, 6);
}

TEST_F(ClassRequestsTest, AsyncFlushStopsAfterFiftyMegabytesOfFullBuffers)
{
    ASSERT_TRUE(startDriver());
    constexpr std::uint64_t kBuffers = 641;
    bus.sendInStream(location, kSimBulkIn, kBuffers * kQXPoolBufferSize,
                     [](std::uint64_t, std::uint8_t* out, std::size_t count) { std::fill(out, out + count, 0xEE); },
                     SimInEnd::None);
    EXPECT_EQ(driver->FlushDeviceBufferAsync(), kIOReturnSuccess);
    EXPECT_EQ(bus.queuedIn(location, kSimBulkIn), kQXPoolBufferSize); // 640 buffers were read
}

TEST_F(ClassRequestsTest, AsyncFlushReadsPastDataUntilAResponse)
{
    ASSERT_TRUE(startDriver());
    setLogLevel(kQXLogInfo);
    bus.sendIn(location, kSimBulkIn, encodeData(0x1009, 4, pattern(300)));
    bus.sendIn(location, kSimBulkIn, encodeParams(kMtpResponse, 0x201F, 4, {}));
    EXPECT_EQ(driver->FlushDeviceBufferAsync(), kIOReturnSuccess);
    EXPECT_TRUE(log.has("[INFO] GOT END PKT"));
    EXPECT_EQ(bus.queuedIn(location, kSimBulkIn), 0u);
    EXPECT_EQ(UsedSpaceInQueue(&driver->fRxQueue), 0u);
}

TEST_F(ClassRequestsTest, AsyncFlushOnAnIdlePhoneEndsWithTheTimeoutAndResetsThePipe)
{
    ASSERT_TRUE(startDriver());
    const int cleared = bus.clearHalts(location, kSimBulkIn);
    bus.scriptTimeouts(location, kSimBulkIn, 1);
    EXPECT_EQ(driver->FlushDeviceBufferAsync(), kIOUSBTransactionTimeout);
    EXPECT_TRUE(log.has("[ERRO] DRAIN DEV BUF END"));
    EXPECT_EQ(bus.clearHalts(location, kSimBulkIn), cleared + 1);
}

TEST_F(ClassRequestsTest, SyncFlushReadsUntilThePhoneRunsDry)
{
    ASSERT_TRUE(startDriver());
    struct Case {
        std::uint64_t queued;
        bool timeoutAfter;
        std::uint64_t left;
    };
    for (const Case& c : {Case{kQXFlushBufferSize, true, 0}, Case{100, true, 0}, Case{100, false, 0}}) {
        bus.sendIn(location, kSimBulkIn, pattern(std::size_t(c.queued)));
        if (c.timeoutAfter)
            bus.scriptTimeouts(location, kSimBulkIn, 1);
        else
            bus.sendIn(location, kSimBulkIn, pattern(10));
        EXPECT_EQ(driver->FlushDeviceBuffer(), kIOReturnSuccess) << c.queued;
        EXPECT_EQ(bus.queuedIn(location, kSimBulkIn), c.left);
    }
}

// A phone that goes on sending after a cancel does not hold the flush, and with
// it every call the cancel shuts out: 50 MiB or ten seconds of full buffers end
// it with a failure, the rest left unread.
TEST_F(ClassRequestsTest, SyncFlushOfAPhoneThatKeepsSendingStopsAndFails)
{
    ASSERT_TRUE(startDriver());
    struct Case {
        const char* name;
        std::uint64_t buffers;
        int secondsPerLook; // how far the driver's clock moves each time it is read
        std::uint64_t left;
    };
    const std::uint64_t limit = kQXFlushAsyncLimit / kQXFlushBufferSize;
    for (const Case& c : {Case{"fast", limit + 3, 0, 3}, Case{"slow", 20, 1, 10}}) {
        SCOPED_TRACE(c.name);
        int seconds = 0;
        driver->setClock([&] { return std::chrono::steady_clock::time_point(std::chrono::seconds(seconds += c.secondsPerLook)); });
        bus.sendInStream(location, kSimBulkIn, c.buffers * kQXFlushBufferSize,
                         [](std::uint64_t, std::uint8_t* out, std::size_t count) { std::fill(out, out + count, 0xEE); },
                         SimInEnd::None);
        EXPECT_EQ(driver->FlushDeviceBuffer(), kIOReturnOverrun);
        EXPECT_EQ(bus.queuedIn(location, kSimBulkIn), c.left * kQXFlushBufferSize);
        bus.cutIn(location, kSimBulkIn, 0);
    }
    driver->setClock([] { return std::chrono::steady_clock::now(); });
}

TEST_F(ClassRequestsTest, FlushesOfAStoppingDriverEndWithNoDevice)
{
    ASSERT_TRUE(startDriver());
    driver->message(kIOMessageServiceIsTerminated, nullptr, nullptr);
    EXPECT_EQ(driver->FlushDeviceBufferAsync(), kIOReturnNoDevice);
    bus.sendIn(location, kSimBulkIn, pattern(10));
    EXPECT_EQ(driver->FlushDeviceBuffer(), kIOReturnNoDevice);
}

} // namespace
} // namespace qxmtp::test
