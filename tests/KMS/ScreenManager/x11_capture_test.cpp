// The screen manager and the key listeners on a real X server (Xvfb,
// 1440 x 900) driven by xdotool, with a probe client standing for the desktop.
#include "RecordingScreenDelegate.h"
#include "XProbe.h"

#include "KMS/ScreenManager/HIDListener.h"
#include "KMS/ScreenManager/KMSScreenManager.h"
#include "KMS/ScreenManager/KeyboardEventListener.h"
#include "platform/X11ConnectionLoss.h"
#include "platform/input/X11InputCapture.h"

#include <QGuiApplication>
#include <QScreen>
#include "QtTestUtil.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>
// After the test framework: Xlib names a few common words as macros.
#include <X11/Xlib.h>

#include <string>
#include <thread>

namespace {

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(probe.isOpen());
        manager = std::make_shared<KMSScreenManager>();
        manager->setDelegate(&delegate);
        manager->setCaptureFactory([this] {
            auto c = std::make_unique<platform::X11InputCapture>();
            c->setHandOverTimeout(handOverTimeout);
            return c;
        });
        manager->start();
        ASSERT_TRUE(vqtest::spinUntil([&] { return manager->state() == int(ZROperatorStateStarted); })) << "manager->state()";
        manager->setVirtualScreenSize({1080, 1920});
        ASSERT_TRUE(manager->capture()) << "capture did not start";
    }
    void TearDown() override
    {
        manager->stop();
        ASSERT_TRUE(vqtest::spinUntil([&] { return manager->state() == int(ZROperatorStateStopped); })) << "manager->state()";
    }
    // Waits until the manager has taken everything the capture thread saw.
    void settle()
    {
        xdotool("sleep 0.05");
        vqtest::spinFor(150);
    }
    void enter()
    {
        ASSERT_TRUE(xdotool("mousemove 1439 450"));
        settle();
        ASSERT_TRUE(xdotool("mousemove_relative 3 0"));
        ASSERT_TRUE(vqtest::spinUntil([&] { return manager->isInVirtualScreen(); }));
        ASSERT_TRUE(vqtest::spinUntil([&] { return manager->capture()->isGrabbed(); }));
        settle();
    }

    XProbe probe;
    RecordingScreenDelegate delegate;
    std::chrono::milliseconds handOverTimeout{2000};
    std::shared_ptr<KMSScreenManager> manager;
};

TEST_F(CaptureTest, EntersMovesAtSpeedAndTakesInputFromTheDesktop)
{
    enter();
    EXPECT_EQ(delegate.calls.mid(0, 2), QStringList({"activated Right", "move(0,960)"}));
    delegate.calls.clear();
    probe.drain();
    probe.reset();

    ASSERT_TRUE(xdotool("mousemove_relative 2 0"));
    ASSERT_TRUE(vqtest::spinUntil([&] { return delegate.calls == QStringList({"move(7,960)"}); })) << "delegate.calls";
    ASSERT_TRUE(xdotool("click 1"));
    ASSERT_TRUE(xdotool("key a"));
    ASSERT_TRUE(vqtest::spinUntil([&] { return delegate.calls.contains("keyUp 30"); })) << delegate.calls.join(" ").toStdString();
    EXPECT_TRUE(delegate.calls.contains("leftDown(7,960)"));
    probe.drain();
    EXPECT_EQ(probe.motions() + probe.buttons() + probe.keys(), 0) << "the desktop got input meant for the phone";

    // A registered shortcut stays with the desktop and never reaches the phone.
    delegate.calls.clear();
    ASSERT_TRUE(xdotool("key ctrl+q"));
    ASSERT_TRUE(vqtest::spinUntil([&] { return (probe.drain(), probe.lastKey() == QStringLiteral("q")); }));
    settle();
    EXPECT_FALSE(delegate.calls.contains("keyDown 16"));
}

TEST_F(CaptureTest, LeavingLandsOnTheEdgeAndGivesInputBack)
{
    enter();
    delegate.calls.clear();
    ASSERT_TRUE(xdotool("mousemove_relative -- -5 0"));
    ASSERT_TRUE(vqtest::spinUntil([&] { return delegate.calls.contains("deactivated"); }));
    ASSERT_TRUE(vqtest::spinUntil([&] { return xdotoolMouseLocation() == std::string("1439,450"); })) << "xdotoolMouseLocation()";
    ASSERT_TRUE(vqtest::spinUntil([&] { return !manager->capture()->isGrabbed(); }));
    EXPECT_TRUE(probe.canGrabPointer());

    probe.drain();
    probe.reset();
    delegate.calls.clear();
    ASSERT_TRUE(xdotool("mousedown 1 mousemove_relative -- -5 0 sleep 0.05 mousemove_relative -- -5 0 mouseup 1"));
    ASSERT_TRUE(vqtest::spinUntil([&] { return delegate.calls == QStringList({"dragInPC"}); })) << "delegate.calls";
    settle();
    EXPECT_EQ(delegate.calls, QStringList({"dragInPC"})) << "reported once";
    probe.drain();
    EXPECT_GT(probe.motions() + probe.buttons(), 0);
}

