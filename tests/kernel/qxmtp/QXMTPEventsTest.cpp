// Interrupt events and the fan-out to the clients' queues.
#include "DriverFixture.h"

namespace qxmtp::test {
namespace {

using EventsTest = DriverTest;

std::vector<std::uint8_t> record(std::uint16_t code, std::uint32_t p1, std::uint32_t p2, std::uint32_t p3)
{
    std::vector<std::uint8_t> out = encodeEvent(code, 7, {p1, p2, p3});
    return out;
}

TEST_F(EventsTest, ShortEventBecomesAFullRecordWithAZeroTail)
{
    ASSERT_TRUE(startDriver());
    auto queue = std::make_shared<RecordQueue>();
    driver->registerUserClientNotifyQueue(queue);
    responder->postEvent(0x4002, 7, {0x11, 0x22, 0x33});
    responder->postEvent(0x4003, 8, {0x44});
    ASSERT_TRUE(bus.waitUntil([&] { return queue->records().size() == 2; }, 10s));
    const std::vector<std::vector<std::uint8_t>> records = queue->records();
    EXPECT_EQ(records[0], record(0x4002, 0x11, 0x22, 0x33));
    const std::vector<std::uint8_t> expected = bytesOf({
        16, 0, 0, 0,   // container length
        4, 0,          // container type: event
        0x03, 0x40,    // event code
        8, 0, 0, 0,    // transaction id
        0x44, 0, 0, 0, // parameter 1
        0, 0, 0, 0,    // parameter 2: not sent
        0, 0, 0, 0,    // parameter 3: not sent
    });
    EXPECT_EQ(records[1], expected);
}

TEST_F(EventsTest, AnEventWithoutQueuesIsDroppedAndTheReadStaysArmed)
{
    ASSERT_TRUE(startDriver());
    setLogLevel(kQXLogNotice);
    responder->postEvent(0x4004, 1, {});
    ASSERT_TRUE(bus.waitUntil([&] { return log.has("[NOTI] No DT Q"); }, 10s));
    ASSERT_TRUE(bus.waitUntil([&] { return bus.pendingTransfers(location, kSimInterruptIn) == 1; }, 10s));
}

TEST_F(EventsTest, AStalledInterruptReadIsClearedAndReArmed)
{
    ASSERT_TRUE(startDriver());
    auto queue = std::make_shared<RecordQueue>();
    driver->registerUserClientNotifyQueue(queue);
    const int clearedAtStart = bus.clearHalts(location, kSimInterruptIn);
    bus.stall(location, kSimInterruptIn);
    ASSERT_TRUE(bus.waitUntil([&] { return bus.clearHalts(location, kSimInterruptIn) > clearedAtStart; }, 10s));
    responder->postEvent(0x4002, 1, {5});
    ASSERT_TRUE(bus.waitUntil([&] { return queue->records().size() == 1; }, 10s));
}

TEST_F(EventsTest, TerminationEndsTheReadAndReleasesTheDriver)
{
    ASSERT_TRUE(startDriver());
    std::weak_ptr<QXMTPDriver> weak = driver;
    removeDriver();
    EXPECT_EQ(bus.pendingTransfers(location, kSimInterruptIn), 0);
    driver.reset();
    EXPECT_TRUE(weak.expired());
}

TEST_F(EventsTest, BroadcastsSkipTheSenderAndStopAtTheFirstFullQueue)
{
    ASSERT_TRUE(startDriver());
    auto sender = std::make_shared<RecordQueue>();
    auto first = std::make_shared<RecordQueue>();
    auto full = std::make_shared<RecordQueue>(0);
    auto third = std::make_shared<RecordQueue>();
    for (const auto& queue : {sender, first, full, third})
        driver->registerUserClientNotifyQueue(queue);
    const std::vector<std::uint8_t> event = record(0xC801, 1, 2, 3);
    EXPECT_EQ(driver->broadcastApplicationEvent(sender.get(), event.data(), 24), kIOReturnOverrun);
    EXPECT_TRUE(log.has("[ERRO] ENQ F (code c801)"));
    EXPECT_TRUE(sender->records().empty());
    EXPECT_EQ(first->records(), std::vector<std::vector<std::uint8_t>>{event});
    EXPECT_TRUE(third->records().empty());

    driver->unregisterUserClientNotifyQueue(full.get());
    EXPECT_EQ(driver->broadcastApplicationEvent(sender.get(), event.data(), 24), kIOReturnSuccess);
    EXPECT_EQ(third->records().size(), 1u);

    for (std::uint32_t size : {23u, 25u})
        EXPECT_EQ(driver->broadcastApplicationEvent(sender.get(), event.data(), size), kIOReturnBadArgument);
    EXPECT_TRUE(log.has("[ERRO] structureInputSize 23 !=  USB_MTP_EVENT"));
    EXPECT_EQ(first->records().size(), 2u);
}

TEST_F(EventsTest, AFullQueueLosesThePhonesEventButOthersGetIt)
{
    ASSERT_TRUE(startDriver());
    auto full = std::make_shared<RecordQueue>(0);
    auto open = std::make_shared<RecordQueue>();
    driver->registerUserClientNotifyQueue(full);
    driver->registerUserClientNotifyQueue(open);
    responder->postEvent(0x4002, 1, {9});
    ASSERT_TRUE(bus.waitUntil([&] { return open->records().size() == 1; }, 10s));
    EXPECT_TRUE(log.has("[ERRO] ENQ F"));
}

} // namespace
} // namespace qxmtp::test
