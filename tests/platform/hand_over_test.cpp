#include "platform/HandOver.h"
#include "QtTestUtil.h"

#include <QCoreApplication>
#include <QObject>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// Records the thread its last copy ends on.
struct EndProbe {
    std::shared_ptr<std::atomic<std::thread::id>> endedOn = std::make_shared<std::atomic<std::thread::id>>();
    struct Mark {
        std::shared_ptr<std::atomic<std::thread::id>> endedOn;
        ~Mark() { endedOn->store(std::this_thread::get_id()); }
    };
    std::shared_ptr<Mark> mark = std::make_shared<Mark>(Mark{endedOn});
};

} // namespace

TEST(HandOver, TheCapturesEndOnTheThreadThatMadeTheCall)
{
    // A blocking post from another thread: Qt drops its last reference to the
    // call on the posting thread, after the main thread ran it.
    QObject context;
    const std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<int> calls{0};
    EndProbe probe;
    std::thread poster([&, mark = std::move(probe.mark)]() mutable {
        QMetaObject::invokeMethod(&context, platform::handOver([&calls, mark = std::move(mark)] { ++calls; }),
                                  Qt::BlockingQueuedConnection);
    });
    ASSERT_TRUE(vqtest::spinUntil([&] { return calls.load() == 1; }));
    poster.join();
    EXPECT_EQ(probe.endedOn->load(), mainThread);

    // Through a thread pool, whose task the pool keeps and copies as it likes.
    QThreadPool pool;
    EndProbe pooled;
    std::atomic<std::thread::id> ranOn;
    pool.start(platform::handOver([&ranOn, mark = std::move(pooled.mark)] { ranOn = std::this_thread::get_id(); }));
    ASSERT_TRUE(pool.waitForDone(5000));
    EXPECT_NE(ranOn.load(), std::thread::id());
    EXPECT_EQ(pooled.endedOn->load(), ranOn.load());
}

TEST(HandOver, ACallThatNeverRunsStillEndsItsCaptures)
{
    auto context = std::make_unique<QObject>();
    std::atomic<int> calls{0};
    EndProbe probe;
    QMetaObject::invokeMethod(context.get(), platform::handOver([&calls, mark = std::move(probe.mark)] { ++calls; }),
                              Qt::QueuedConnection);
    context.reset(); // the pending call goes with its receiver
    vqtest::spinFor(20);
    EXPECT_EQ(calls.load(), 0);
    EXPECT_EQ(probe.endedOn->load(), std::this_thread::get_id());
}
