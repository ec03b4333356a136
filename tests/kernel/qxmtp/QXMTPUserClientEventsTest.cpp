// The phone's events through the clients' queues: every registered client
// gets each record once and its eventfd signalled; records posted by one
// client reach the others; the stop record; a full queue; and a cancel,
// events and a transfer all at once.
#include "UserClientFixture.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace qxmtp::test {
namespace {

class EventFd {
public:
    EventFd() : m_fd(::eventfd(0, EFD_NONBLOCK)) {}
    ~EventFd() { ::close(m_fd); }
    int fd() const { return m_fd; }
    // Waits until the count is non-zero and takes it.
    std::uint64_t take(std::chrono::milliseconds limit = std::chrono::seconds(10)) const
    {
        pollfd entry{m_fd, POLLIN, 0};
        if (::poll(&entry, 1, int(limit.count())) != 1)
            return 0;
        std::uint64_t count = 0;
        return ::read(m_fd, &count, sizeof count) == sizeof count ? count : 0;
    }

private:
    int m_fd;
};

std::vector<std::vector<std::uint8_t>> drain(QXMTPEventQueue& queue)
{
    std::vector<std::vector<std::uint8_t>> records;
    std::vector<std::uint8_t> record(64);
    std::uint32_t size = std::uint32_t(record.size());
    while (queue.dequeue(record.data(), &size)) {
        records.emplace_back(record.begin(), record.begin() + size);
        size = std::uint32_t(record.size());
    }
    return records;
}

class EventsTest : public UserClientTest {
protected:
    void SetUp() override
    {
        UserClientTest::SetUp();
        other = openConnection(location);
        ASSERT_TRUE(other);
        for (QXMTPUserClient* c : {client.get(), other.get()}) {
            ASSERT_EQ(call(*c, kMTPOpenUserClient).ret, kIOReturnSuccess);
        }
        ASSERT_EQ(client->registerNotificationPort(firstFd.fd(), 0, 0), kIOReturnSuccess);
        ASSERT_EQ(other->registerNotificationPort(otherFd.fd(), 0, 0), kIOReturnSuccess);
        ASSERT_EQ(client->clientMemoryForType(0, nullptr, &firstQueue), kIOReturnSuccess);
        ASSERT_EQ(other->clientMemoryForType(0, nullptr, &otherQueue), kIOReturnSuccess);
    }

    void TearDown() override
    {
        other.reset();
        UserClientTest::TearDown();
    }

