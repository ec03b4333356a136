// The mirroring input's view of the shared mirroring window: its widget
// counts for the keyboard focus while it exists, and its display answers are
// taken on the main thread only; other threads get what the main thread saw.
#include "PSSWindowServicesStub.h"
#include "QtTestUtil.h"

#include "PSSWindow/PSSWindowController.h"
#include "Veloquin/Controller/VeloquinMainController.h"
#include "app/AppMirroringInput.h"
#include "app/AppWindowServices.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <atomic>
#include <thread>

namespace {

struct SharedMirroringWindow {
    PSSWindowServicesStub services;

    SharedMirroringWindow()
    {
        PSSWindowController::Environment environment;
        environment.services = &services;
        environment.views.videoSurface = [](QWidget* parent) { return std::make_unique<PSSPlainVideoSurface>(parent); };
        PSSWindowController::setEnvironment(environment);
    }
    ~SharedMirroringWindow()
    {
        PSSWindowController::destroySharedInstance();
        PSSWindowController::setEnvironment({});
    }
};

template <typename Answer>
auto onAnotherThread(Answer answer)
{
    decltype(answer()) result{};
    std::thread([&] { result = answer(); }).join();
    return result;
}

TEST(AppMirroringInput, FollowsTheSharedMirroringWindow)
{
    SharedMirroringWindow shared;
    AppMirroringInput input;
    EXPECT_FALSE(input.isVerticalDisplay());
    EXPECT_EQ(input.currentRotateDegree(), 0);

    // Made after the input object: it counts once it takes the focus.
    PSSWindowController& window = PSSWindowController::sharedInstance();
    window.window()->show();
    window.window()->activateWindow();
    ASSERT_TRUE(vqtest::spinUntil([&] { return input.isMirroringWindowKey(); }));

    window.setIsVerticalDisplay(true);
    window.setRotateState(1, false);
    // Not yet seen on the main thread: another thread keeps the old answers.
    EXPECT_FALSE(onAnotherThread([&] { return input.isVerticalDisplay(); }));
    EXPECT_EQ(onAnotherThread([&] { return input.currentRotateDegree(); }), 0);
    EXPECT_TRUE(input.isVerticalDisplay());
    EXPECT_EQ(input.currentRotateDegree(), 1);
    EXPECT_TRUE(onAnotherThread([&] { return input.isVerticalDisplay(); }));
    EXPECT_EQ(onAnotherThread([&] { return input.currentRotateDegree(); }), 1);

    PSSWindowController::destroySharedInstance();
    EXPECT_TRUE(vqtest::spinUntil([&] { return !input.isMirroringWindowKey(); }));
    EXPECT_FALSE(input.isVerticalDisplay());
    EXPECT_EQ(input.currentRotateDegree(), 0);
}

// Whether the mirroring window is loaded for the user is answered to the key
// tap's capture thread from what the window published, while the main thread
// makes, shows and ends it.
TEST(AppMirroringInput, TheLoadedWindowIsAnsweredOnAnyThread)
{
    SharedMirroringWindow shared;
    AppMirroringInput input;
    std::atomic<bool> reading{true};
    std::atomic<int> reads{0};
    std::thread captureThread([&] {
        while (reading) {
            (void)input.isMirroringWindowLoaded();
            ++reads;
        }
    });
    for (int round = 0; round < 3; ++round) {
        PSSWindowController& window = PSSWindowController::sharedInstance();
        EXPECT_FALSE(onAnotherThread([&] { return input.isMirroringWindowLoaded(); })) << "made, not yet shown";
        window.showWindowWithReposition();
        EXPECT_TRUE(onAnotherThread([&] { return input.isMirroringWindowLoaded(); }));
        window.setWindowVisible(false);
        EXPECT_TRUE(onAnotherThread([&] { return input.isMirroringWindowLoaded(); })) << "hidden, still loaded";
        PSSWindowController::destroySharedInstance();
        EXPECT_FALSE(onAnotherThread([&] { return input.isMirroringWindowLoaded(); })) << "gone";
    }
    reading = false;
    captureThread.join();
    EXPECT_GT(reads, 0);
}

// What the session reports (Control held, a zoom's end) reaches the
// connection controller, where the mirroring window's input view reads it.
TEST(AppMirroringInput, SessionReportsReachTheMirroringWindowThroughTheController)
{
    auto controller = std::make_shared<VeloquinMainController>();
    AppMirroringInput input(controller);
    {
        AppPSSWindowServices window(controller, nullptr);
        input.setIsPressedCtrl(true);
        EXPECT_TRUE(window.isPressedCtrl());
        window.setIsZooming(true);  // the input view starts a zoom
        EXPECT_TRUE(window.isZooming());
        input.setIsZooming(false);  // the channel has written its last touch
        EXPECT_FALSE(window.isZooming());
        input.setIsPressedCtrl(false);
        EXPECT_FALSE(window.isPressedCtrl());
        input.shouldSendKeyUpMessageWithScanCode(30);  // no sharing controller: nothing to send
    }

    controller.reset();
    input.setIsPressedCtrl(true);  // a controller that has gone hears nothing
    input.shouldSendKeyUpMessageWithScanCode(30);
}

} // namespace
