// The framed stream's video queue as the decode thread reads it.
#include "PSSClient/NewPSSVideoQueue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(NewPSSVideoQueue, WholeChunksWhileTheyFitAndTheFrontOfALargeOne)
{
    NewPSSVideoQueue q;
    std::atomic<bool> running{true};
    q.push("abc");
    q.push("defgh");
    q.push(QByteArray(10, 'z'));
    std::vector<std::uint8_t> buf(9);
    EXPECT_EQ(q.read(buf.data(), 9, false, running), 8) << "abc + defgh; the next does not fit";
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + 8), "abcdefgh");
    EXPECT_EQ(q.read(buf.data(), 4, false, running), 4) << "a chunk larger than the buffer is read in parts";
    EXPECT_EQ(q.read(buf.data(), 9, false, running), 6);
    EXPECT_EQ(q.read(buf.data(), 9, false, running), 0);
}

TEST(NewPSSVideoQueue, BacklogIsCutToTheNewestFive)
{
    NewPSSVideoQueue q;
    std::atomic<bool> running{true};
    for (int i = 0; i < 150; ++i)
        q.push(QByteArray(1328, char(i)));
    std::vector<std::uint8_t> buf(4096);
    EXPECT_EQ(q.read(buf.data(), 4096, false, running), 3 * 1328);
    EXPECT_EQ(buf[0], std::uint8_t(145));
    EXPECT_TRUE(q.takeDropped());
    EXPECT_FALSE(q.takeDropped());
    EXPECT_EQ(q.chunkCount(), 2u);
}

TEST(NewPSSVideoQueue, WithoutAReaderTheQueueStaysBounded)
{
    NewPSSVideoQueue q;
    for (std::size_t i = 0; i < 3 * NewPSSVideoQueue::MaxChunks; ++i)
        q.push(QByteArray(16, 'v'));
    EXPECT_LE(q.chunkCount(), NewPSSVideoQueue::MaxChunks);
    EXPECT_TRUE(q.takeDropped());
}

TEST(NewPSSVideoQueue, WithoutAReaderLargeChunksAreBoundedByTheirBytes)
{
    // Far fewer chunks than MaxChunks, each as large as a phone may frame.
    NewPSSVideoQueue q;
    const QByteArray chunk(4 * 1024 * 1024, 'v');
    for (int i = 0; i < 64; ++i)
        q.push(chunk);
    EXPECT_LE(qint64(q.chunkCount()) * chunk.size(), qint64(NewPSSVideoQueue::MaxBytes));
    EXPECT_TRUE(q.takeDropped());
}

TEST(NewPSSVideoQueue, WaitingReadEndsAtCloseOrStop)
{
    NewPSSVideoQueue q;
    std::atomic<bool> running{true};
    std::vector<std::uint8_t> buf(16);
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        q.close();
    });
    EXPECT_EQ(q.read(buf.data(), 16, true, running), NewPSSVideoQueue::EndOfInput);
    closer.join();

    NewPSSVideoQueue q2;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        running = false;
    });
    EXPECT_EQ(q2.read(buf.data(), 16, true, running), 0);
    stopper.join();
}

} // namespace
