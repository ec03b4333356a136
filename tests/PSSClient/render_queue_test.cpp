// The render queue: one operation at a time, in order, the oldest waiting
// one dropped past the limit; and the first-frame status of each stream.
#include "PSSClient/PSSRenderQueue.h"
#include "PSSClient/PSSViewController.h"
#include "PSSClient/ScreenView/PSSGLView.h"
#include "PSSClient/VideoDecodeOperation.h"
#include "QtTestUtil.h"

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

// Each stream counts its own first pictures: a status of a closed stream still
// on its way is dropped, and drawings of a closed stream that end after the
// close (the one running then, or those of a decode thread left to end by
// itself) neither post a status nor count for the next stream.
TEST(PSSViewController, EachStreamCountsItsOwnFirstPictures)
{
    PSSGLView view;
    PSSViewController controller;
    controller.setM_gv_screen(&view);
    int statuses = 0;
    platform::NotificationCenter::defaultCenter().addObserver(
        &statuses, PSSNotification::Status_Notification, [&](const platform::Notification& n) {
            if (PSSNotification::object<Rtsp_Status>(n).value_or(Rtsp_Status{0, 0}).status == 2)
                ++statuses;
        });
    const auto picture = std::make_shared<const PSSPicture>();
    const auto draw = [&](const std::shared_ptr<PSSRenderTarget>& target, int pictures) {
        for (int i = 0; i < pictures; ++i)
            VideoDecodeOperation(target, picture).main();
    };

    draw(controller.renderTarget(), PSSRenderTarget::PicturesBeforeFirstFrame + 1);
    controller.CloseAllThreads();
    vqtest::spinFor(20);
    EXPECT_EQ(statuses, 0) << "posted before the close, arriving after it";

    const auto closed = controller.renderTarget();
    draw(closed, 2);
    controller.CloseAllThreads();
    draw(closed, PSSRenderTarget::PicturesBeforeFirstFrame + 1);
    draw(controller.renderTarget(), PSSRenderTarget::PicturesBeforeFirstFrame);
    vqtest::spinFor(20);
    EXPECT_EQ(statuses, 0);
    draw(controller.renderTarget(), 1);
    EXPECT_TRUE(vqtest::spinUntil([&] { return statuses == 1; }, 5000)) << "at the next stream's fourth picture";
    vqtest::spinFor(20);
    EXPECT_EQ(statuses, 1);
    platform::NotificationCenter::defaultCenter().removeObserver(&statuses);
}

} // namespace
