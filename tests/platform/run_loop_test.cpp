/*
 * Schedules closures through RunLoop and spins the event loop to see which ran, in what order and
 * on which thread. A delayed perform is cancelled by its owner's address, alone or with the
 * selector string, or through the returned handle.
 */
#include "platform/RunLoop.h"
#include "QtTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using platform::RunLoop;

TEST(RunLoop, PerformAfterRunsOnALaterPassAndCancelsByOwnerAndSelector)
{
    int owner = 0;
    std::vector<std::string> ran;
    RunLoop::performAfter(&owner, "a", 0, [&] { ran.push_back("a"); });
    RunLoop::performAfter(&owner, "b", 0, [&] { ran.push_back("b"); });
    auto handle = RunLoop::performAfter(&owner, "c", 0, [&] { ran.push_back("c"); });
    // The 10 ms delay puts "d" behind "a", and its arrival shows that cancelling "b" spares the
    // owner's other performs.
    RunLoop::performAfter(&owner, "d", 0.01, [&] { ran.push_back("d"); });
    EXPECT_TRUE(ran.empty()) << "nothing runs inside the scheduling call";

    RunLoop::cancelPerforms(&owner, "b");
    handle.cancel();
    EXPECT_FALSE(handle.isPending());
    ASSERT_TRUE(vqtest::spinUntil([&] { return ran.size() == 2; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "d"}));

    RunLoop::performAfter(&owner, "e", 0, [&] { ran.push_back("e"); });
    RunLoop::cancelPerforms(&owner);
    vqtest::spinFor(20);
    EXPECT_EQ(ran.size(), 2u);
}

TEST(RunLoop, PerformOnMainFromAnotherThread)
{
    std::atomic<bool> onMain{false};
    std::atomic<bool> waitedRan{false};
    std::thread worker([&] {
        RunLoop::performOnMain([&] { onMain = RunLoop::isMainThread(); });
        // The perform just posted to the main thread has to survive this call.
        RunLoop::cancelPerforms(nullptr);
    });
    ASSERT_TRUE(vqtest::spinUntil([&] { return onMain.load(); }));
    worker.join();

    // A waiting perform from the main thread runs at once.
    RunLoop::performOnMain([&] { waitedRan = true; }, true);
    EXPECT_TRUE(waitedRan);

    // A delayed perform scheduled on another thread is cancellable from there.
    int owner = 0;
    std::atomic<int> count{0};
    std::thread scheduler([&] {
        RunLoop::performAfter(&owner, "x", 0.02, [&] { ++count; });
        RunLoop::performAfter(&owner, "y", 0.02, [&] { ++count; });
        RunLoop::cancelPerforms(&owner, "y");
    });
    scheduler.join();
    // 80 ms is four times the 20 ms delay: enough for "x" to run, and for "y" too had its cancel
    // failed.
    vqtest::spinFor(80);
    EXPECT_EQ(count.load(), 1);
}
