// The render queue: one operation at a time, in order, the oldest waiting
// one dropped past the limit.
#include "PSSClient/PSSRenderQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

TEST(PSSRenderQueue, RunsInOrderAndDropsTheOldestWaiting)
{
    PSSRenderQueue queue;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> started;
    std::mutex mutex;
    std::vector<int> ran;
    queue.addOperation([&] {
        started.set_value();
        released.wait();
    });
    started.get_future().wait();
    for (int i = 1; i <= 6; ++i)
        queue.addOperation([&, i] {
            std::lock_guard lock(mutex);
            ran.push_back(i);
        });
    EXPECT_EQ(queue.operationCount(), 1 + PSSRenderQueue::MaxWaiting);
    release.set_value();
    for (int i = 0; i < 500 && queue.operationCount() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::lock_guard lock(mutex);
    EXPECT_EQ(ran, (std::vector<int>{4, 5, 6}));
}

TEST(PSSRenderQueue, CancelDropsWhatWaits)
{
    PSSRenderQueue queue;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> started;
    std::atomic<int> ran{0};
    queue.addOperation([&] {
        started.set_value();
        released.wait();
    });
    started.get_future().wait();
    queue.addOperation([&] { ++ran; });
    queue.cancelAllOperations();
    EXPECT_EQ(queue.operationCount(), 1u) << "the running one finishes";
    release.set_value();
    for (int i = 0; i < 500 && queue.operationCount() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ran.load(), 0);
}

} // namespace