    std::shared_ptr<QXMTPUserClient> other;
    EventFd firstFd;
    EventFd otherFd;
    std::shared_ptr<QXMTPEventQueue> firstQueue;
    std::shared_ptr<QXMTPEventQueue> otherQueue;
};

TEST_F(EventsTest, PhoneEventReachesEveryQueueOnce)
{
    responder->postEvent(0x4002, 0, {0x21});
    ASSERT_EQ(firstFd.take(), 1u);
    ASSERT_EQ(otherFd.take(), 1u);
    const std::vector<std::uint8_t> expected = bytesOf({
        0x10, 0x00, 0x00, 0x00, // length: one parameter
        0x04, 0x00,             // type: event
        0x02, 0x40,             // ObjectAdded
        0x00, 0x00, 0x00, 0x00, // transaction id
        0x21, 0x00, 0x00, 0x00, // the object's handle
        0x00, 0x00, 0x00, 0x00, // parameter 2
        0x00, 0x00, 0x00, 0x00, // parameter 3
    });
    EXPECT_EQ(drain(*firstQueue), std::vector<std::vector<std::uint8_t>>{expected});
    EXPECT_EQ(drain(*otherQueue), std::vector<std::vector<std::uint8_t>>{expected});
}

TEST_F(EventsTest, BroadcastReachesOnlyTheOthers)
{
    const std::vector<std::uint8_t> record = pattern(24);
    EXPECT_EQ(call(*client, kMTPBroadcastApplicationEvent, {}, record).ret, kIOReturnSuccess);
    ASSERT_EQ(otherFd.take(), 1u);
    EXPECT_EQ(drain(*otherQueue), std::vector<std::vector<std::uint8_t>>{record});
    EXPECT_TRUE(drain(*firstQueue).empty());
    EXPECT_EQ(call(*client, kMTPBroadcastApplicationEvent, {}, pattern(23)).ret, kIOReturnBadArgument);
}

TEST_F(EventsTest, StopRecordEndsEventsOfAnOpenClientOnly)
{
    setLogLevel(kQXLogInfo);
    EXPECT_EQ(call(*client, kMTPStopListenEventNotification).ret, kIOReturnSuccess);
    EXPECT_TRUE(log.has("STOP NOTY SENT"));
    std::vector<std::uint8_t> stop(24, 0);
    stop[6] = stop[7] = 0xFF;
    EXPECT_EQ(drain(*firstQueue), std::vector<std::vector<std::uint8_t>>{stop});

    // A client that registered without opening keeps its queue on the driver.
    std::shared_ptr<QXMTPUserClient> unopened = openConnection(location);
    EventFd unopenedFd;
    ASSERT_EQ(unopened->registerNotificationPort(unopenedFd.fd(), 0, 0), kIOReturnSuccess);
    std::shared_ptr<QXMTPEventQueue> unopenedQueue;
    ASSERT_EQ(unopened->clientMemoryForType(0, nullptr, &unopenedQueue), kIOReturnSuccess);
    EXPECT_EQ(call(*unopened, kMTPStopListenEventNotification).ret, kIOReturnSuccess);
    EXPECT_TRUE(log.has("fProvider is not opened yet"));
    EXPECT_EQ(drain(*unopenedQueue).size(), 1u);

    responder->postEvent(0x4003, 0, {5});
    ASSERT_EQ(otherFd.take(), 1u);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (unopenedQueue->pendingEntries() < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(unopenedFd.take(), 2u); // signalled for the stop record and the event
    EXPECT_EQ(drain(*otherQueue).size(), 1u);
    EXPECT_EQ(drain(*unopenedQueue).size(), 1u);
    EXPECT_TRUE(drain(*firstQueue).empty());

    // Registering again takes the new eventfd and keeps the queue.
    EventFd second;
    ASSERT_EQ(client->registerNotificationPort(second.fd(), 0, 0), kIOReturnSuccess);
    std::shared_ptr<QXMTPEventQueue> same;
    ASSERT_EQ(client->clientMemoryForType(0, nullptr, &same), kIOReturnSuccess);
    EXPECT_EQ(same, firstQueue);
    std::uint32_t options = 7;
    EXPECT_EQ(client->clientMemoryForType(1, &options, &same), kIOReturnNoMemory);
    EXPECT_EQ(options, 0u);
    EXPECT_EQ(same, nullptr);
}

TEST_F(EventsTest, ObjectEventsFollowSendAndDelete)
{
    responder->setObjectEvents(true);
    ASSERT_EQ(call(*client, kMTPOpenSession, {1}).out[0], 0x2001u);
    ASSERT_EQ(phase(*client, kMTPSendObjectInfoPrepare, {0x00010001, 0}).ret, kIOReturnSuccess);
    ASSERT_EQ(phase(*client, kMTPSendObjectInfoSize, {15, 6}).ret, kIOReturnSuccess);
    const CallResult sent = phase(*client, kMTPSendObjectInfoData, {15, 1}, units("ev"));
    ASSERT_EQ(sent.out[0], 0x2001u);
    const std::uint32_t handle = std::uint32_t(sent.out[1]);
    ASSERT_EQ(phase(*client, kMTPDeleteObject, {handle, 0}).out[0], 0x2001u);
    for (const EventFd* fd : {&firstFd, &otherFd}) {
        std::uint64_t signalled = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (signalled < 2 && std::chrono::steady_clock::now() < deadline)
            signalled += fd->take(std::chrono::milliseconds(100));
        EXPECT_EQ(signalled, 2u);
    }
    for (QXMTPEventQueue* queue : {firstQueue.get(), otherQueue.get()}) {
        const std::vector<std::vector<std::uint8_t>> records = drain(*queue);
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(MTP_GetU16(records[0].data() + 6), 0x4002); // ObjectAdded
        EXPECT_EQ(MTP_GetU32(records[0].data() + 12), handle);
        EXPECT_EQ(MTP_GetU16(records[1].data() + 6), 0x4003); // ObjectRemoved
        EXPECT_EQ(MTP_GetU32(records[1].data() + 12), handle);
    }
}

TEST(EventQueueTest, HoldsTwoHundredNineteenRecordsInOrder)
{
    QXMTPEventQueue queue;
    std::vector<std::uint8_t> record(24);
    for (int i = 0; i < 219; ++i) {
        record[0] = std::uint8_t(i);
        ASSERT_TRUE(queue.enqueue(record.data(), 24)) << i;
    }
    EXPECT_FALSE(queue.enqueue(record.data(), 24));
    // Taking some makes room again, across the end of the ring.
    std::vector<std::uint8_t> out(24);
    for (int i = 0; i < 100; ++i) {
        std::uint32_t size = 24;
        ASSERT_TRUE(queue.dequeue(out.data(), &size));
        EXPECT_EQ(out[0], std::uint8_t(i));
    }
    for (int i = 0; i < 100; ++i) {
        record[0] = std::uint8_t(219 + i);
        ASSERT_TRUE(queue.enqueue(record.data(), 24));
    }
    for (int i = 100; i < 319; ++i) {
        std::uint32_t size = 24;
        ASSERT_TRUE(queue.dequeue(out.data(), &size));
        EXPECT_EQ(out[0], std::uint8_t(i));
    }
    std::uint32_t size = 24;
    EXPECT_FALSE(queue.dequeue(out.data(), &size));
}

// A transfer, the phone's events and a cancel from another client, all at once.
TEST_F(EventsTest, CancelEventsAndTransferAtOnce)
{
    ASSERT_EQ(call(*client, kMTPOpenSession, {1}).out[0], 0x2001u);
    MtpObject object;
    object.name = "stream";
    object.generatedSize = 8u << 20;
    const std::uint32_t handle = responder->addObject(object);
    std::atomic<bool> done{false};
    std::atomic<bool> started{false};
    std::thread events([&] {
        for (int i = 0; i < 200 && !done; ++i) {
            responder->postEvent(0x4002, 0, {std::uint32_t(i)});
            drain(*firstQueue);
            drain(*otherQueue);
        }
    });
    // The cancel comes once the transfer has begun, wherever the transfer is by then.
    std::thread canceller([&] {
        while (!started)
            std::this_thread::yield();
        for (int tries = 0; tries < 1000; ++tries) {
            const CallResult cancel = call(*other, kMTPCancelV2);
            if (cancel.ret != static_cast<IOReturn>(0xE3FF82BD))
                break;
        }
    });
    const CallResult get = phase(*client, kMTPGetObjectPrepare, {handle});
    started = true;
    std::uint64_t read = 0;
    if (get.ret == kIOReturnSuccess) {
        for (int chunk = 0; chunk < 16; ++chunk) {
            if (phase(*client, kMTPGetObjectSize, {65536}).ret != kIOReturnSuccess)
                continue;
            const CallResult data = phase(*client, kMTPGetObjectData, {}, {}, 65536);
            if (data.ret != kIOReturnSuccess)
                break;
            read += data.out[0];
        }
    }
    done = true;
    canceller.join();
    events.join();
    EXPECT_LE(read, object.generatedSize);
    EXPECT_GE(responder->cancelRequests().size(), 1u);
}

} // namespace
} // namespace qxmtp::test
