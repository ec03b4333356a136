// The engine's rings: the count and wrap rules as one table of steps, the
// refusals, the slot ring's overflow, and two threads moving a counting
// pattern through rings of the engine's sizes (run under TSan as well).
#include "voice_engine/framework/CircularBuffer.h"
#include "voice_engine/framework/MoIPRingBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <thread>
#include <vector>

namespace {

struct Step {
    char op;       // 'w' write n, 'r' read n
    int64_t n;
    int result;    // 1 moved, 0 refused
    int64_t free;  // counts afterwards
    int64_t filled;
};

struct RingCase {
    const char* name;
    int64_t capacity;
    std::vector<Step> steps;
};

TEST(CircularBuffer, CountsAndWrapFollowTheSteps)
{
    const std::vector<RingCase> cases = {
        {"fill and drain", 10, {{'w', 10, 1, 0, 10}, {'r', 10, 1, 10, 0}}},
        {"wrap 4 at the end, 2 at the start", 10, {{'w', 6, 1, 4, 6}, {'r', 6, 1, 10, 0}, {'w', 6, 1, 4, 6}}},
        {"write to the end, then 3 from the start", 10,
         {{'w', 10, 1, 0, 10}, {'r', 7, 1, 7, 3}, {'r', 3, 1, 10, 0}, {'w', 3, 1, 7, 3}}},
        {"write beyond the free space is refused", 10, {{'w', 8, 1, 2, 8}, {'w', 3, 0, 2, 8}}},
        {"read beyond the filled space is refused", 10, {{'w', 4, 1, 6, 4}, {'r', 5, 0, 6, 4}}},
        {"negative and oversized moves are refused", 10, {{'w', -1, 0, 10, 0}, {'w', 11, 0, 10, 0}}},
        {"an empty move leaves an empty ring empty", 10, {{'w', 0, 1, 10, 0}, {'r', 0, 1, 10, 0}}},
    };
    for (const RingCase& c : cases) {
        SCOPED_TRACE(c.name);
        CircularBuffer ring;
        ASSERT_EQ(ring.create(c.capacity), 1);
        int64_t n = -1;
        EXPECT_EQ(ring.writeCount(n), 1);
        EXPECT_EQ(n, c.capacity);
        EXPECT_EQ(ring.readCount(n), 0);
        EXPECT_EQ(n, 0);
        uint8_t next = 0, expected = 0;
        for (const Step& s : c.steps) {
            std::vector<uint8_t> bytes(size_t(std::max<int64_t>(s.n, 0)));
            bytes.reserve(1); // a real buffer even for an empty move
            if (s.op == 'w') {
                for (uint8_t& b : bytes)
                    b = next++;
                int r = ring.write(bytes.data(), s.n);
                EXPECT_EQ(r, s.result);
                if (!r)
                    next = uint8_t(next - bytes.size());
            } else {
                int r = ring.read(bytes.data(), s.n);
                EXPECT_EQ(r, s.result);
                for (size_t i = 0; r && i < bytes.size(); ++i)
                    EXPECT_EQ(bytes[i], expected++);
            }
            ring.writeCount(n);
            EXPECT_EQ(n, s.free);
            ring.readCount(n);
            EXPECT_EQ(n, s.filled);
        }
    }
}

TEST(CircularBuffer, CreateAndNullRules)
{
    CircularBuffer ring;
    EXPECT_EQ(ring.create(0), 0);
    EXPECT_EQ(ring.capacity(), 0);
    ASSERT_EQ(ring.create(10), 1);
    uint8_t data[4] = {1, 2, 3, 4};
    ASSERT_EQ(ring.write(data, 4), 1);
    EXPECT_EQ(ring.create(20), 0); // storage exists: unchanged
    EXPECT_EQ(ring.capacity(), 10);
    int64_t n = 0;
    ring.readCount(n);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(ring.write(nullptr, 2), 0);
    ring.clear();
    ring.readCount(n);
    EXPECT_EQ(n, 0);
    ring.release();
    EXPECT_EQ(ring.capacity(), 0);
    EXPECT_EQ(ring.write(data, 1), 0);
    EXPECT_EQ(ring.create(5), 1);
}

TEST(MoIPRingBuffer, ElevenWritesIntoTenSlotsKeepTheLastTen)
{
    CMoIPRingBuffer ring(4, 10);
    for (uint32_t i = 0; i < 11; ++i)
        ASSERT_TRUE(ring.Write(&i, sizeof i, 100 + i));
    EXPECT_EQ(ring.count(), 10);
    EXPECT_EQ(ring.overflowCount(), 1);
    for (uint32_t i = 1; i < 11; ++i) {
        uint32_t value = 0, len = 0;
        uint64_t tag = 0;
        ASSERT_TRUE(ring.Read(&value, sizeof value, len, tag, 0));
        EXPECT_EQ(len, sizeof value);
        EXPECT_EQ(value, i);
        EXPECT_EQ(tag, 100 + i);
    }
    EXPECT_EQ(ring.count(), 0);
}

TEST(MoIPRingBuffer, RefusesEmptyOversizedAndNullBuffers)
{
    CMoIPRingBuffer ring(4, 2);
    uint8_t data[5] = {};
    EXPECT_FALSE(ring.Write(nullptr, 4, 0));
    EXPECT_FALSE(ring.Write(data, 0, 0));
    EXPECT_FALSE(ring.Write(data, 5, 0));
    EXPECT_EQ(ring.count(), 0);
    CMoIPRingBuffer none(0, 0);
    EXPECT_FALSE(none.Write(data, 1, 0));
}

// Differs between any two offsets less than 16 MiB apart by a multiple of
// 256 or less, so a lost, doubled or reordered stretch shows.
uint8_t pattern(int64_t k)
{
    return uint8_t(k ^ (k >> 8) ^ (k >> 16));
}

// A writer and a reader thread move a counting pattern in chunks of changing
// size, each asking its count first, as the media threads do: 16 MiB, or
// twenty thousand ring-fuls of a small ring (a handover per few bytes, which
// a machine whose cores are all busy grants a time slice at a time).
void pump(int64_t capacity)
{
    const int64_t kTotal = std::min<int64_t>(16 << 20, capacity * 20000);
    CircularBuffer ring;
    ASSERT_EQ(ring.create(capacity), 1);
    std::thread writer([&] {
        std::vector<uint8_t> chunk(static_cast<size_t>(capacity));
        int64_t sent = 0;
        uint32_t step = 1;
        while (sent < kTotal) {
            int64_t room = 0;
            if (!ring.writeCount(room)) {
                std::this_thread::yield();
                continue;
            }
            step = step * 1103515245u + 12345u;
            int64_t n = std::min<int64_t>({room, kTotal - sent, 1 + int64_t(step >> 16) % capacity});
            for (int64_t i = 0; i < n; ++i)
                chunk[size_t(i)] = pattern(sent + i);
            ASSERT_EQ(ring.write(chunk.data(), n), 1);
            sent += n;
        }
    });
    std::vector<uint8_t> chunk(static_cast<size_t>(capacity));
    int64_t received = 0, mismatches = 0;
    uint32_t step = 7;
    while (received < kTotal) {
        int64_t filled = 0;
        if (!ring.readCount(filled)) {
            std::this_thread::yield();
            continue;
        }
        step = step * 1103515245u + 12345u;
        int64_t n = std::min<int64_t>(filled, 1 + int64_t(step >> 16) % capacity);
        ASSERT_EQ(ring.read(chunk.data(), n), 1);
        for (int64_t i = 0; i < n; ++i)
            mismatches += chunk[size_t(i)] != pattern(received + i);
        received += n;
    }
    writer.join();
    EXPECT_EQ(mismatches, 0);
    int64_t left = -1;
    ring.readCount(left);
    EXPECT_EQ(left, 0);
}

TEST(CircularBufferThreads, APatternPassesInOrderThroughRingsOfEverySize)
{
    for (int64_t capacity : {40, 4800, 7680}) {
        SCOPED_TRACE(capacity);
        pump(capacity);
    }
}

} // namespace
