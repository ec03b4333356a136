// The queue of packets handed in from outside: arrival order across
// channels, the 1024-byte cut, the bound, dropping a stopped channel's
// packets, the wake that ends a wait, and a producer racing the receive
// thread (run under TSan as well).
#include "voice_engine/workers/ExternalReceiveQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Taken {
    int channel = -1;
    int length = 0;
    std::vector<uint8_t> data;
};

// Takes one record without waiting; channel -1 when there was none.
Taken takeNow(ExternalReceiveQueue& q)
{
    uint8_t buffer[ExternalPacketRecord::kDataBytes];
    Taken t;
    if (q.waitAndTake(t.channel, buffer, t.length, 0ms))
        t.data.assign(buffer, buffer + t.length);
    else
        t.channel = -1;
    return t;
}

TEST(ExternalReceiveQueue, KeepsArrivalOrderAcrossChannelsAndCutsAt1024Bytes)
{
    ExternalReceiveQueue q;
    const std::vector<uint8_t> big(2000, 0x5A);
    const uint8_t small[12] = {0x80, 0, 0, 1};
    ASSERT_TRUE(q.push(3, small, sizeof small));
    ASSERT_TRUE(q.push(0, big.data(), int(big.size())));
    ASSERT_TRUE(q.push(3, nullptr, 0));
    EXPECT_EQ(q.size(), 3u);

    const struct {
        int channel, length;
    } expected[] = {{3, 12}, {0, 1024}, {3, 0}};
    for (const auto& e : expected) {
        const Taken t = takeNow(q);
        EXPECT_EQ(t.channel, e.channel);
        EXPECT_EQ(t.length, e.length);
    }
    EXPECT_EQ(takeNow(q).channel, -1);
}

TEST(ExternalReceiveQueue, RefusesPacketsBeyondItsBoundAndTakesMoreOnceDrained)
{
    ExternalReceiveQueue q;
    for (size_t i = 0; i < ExternalReceiveQueue::kCapacity; ++i) {
        const uint8_t n = uint8_t(i);
        ASSERT_TRUE(q.push(0, &n, 1)) << i;
    }
    const uint8_t extra = 0xEE;
    EXPECT_FALSE(q.push(0, &extra, 1));
    EXPECT_EQ(takeNow(q).data, std::vector<uint8_t>{0}); // the oldest stays first
    EXPECT_TRUE(q.push(0, &extra, 1));
    EXPECT_EQ(q.size(), ExternalReceiveQueue::kCapacity);
}

TEST(ExternalReceiveQueue, DroppingAChannelKeepsTheOthersInOrderAcrossTheWrap)
{
    ExternalReceiveQueue q;
    // Move the ring's head near its end so the survivors wrap around.
    const uint8_t filler = 0;
    for (size_t i = 0; i < ExternalReceiveQueue::kCapacity - 2; ++i)
        q.push(9, &filler, 1);
    while (q.size() > 0)
        takeNow(q);
    for (uint8_t i = 0; i < 6; ++i)
        q.push(i % 2 == 0 ? 1 : 2, &i, 1);
    q.dropChannel(1);
    for (uint8_t i : {1, 3, 5}) {
        const Taken t = takeNow(q);
        EXPECT_EQ(t.channel, 2);
        EXPECT_EQ(t.data, std::vector<uint8_t>{i});
    }
    EXPECT_EQ(q.size(), 0u);
    q.push(4, &filler, 1);
    q.clear();
    EXPECT_EQ(takeNow(q).channel, -1);
}

TEST(ExternalReceiveQueue, WakeEndsAWaitAndAPushEndsItWithThePacket)
{
    ExternalReceiveQueue q;
    std::thread waker([&] {
        std::this_thread::sleep_for(50ms);
        q.wake();
    });
    uint8_t buffer[ExternalPacketRecord::kDataBytes];
    int channel = -1, length = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(q.waitAndTake(channel, buffer, length, 10s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    waker.join();

    std::thread producer([&] {
        std::this_thread::sleep_for(50ms);
        const uint8_t p = 7;
        q.push(5, &p, 1);
    });
    EXPECT_TRUE(q.waitAndTake(channel, buffer, length, 10s));
    EXPECT_EQ(channel, 5);
    producer.join();
}

TEST(ExternalReceiveQueue, AReceiverRacingTheProducerSeesEveryPacketInOrder)
{
    ExternalReceiveQueue q;
    constexpr int kPackets = 2000;
    std::thread producer([&] {
        for (int i = 0; i < kPackets;) {
            uint8_t p[4];
            std::memcpy(p, &i, sizeof i);
            if (q.push(i % 19, p, sizeof p))
                ++i;
            else
                std::this_thread::yield();
        }
    });
    int next = 0;
    uint8_t buffer[ExternalPacketRecord::kDataBytes];
    for (int waits = 0; next < kPackets && waits < 100000; ++waits) {
        int channel = -1, length = 0;
        if (!q.waitAndTake(channel, buffer, length, 100ms))
            continue;
        int value = -1;
        std::memcpy(&value, buffer, sizeof value);
        ASSERT_EQ(value, next);
        ASSERT_EQ(channel, next % 19);
        ++next;
    }
    producer.join();
    EXPECT_EQ(next, kPackets);
}

} // namespace
