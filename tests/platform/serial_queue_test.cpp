// One job after another: finish() runs what is queued before the queue ends,
// stop() drops it and wakes the job under way.
#include "platform/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(SerialQueue, FinishRunsWhatIsQueuedAndStopDropsIt)
{
    std::atomic<int> ran{0};
    std::atomic<bool> started{false};
    const auto waitUntilStarted = [&] {
        while (!started.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };

    platform::SerialQueue finished("test-finish");
    std::atomic<bool> go{false};
    finished.post([&] {
        started = true;
        while (!go.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++ran;
    });
    finished.post([&] { ++ran; });
    finished.post([&] { ++ran; });
    // The first job now holds the queue, so the two behind it are still waiting when finish() is
    // called.
    waitUntilStarted();
    // finish() blocks this thread until the jobs are done, so another thread has to let the first
    // one go.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        go = true;
    });
    finished.finish();
    release.join();
    EXPECT_EQ(ran.load(), 3);
    EXPECT_TRUE(finished.isStopped());
    EXPECT_FALSE(finished.post([&] { ++ran; }));

    ran = 0;
    started = false;
    platform::SerialQueue stopped("test-stop");
    stopped.post([&] {
        started = true;
        stopped.pause(std::chrono::seconds(30)); // woken by stop()
        ++ran;
    });
    stopped.post([&] { ++ran; });
    // Without this wait stop() could come before the first job has begun and drop it too, leaving
    // ran at 0.
    waitUntilStarted();
    stopped.stop();
    // Read with no further wait, so stop() may return only after the running job has added its 1.
    EXPECT_EQ(ran.load(), 1) << "the job under way ends; the queued one is dropped";
}

}  // namespace