TEST_F(CaptureTest, StopOnThePhoneFreesThePointer)
{
    enter();
    EXPECT_FALSE(probe.canGrabPointer());
    manager->stop();
    ASSERT_TRUE(vqtest::spinUntil([&] { return manager->state() == int(ZROperatorStateStopped); })) << "manager->state()";
    EXPECT_TRUE(probe.canGrabPointer());
    manager->start();
    ASSERT_TRUE(vqtest::spinUntil([&] { return manager->state() == int(ZROperatorStateStarted); })) << "manager->state()";
}

class StalledCaptureTest : public CaptureTest {
protected:
    StalledCaptureTest() { handOverTimeout = std::chrono::milliseconds(300); }
};

TEST_F(StalledCaptureTest, ABlockedMainThreadReleasesTheGrabs)
{
    enter();
    ASSERT_FALSE(probe.canGrabPointer());
    // The main thread stops taking events while the pointer keeps moving.
    std::thread mover([] { xdotool("mousemove_relative 4 0 sleep 0.1 mousemove_relative 4 0"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    mover.join();
    ASSERT_TRUE(vqtest::spinUntil([&] { return probe.canGrabPointer(); }));
    ASSERT_TRUE(vqtest::spinUntil([&] { return delegate.calls.contains("deactivated"); }));
    EXPECT_FALSE(manager->isInVirtualScreen());
}

class RecordingHIDDelegate : public HIDListenerDelegate {
public:
    QStringList calls;
    void hidListenerKeyDownForKeyWithScanCode(HIDListener*, int32_t code) override { calls << QStringLiteral("down %1").arg(code); }
    void hidListenerKeyUpForKeyWithScanCode(HIDListener*, int32_t code) override { calls << QStringLiteral("up %1").arg(code); }
};

TEST(HIDListenerX11, KeysReachEveryDelegateOnceInLinuxCodes)
{
    auto listener = std::make_shared<HIDListener>();
    RecordingHIDDelegate first, second;
    listener->addDelegate(&first);
    listener->addDelegate(&second);
    listener->addDelegate(&first);
    listener->start();
    ASSERT_TRUE(vqtest::spinUntil([&] { return listener->state() == int(ZROperatorStateStarted); })) << "listener->state()";
    vqtest::spinFor(100);
    ASSERT_TRUE(xdotool("key a F5 Return"));
    const QStringList expected{"down 30", "up 30", "down 63", "up 63", "down 28", "up 28"};
    ASSERT_TRUE(vqtest::spinUntil([&] { return first.calls == expected; })) << first.calls.join(" ").toStdString();
    EXPECT_EQ(second.calls, expected);
    listener->removeDelegate(&first);
    ASSERT_TRUE(xdotool("key b"));
    ASSERT_TRUE(vqtest::spinUntil([&] { return second.calls.size() == expected.size() + 2; })) << "second.calls.size()";
    EXPECT_EQ(first.calls, expected);
    listener->stop();
    ASSERT_TRUE(vqtest::spinUntil([&] { return listener->state() == int(ZROperatorStateStopped); })) << "listener->state()";
}

class ClaimingDelegate : public KeyboardEventListenerDelegate {
public:
    QStringList calls;
    bool keyboardEventListenerShouldReceiveEvent(KeyboardEventListener*, const platform::InputRecord& event) override
    {
        return event.keyCode == 0;  // claims A only
    }
    void keyboardEventListenerKeyDownForKeyWithScanCode(KeyboardEventListener*, int32_t code) override { calls << QStringLiteral("down %1").arg(code); }
    void keyboardEventListenerKeyUpForKeyWithScanCode(KeyboardEventListener*, int32_t code) override { calls << QStringLiteral("up %1").arg(code); }
};

TEST(KeyboardEventListenerX11, ClaimedKeysNeverReachTheDesktop)
{
    XProbe probe;
    ASSERT_TRUE(probe.isOpen());
    auto listener = std::make_shared<KeyboardEventListener>();
    ClaimingDelegate delegate;
    listener->setDelegate(&delegate);
    listener->start();
    ASSERT_TRUE(vqtest::spinUntil([&] { return listener->state() == int(ZROperatorStateStarted); })) << "listener->state()";
    vqtest::spinFor(200);
    probe.drain();
    probe.reset();
    ASSERT_TRUE(xdotool("key a b"));
    ASSERT_TRUE(vqtest::spinUntil([&] { return delegate.calls == QStringList({"down 30", "up 30"}); })) << "delegate.calls";
    ASSERT_TRUE(vqtest::spinUntil([&] { return (probe.drain(), probe.lastKey() == QStringLiteral("b")); }));
    EXPECT_EQ(probe.keys(), 2) << "only b, down and up";
    listener->stop();
    ASSERT_TRUE(vqtest::spinUntil([&] { return listener->state() == int(ZROperatorStateStopped); })) << "listener->state()";
}

TEST(HIDListenerTable, EvdevCodesGoThroughTheirUsage)
{
    struct Case {
        unsigned evdev, usage;
    } cases[] = {{30, 4}, {2, 30}, {11, 39}, {58, 57}, {59, 58}, {29, 224}, {97, 228}, {125, 227}, {102, 74}, {240, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(HIDListener::usageForEvdevCode(c.evdev), c.usage) << c.evdev;
}

// A raw motion's valuators are read only as far as the event's mask goes: the
// bytes past it (the values, or another allocation) say nothing of its axes.
TEST(X11RawPointerMotion, ValuatorsPastTheMaskLengthAreNeverRead)
{
    const double values[] = {3.4, -2.6};
    struct Case {
        const char* name;
        unsigned char mask;
        int maskLength;
        double dx, dy;
        bool hasAxis;
    } cases[] = {
        {"both axes", 0x03, 4, 3.4, -2.6, true},
        {"y alone takes the first value", 0x02, 4, 0, 3.4, true},
        {"a scroll valuator alone", 0x04, 4, 0, 0, false},
        {"no mask: its bits are not the event's", 0x03, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned char mask[4] = {c.mask, 0, 0, 0};
        const platform::RawPointerMotion motion = platform::rawPointerMotion(mask, c.maskLength, values);
        EXPECT_EQ(motion.dx, c.dx);
        EXPECT_EQ(motion.dy, c.dy);
        EXPECT_EQ(motion.hasAxis, c.hasAxis);
    }
    EXPECT_FALSE(platform::rawPointerMotion(nullptr, 0, nullptr).hasAxis);
}

}  // namespace

// Starts the capture on another display than the tests' own.
static bool startOn(const vqtest::XvfbServer& server, platform::X11InputCapture& capture)
{
    bool started = false;
    server.withEnvironment([&] { started = capture.start({}); });
    return started;
}

// The X server the capture thread reads goes away (the desktop session ends):
// the thread ends its loop and the process goes on to stop the capture on
// the main thread, instead of ending from the capture thread.
TEST(X11InputCaptureServerLoss, TheCaptureThreadEndsAndTheProcessGoesOn)
{
    vqtest::XvfbServer other;
    std::string why;
    if (!other.start(&why))
        GTEST_SKIP() << why;
    platform::X11InputCapture capture;
    ASSERT_TRUE(startOn(other, capture));

    other.stop();
    vqtest::spinFor(500);  // the capture thread polls its connection every 100 ms
    capture.stop();
    EXPECT_FALSE(capture.isRunning());
}

// Without XFIXES nothing hides the cursor on the display; only the blank
// cursor of the phone's pointer grab keeps it out of sight. A hide outside the
// grab fails (the sharing then retries it), one under the grab holds, and
// after the grab the cursor counts as shown again.
TEST(X11InputCaptureWithoutXFixes, OnlyThePointerGrabHidesTheCursor)
{
    vqtest::XvfbServer other;
    other.disableExtension("XFIXES");
    std::string why;
    if (!other.start(&why))
        GTEST_SKIP() << why;
    platform::X11InputCapture capture;
    ASSERT_TRUE(startOn(other, capture));

    EXPECT_FALSE(capture.hideCursor());
    EXPECT_TRUE(capture.isCursorVisible());

    capture.grabForPhone(QPointF(100, 100));
    EXPECT_TRUE(capture.hideCursor());
    EXPECT_FALSE(capture.isCursorVisible());

    capture.releaseToDesktop(QPointF(100, 100));
    EXPECT_TRUE(capture.showCursor());
    EXPECT_TRUE(capture.isCursorVisible());
    capture.stop();
}

// The end of a connection's server is seen on its socket, before any Xlib
// call meets it (Xlib's own handling of a loss it survives unlocks the
// display twice).
TEST(X11InputCaptureServerLoss, AServerThatGoesAwayIsSeenWithoutAnXlibRead)
{
    vqtest::XvfbServer other;
    std::string why;
    if (!other.start(&why))
        GTEST_SKIP() << why;
    // Left open once its server is gone, as the program leaves such a connection.
    static Display* display = nullptr;
    other.withEnvironment([&] { display = XOpenDisplay(nullptr); });
    ASSERT_NE(display, nullptr);
    XSync(display, False);
    EXPECT_FALSE(platform::serverHungUp(display));

    other.stop();
    EXPECT_TRUE(vqtest::spinUntil([&] { return platform::serverHungUp(display); }, 5000));
}
