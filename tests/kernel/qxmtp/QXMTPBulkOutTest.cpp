// Bulk-out writes against the simulated phone: the pooled write with its
// zero-length-packet rule and reported status, and the synchronous writes.
#include "DriverFixture.h"

#include <future>

namespace qxmtp::test {
namespace {

class BulkOutTest : public DriverTest {
protected:
    std::vector<std::uint32_t> outLengths()
    {
        std::vector<std::uint32_t> lengths;
        for (const SimUsbBus::OutTransfer& transfer : bus.outTransfers(location))
            if (transfer.endpoint == kSimBulkOut)
                lengths.push_back(transfer.length);
        return lengths;
    }
};

TEST_F(BulkOutTest, ZeroLengthPacketEndsADataPhaseOnAPacketBoundaryOnly)
{
    struct Case {
        std::uint16_t packet;
        std::int64_t remained;
        std::uint32_t length;
        std::vector<std::uint32_t> sent;
        std::int64_t remainedAfter;
    };
    const Case cases[] = {
        {512, 1024, 1024, {1024, 0}, 0}, // the phase ends on a boundary
        {512, 1024, 1000, {1000}, 24},   // not a whole number of packets
        {512, 0, 12, {12}, -12},         // a command outside a data phase
        {64, -4, 64, {64}, -68},         // no phase under way
        {1024, 2048, 1024, {1024}, 1024}, // the phase goes on
        {512, 100, 512, {512, 0}, 0},    // more sent than announced: counted as the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.packet << "/" << c.remained << "/" << c.length);
        removeDriver();
        driver.reset();
        SimMtpPhoneOptions options;
        options.maxPacketSize = c.packet;
        ASSERT_TRUE(startDriver(options));
        driver->RemainedSizeToWrite = c.remained;
        const std::vector<std::uint8_t> data = pattern(c.length);
        EXPECT_EQ(driver->Write(data.data(), c.length, nullptr, false), kIOReturnSuccess);
        EXPECT_EQ(outLengths(), c.sent);
        EXPECT_EQ(driver->RemainedSizeToWrite.load(), c.remainedAfter);
        bus.unplug(location);
    }
    EXPECT_TRUE(log.has("[BUGS] RemainedSizeToWrite 64 sentLen 200, count 200, remain 0. Set 0"));
}

// The phone's side of the cable: its read of the bulk-out endpoint ends on a
// short packet, a zero-length packet or a full buffer, whatever the host's
// transfers were; a transfer of whole packets shorter than the read waits.
TEST(SimBusOut, APhonesReadEndsOnAShortPacketAZeroLengthPacketOrAFullBuffer)
{
    struct Case {
        std::vector<std::uint32_t> transfers;
        std::vector<std::size_t> reads; // what the phone's reads ended with
    };
    // Packets of 64 bytes, a read of 256.
    const Case cases[] = {
        {{100}, {100}},
        {{63}, {63}},
        {{64}, {}},
        {{64, 0}, {64}},
        {{128, 50}, {178}},
        {{192, 64}, {256}},
        {{256, 0}, {256, 0}},
        {{300}, {256, 44}},
        {{0}, {0}},
    };
    for (const Case& c : cases) {
        SimUsbBus bus;
        std::shared_ptr<SimUsbDevice> device = makeMtpDevice([] {
            SimMtpPhoneOptions options;
            options.maxPacketSize = 64;
            return options;
        }());
        device->bulkOutReadSize = 256;
        std::mutex lock;
        std::vector<std::size_t> reads;
        device->onBulkOut = [&](std::uint8_t, const std::vector<std::uint8_t>& bytes) {
            std::lock_guard<std::mutex> guard(lock);
            reads.push_back(bytes.size());
        };
        bus.plug(device, 1, {1});
        IOReturn error = kIOReturnError;
        std::shared_ptr<QXUsbInterfaceHandle> handle = bus.open(bus.enumerate(0x3F7C).front(), &error);
        ASSERT_TRUE(handle) << error;
        std::vector<std::uint8_t> bytes(1024, 0x5A);
        std::atomic<int> done{0};
        for (std::uint32_t length : c.transfers)
            ASSERT_EQ(handle->transfer(kSimBulkOut, bytes.data(), length, kQXNoTimeout,
                                       [&](IOReturn, std::uint32_t) { ++done; }),
                      kIOReturnSuccess);
        ASSERT_TRUE(bus.waitUntil([&] { return done.load() == int(c.transfers.size()); }, 5s));
        handle->close();
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(reads, c.reads) << ::testing::PrintToString(c.transfers);
    }
}

TEST_F(BulkOutTest, PooledWriteReportsItsTransfersStatus)
{
    ASSERT_TRUE(startDriver());
    bus.scriptFailures(location, kSimBulkOut, kIOUSBPipeStalled, 1);
    const std::vector<std::uint8_t> command = pattern(12);
    EXPECT_EQ(driver->Write(command.data(), 12, nullptr, false), kIOUSBPipeStalled);
    EXPECT_GE(bus.clearHalts(location, kSimBulkOut), 2); // at start and after the stall
    EXPECT_EQ(driver->Write(command.data(), 12, nullptr, false), kIOReturnSuccess);
}

TEST_F(BulkOutTest, PooledWriteRefusesBadArgumentsAndAStoppingDriver)
{
    ASSERT_TRUE(startDriver());
    std::vector<std::uint8_t> big(kQXPoolBufferSize + 1);
    EXPECT_EQ(driver->Write(big.data(), 0, nullptr, false), kIOReturnBadArgument);
    EXPECT_EQ(driver->Write(nullptr, 12, nullptr, false), kIOReturnBadArgument);
    EXPECT_EQ(driver->Write(big.data(), std::uint32_t(big.size()), nullptr, false), kIOReturnBadArgument);
    EXPECT_TRUE(outLengths().empty());

    driver->terminate(0); // without the stop flags the gate is reached and finds no buffer
    EXPECT_EQ(driver->Write(big.data(), 12, nullptr, false), kIOReturnBadArgument);
    EXPECT_TRUE(log.has("OutPipeAsyncWrite() OutPool PipeMDP is NULL"));
    driver->stop();
    EXPECT_EQ(driver->Write(big.data(), 12, nullptr, false), kIOReturnNoDevice);
}

TEST_F(BulkOutTest, UnplugDuringAPooledWriteEndsItWithNoDevice)
{
    ASSERT_TRUE(startDriver());
    bus.holdOut(location, kSimBulkOut, true);
    const std::vector<std::uint8_t> data = pattern(512);
    auto writing = std::async(std::launch::async, [&] { return driver->Write(data.data(), 512, nullptr, false); });
    ASSERT_TRUE(bus.waitUntil([&] { return bus.pendingTransfers(location, kSimBulkOut) == 1; }, 10s));
    bus.unplug(location);
    ASSERT_EQ(writing.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(writing.get(), kIOReturnNoDevice);
}

TEST_F(BulkOutTest, TerminationWakesASleepingWriterWithNoDevice)
{
    ASSERT_TRUE(startDriver());
    bus.holdOut(location, kSimBulkOut, true);
    const std::vector<std::uint8_t> data = pattern(64);
    auto writing = std::async(std::launch::async, [&] { return driver->Write(data.data(), 64, nullptr, false); });
    ASSERT_TRUE(bus.waitUntil([&] { return bus.pendingTransfers(location, kSimBulkOut) == 1; }, 10s));
    removeDriver();
    ASSERT_EQ(writing.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(writing.get(), kIOReturnNoDevice);
    EXPECT_EQ(driver->Write(data.data(), 64, nullptr, false), kIOReturnNoDevice);
}

TEST_F(BulkOutTest, WritersTakeTurnsAndEachGetsItsOwnOutcome)
{
    ASSERT_TRUE(startDriver());
    constexpr int kWriters = 4;
    constexpr int kWrites = 50;
    std::vector<std::future<int>> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.push_back(std::async(std::launch::async, [&, w] {
            const std::vector<std::uint8_t> data = pattern(100 + w);
            int failures = 0;
            for (int i = 0; i < kWrites; ++i)
                failures += driver->Write(data.data(), std::uint32_t(data.size()), nullptr, false) != kIOReturnSuccess;
            return failures;
        }));
    for (auto& writer : writers)
        EXPECT_EQ(writer.get(), 0);
    EXPECT_EQ(outLengths().size(), std::size_t(kWriters * kWrites));
}

TEST_F(BulkOutTest, SynchronousWriteClearsAStallAndRetriesOnce)
{
    ASSERT_TRUE(startDriver());
    const std::vector<std::uint8_t> data = pattern(40);
    bus.scriptFailures(location, kSimBulkOut, kIOUSBPipeStalled, 1);
    EXPECT_EQ(driver->Write(data.data(), 40), kIOReturnSuccess);
    EXPECT_TRUE(log.has("[ERRO] WRT Again"));
    EXPECT_EQ(outLengths(), std::vector<std::uint32_t>{40});

    bus.scriptFailures(location, kSimBulkOut, kIOReturnAborted, 1);
    EXPECT_EQ(driver->Write(data.data(), 40), kIOReturnAborted); // an abort is not retried
    EXPECT_EQ(outLengths().size(), 1u);

    QXMemoryDescriptor descriptor(const_cast<std::uint8_t*>(data.data()), data.size());
    EXPECT_EQ(driver->Write(&descriptor, 40), kIOReturnSuccess);
    EXPECT_EQ(driver->Write(&descriptor, 41), kIOReturnBadArgument);
    EXPECT_EQ(driver->WriteZLP(), kIOReturnSuccess);
    EXPECT_EQ(outLengths(), (std::vector<std::uint32_t>{40, 40, 0}));
}

TEST_F(BulkOutTest, WakeupWithoutAWriteInFlightStillMarksThePoolDead)
{
    ASSERT_TRUE(startDriver());
    std::uint8_t dead = 1;
    EXPECT_EQ(driver->fOutPool.fPipeMDPGate->runAction(&QXMTPDriver::WakeupOUTGateAction, &driver->fOutPool, &dead),
              kIOReturnBadArgument);
    EXPECT_EQ(driver->fOutPool.bDead, 1);
    const std::vector<std::uint8_t> command = pattern(12);
    EXPECT_EQ(driver->Write(command.data(), 12, nullptr, false), kIOReturnNoDevice);
    std::uint8_t clear = 0;
    driver->fOutPool.fPipeMDPGate->runAction(&QXMTPDriver::SetOutPoolFlagsAction, &clear, &clear);
    EXPECT_EQ(driver->Write(command.data(), 12, nullptr, false), kIOReturnSuccess);
}

} // namespace
} // namespace qxmtp::test
