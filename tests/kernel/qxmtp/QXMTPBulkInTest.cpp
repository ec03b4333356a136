// Bulk-in reads against the simulated phone: the synchronous reader, the read
// chain with its poller, the end-of-phase packets and the raw reads.
#include "DriverFixture.h"

#include <atomic>
#include <future>

namespace qxmtp::test {
namespace {

using BulkInTest = DriverTest;

std::vector<std::uint8_t> responseContainer(std::uint32_t tid)
{
    return bytesOf({12, 0, 0, 0, 3, 0, 0x01, 0x20, int(tid & 0xFF), int(tid >> 8 & 0xFF), 0, 0});
}

TEST_F(BulkInTest, SyncReadGathersTheDataPhaseIntoTheRing)
{
    ASSERT_TRUE(startDriver());
    const std::vector<std::uint8_t> data = pattern(3000);
    bus.sendIn(location, kSimBulkIn, data);
    EXPECT_EQ(driver->SyncRead(3000), kIOReturnSuccess);
    EXPECT_EQ(takeRing(*driver), data);
}

TEST_F(BulkInTest, AnEarlyResponseInsteadOfDataEndsTheReadWithItsBytesLeft)
{
    ASSERT_TRUE(startDriver());
    driver->sentTransactionId = 0x15;
    driver->readingContents = 1;
    const std::vector<std::uint8_t> response = responseContainer(0x15);
    bus.sendIn(location, kSimBulkIn, response);
    EXPECT_EQ(driver->SyncRead(4096), kIOReturnAborted);
    EXPECT_EQ(takeRing(*driver), response);
    EXPECT_TRUE(log.has("[ERRO] MAY DEV SND RESP. NOT DATA"));

    // A response of another transaction is taken as data.
    bus.sendIn(location, kSimBulkIn, responseContainer(0x14));
    EXPECT_EQ(driver->SyncRead(12), kIOReturnSuccess);
    EXPECT_EQ(UsedSpaceInQueue(&driver->fRxQueue), 12u);
}

TEST_F(BulkInTest, FourEmptyReadsGiveAnIOError)
{
    ASSERT_TRUE(startDriver());
    for (int i = 0; i < 4; ++i)
        bus.sendZeroLengthPacket(location, kSimBulkIn);
    EXPECT_EQ(driver->SyncRead(10), kIOReturnIOError);
    EXPECT_TRUE(log.has("[ERRO] Try 4"));
}

TEST_F(BulkInTest, FailuresOtherThanTimeoutsCountAsTries)
{
    ASSERT_TRUE(startDriver());
    bus.scriptFailures(location, kSimBulkIn, kIOReturnIOError, 10);
    EXPECT_EQ(driver->SyncRead(10), kIOReturnIOError);
    EXPECT_TRUE(log.has("[ERRO] Try 4"));
}

TEST_F(BulkInTest, TimedOutBytesReachTheRingAndTheWaitGoesOn)
{
    ASSERT_TRUE(startDriver());
    const std::vector<std::uint8_t> head = pattern(1024);
    bus.sendIn(location, kSimBulkIn, head, SimInEnd::None); // whole packets, no end yet
    bus.scriptTimeouts(location, kSimBulkIn, 1);
    const std::vector<std::uint8_t> tail = pattern(100, 7);
    auto reading = std::async(std::launch::async, [&] { return driver->SyncRead(1124); });
    ASSERT_TRUE(bus.waitUntil([&] { return !bus.controlRequests(location).empty(); }, 10s)); // the status request
    bus.sendIn(location, kSimBulkIn, tail);
    ASSERT_EQ(reading.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(reading.get(), kIOReturnSuccess);
    std::vector<std::uint8_t> expected = head;
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(takeRing(*driver), expected);
}

TEST_F(BulkInTest, ACancelledTransactionEndsTheTimeoutLoop)
{
    ASSERT_TRUE(startDriver());
    bus.scriptTimeouts(location, kSimBulkIn, 1);
    responder->queueDeviceStatus(0x201F);
    EXPECT_EQ(driver->SyncRead(100), kIOReturnSuccess);
    EXPECT_TRUE(log.has("[ERRO] Device State TransactionCancelled"));
}

TEST_F(BulkInTest, BothWaitsEndAfterTheNoDataLimit)
{
    ASSERT_TRUE(startDriver());
    // Every look at the clock moves it on by ten seconds.
    auto now = std::make_shared<std::atomic<std::int64_t>>(0);
    driver->setClock([now] {
        return std::chrono::steady_clock::time_point(std::chrono::seconds(now->fetch_add(10)));
    });
    bus.scriptTimeouts(location, kSimBulkIn, 100);
    EXPECT_EQ(driver->SyncRead(100), kIOReturnTimeout);
    EXPECT_EQ(driver->AsyncReadPolling(100), kIOReturnTimeout);
}

TEST_F(BulkInTest, AWaitForMoreThanTheRingHoldsFailsAtOnce)
{
    ASSERT_TRUE(startDriver());
    EXPECT_EQ(driver->SyncRead(std::uint32_t(kQXRingSize + 1)), kIOReturnNoSpace);
    EXPECT_EQ(driver->AsyncReadPolling(std::uint32_t(kQXRingSize + 1)), kIOReturnNoSpace);
}

TEST_F(BulkInTest, ReadsNeverAskForMoreThanTheRingCanTake)
{
    ASSERT_TRUE(startDriver());
    std::vector<std::uint8_t> filler(kQXRingSize - 1000);
    AddToQueue(&driver->fRxQueue, filler.data(), filler.size());
    // 1000 bytes free: one read of at most 512 bytes, the rest stays with the phone.
    bus.sendIn(location, kSimBulkIn, pattern(4096), SimInEnd::None);
    EXPECT_EQ(driver->SyncRead(std::uint32_t(kQXRingSize - 1000 + 512)), kIOReturnSuccess);
    EXPECT_EQ(FreeSpaceInQueue(&driver->fRxQueue), 1000u - 512u);
    EXPECT_EQ(bus.queuedIn(location, kSimBulkIn), 4096u - 512u);
}

TEST_F(BulkInTest, EndOfPhasePacketsAreDroppedWhileTheResponseIsAwaited)
{
    ASSERT_TRUE(startDriver());
    struct Case {
        bool expectingZlp;
        std::vector<std::uint8_t> read;
        std::vector<std::uint8_t> queued;
    };
    std::vector<std::uint8_t> led = responseContainer(3);
    led.insert(led.begin(), 0);
    const Case cases[] = {
        {true, {}, {}},
        {true, {0}, {}},
        {true, led, responseContainer(3)},
        {false, led, led},
        {false, {0}, {0}},
    };
    for (const Case& c : cases) {
        driver->zlpExpected = c.expectingZlp;
        driver->readingResponseHeader = c.expectingZlp;
        std::copy(c.read.begin(), c.read.end(), driver->fInPool.PipeBuffer);
        std::uint32_t count = std::uint32_t(c.read.size());
        EXPECT_EQ(driver->fInPool.fPipeMDPGate->runAction(&QXMTPDriver::AddBufferToQueueAfterCheckShortPacketAction,
                                                          &driver->fInPool, &count),
                  kIOReturnSuccess);
        EXPECT_EQ(takeRing(*driver), c.queued) << c.read.size() << " " << c.expectingZlp;
    }
}

TEST_F(BulkInTest, ThePollerFollowsTheChainAcrossShortBuffers)
{
    ASSERT_TRUE(startDriver());
    setLogLevel(kQXLogInfo);
    driver->fInPool.TotalSize = 1u << 30;
    const std::vector<std::uint8_t> first = pattern(100);
    bus.sendIn(location, kSimBulkIn, first);
    EXPECT_EQ(driver->AsyncReadPolling(100), kIOReturnSuccess);
    ASSERT_TRUE(bus.waitUntil([&] { return log.has("[INFO] Assume Last Buf"); }, 10s));

    // Still short of what it needs, the poller starts a new chain.
    const std::vector<std::uint8_t> second = pattern(100, 5);
    auto polling = std::async(std::launch::async, [&] { return driver->AsyncReadPolling(200); });
    ASSERT_TRUE(bus.waitUntil([&] { return bus.pendingTransfers(location, kSimBulkIn) == 1; }, 10s));
    bus.sendIn(location, kSimBulkIn, second);
    ASSERT_EQ(polling.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(polling.get(), kIOReturnSuccess);
    std::vector<std::uint8_t> expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(takeRing(*driver), expected);
}

TEST_F(BulkInTest, TheChainReadsAheadUntilTheTotalArrives)
{
    ASSERT_TRUE(startDriver());
    setLogLevel(kQXLogInfo);
    constexpr std::uint32_t kTotal = 5 * kQXPoolBufferSize;
    driver->fInPool.ReceivedSize = 0;
    driver->fInPool.TotalSize = kTotal;
    const std::vector<std::uint8_t> data = pattern(kTotal);
    bus.sendIn(location, kSimBulkIn, data, SimInEnd::None);
    EXPECT_EQ(driver->AsyncReadPolling(kTotal), kIOReturnSuccess);
    EXPECT_EQ(takeRing(*driver), data);
    // The last completion counts its bytes after queuing them, then ends the chain.
    ASSERT_TRUE(bus.waitUntil([&] { return log.has("[INFO] Got Final Buff"); }, 10s));
    EXPECT_EQ(driver->fInPool.ReceivedSize, kTotal);
}

TEST_F(BulkInTest, RawReadAnswersOnTimeoutsWithTheDeviceStatus)
{
    ASSERT_TRUE(startDriver());
    std::vector<std::uint8_t> buffer(512);
    std::uint32_t read = 99;
    bus.scriptTimeouts(location, kSimBulkIn, 1);
    EXPECT_EQ(driver->Read(buffer.data(), 512, &read), kIOReturnSuccess);
    EXPECT_EQ(read, 0u);

    const std::vector<std::uint8_t> response = responseContainer(9);
    bus.sendIn(location, kSimBulkIn, response);
    EXPECT_EQ(driver->Read(buffer.data(), 512, &read), kIOReturnSuccess);
    ASSERT_EQ(read, 12u);
    EXPECT_TRUE(std::equal(response.begin(), response.end(), buffer.begin()));

    for (int i = 0; i < 4; ++i)
        bus.sendZeroLengthPacket(location, kSimBulkIn);
    EXPECT_EQ(driver->Read(buffer.data(), 512, &read), kQXReturnRetryRead);
    EXPECT_EQ(read, 0u);

    std::vector<std::uint8_t> big(kQXPoolBufferSize + 512);
    EXPECT_EQ(driver->Read(big.data(), std::uint32_t(big.size()), &read), kIOReturnBadArgument);
    EXPECT_EQ(driver->Read(static_cast<std::uint8_t*>(nullptr), 512, &read), kIOReturnBadArgument);
    EXPECT_EQ(driver->Read(buffer.data(), 512, nullptr), kIOReturnBadArgument);

    QXMemoryDescriptor descriptor(buffer.data(), buffer.size());
    bus.sendIn(location, kSimBulkIn, response);
    EXPECT_EQ(driver->Read(&descriptor, 512, &read), kIOReturnSuccess);
    EXPECT_EQ(read, 12u);
    EXPECT_EQ(driver->Read(&descriptor, 1024, &read), kIOReturnBadArgument);
}

TEST_F(BulkInTest, UnplugDuringASyncReadEndsItWithNoDevice)
{
    ASSERT_TRUE(startDriver());
    auto reading = std::async(std::launch::async, [&] { return driver->SyncRead(100); });
    ASSERT_TRUE(bus.waitUntil([&] { return bus.pendingTransfers(location, kSimBulkIn) == 1; }, 10s));
    bus.unplug(location);
    ASSERT_EQ(reading.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(reading.get(), kIOReturnNoDevice);
}

TEST_F(BulkInTest, AStoppedDriverEndsTheWaits)
{
    ASSERT_TRUE(startDriver());
    auto polling = std::async(std::launch::async, [&] { return driver->AsyncReadPolling(100); });
    ASSERT_TRUE(bus.waitUntil([&] { return bus.pendingTransfers(location, kSimBulkIn) == 1; }, 10s));
    removeDriver();
    ASSERT_EQ(polling.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(polling.get(), kIOReturnNoDevice);
    EXPECT_EQ(driver->SyncRead(100), kIOReturnNoResources);
}

} // namespace
} // namespace qxmtp::test
