// The screen manager's rules over a scripted capture on fixed display frames:
// entering and leaving, pointer speed, the monitor layouts that block a side,
// keys owed to the phone, display changes and stop.
#include "RecordingScreenDelegate.h"

#include "KMS/ScreenManager/KMSScreenManager.h"

#include "QtTestUtil.h"

#include <gtest/gtest.h>

using platform::InputRecord;
using platform::InputRecordType;

namespace {

// Records what the manager asks of the capture; the tests feed events themselves.
class ScriptedCapture : public platform::InputCapture {
public:
    QStringList* log;
    QPointF cursor;
    explicit ScriptedCapture(QStringList* l, QPointF c) : log(l), cursor(c) {}
    // The handlers are dropped, so no event ever comes from the capture itself; records reach the
    // manager only through handleRecord.
    bool start(Handlers) override { return true; }
    void stop() override { *log << "stop"; }
    bool isRunning() const override { return true; }
    void grabForPhone(QPointF p) override { *log << "grab" + RecordingScreenDelegate::pos(p); grabbed = true; }
    // Moves the cursor to the release point, so a later cursorLocation gives the place where the
    // pointer was handed back. A grab leaves the cursor as it was.
    void releaseToDesktop(QPointF p) override { *log << "release" + RecordingScreenDelegate::pos(p); grabbed = false; cursor = p; }
    bool isGrabbed() const override { return grabbed; }
    bool hideCursor() override { hidden = true; return true; }
    bool showCursor() override { hidden = false; return true; }
    bool isCursorVisible() const override { return !hidden; }
    QPointF cursorLocation() const override { return cursor; }
    bool grabbed = false;
    bool hidden = false;
};

class ScreenManagerTest : public ::testing::Test {
protected:
    // Builds a new manager on each call, so a test can run it once per case. The delegate, frames
    // and factory are set before start, and the phone size only once the state is Started. The
    // default phone of 1080 x 1920 is what the expected positions are worked out from.
    void startWith(std::vector<QRectF> frames, QPointF cursor = {700, 450}, QSizeF phone = {1080, 1920})
    {
        manager = std::make_shared<KMSScreenManager>();
        manager->setDelegate(&delegate);
        manager->setDisplayFramesForTesting(frames);
        manager->setCaptureFactory([this, cursor] {
            auto c = std::make_unique<ScriptedCapture>(&captureLog, cursor);
            // The manager receives ownership through the returned unique_ptr; the fixture keeps
            // only a borrowed pointer.
            capture = c.get();
            return c;
        });
        manager->start();
        ASSERT_TRUE(vqtest::spinUntil([&] { return manager->state() == int(ZROperatorStateStarted); })) << "manager->state()";
        manager->setVirtualScreenSize(phone);
    }
    void TearDown() override
    {
        // The manager is null when a test ends before startWith made one. Tests that already
        // stopped it get a second stop here.
        if (manager)
            manager->stop();
    }
    // The location and the deltas are independent. Tests keep the location on the display's edge
    // while the deltas alone carry the motion on the phone.
    void move(QPointF location, int dx, int dy, InputRecordType type = InputRecordType::MouseMoved)
    {
        InputRecord r;
        r.type = type;
        r.location = location;
        r.dx = dx;
        r.dy = dy;
        manager->handleRecord(r);
    }
    // The location defaults to the origin. On the phone it plays no part: the calls report the
    // phone position, such as (0,960).
    void button(InputRecordType type, QPointF location = {})
    {
        InputRecord r;
        r.type = type;
        r.location = location;
        manager->handleRecord(r);
    }
    void key(InputRecordType type, uint16_t keyCode)
    {
        InputRecord r;
        r.type = type;
        r.keyCode = keyCode;
        manager->handleRecord(r);
    }
    // Frames are 1440 wide, so x 1439 is the last column. The first record puts the pointer there
    // without motion, the second pushes 3 points beyond it.
    void enterRight()
    {
        move({1439, 450}, 0, 0);
        move({1439, 450}, 3, 0);
        ASSERT_TRUE(manager->isInVirtualScreen());
    }

    // Members are destroyed in reverse order, so the fixture lets go of the manager before the
    // delegate and the log that it and its capture point to.
    RecordingScreenDelegate delegate;
    QStringList captureLog;
    ScriptedCapture* capture = nullptr;
    std::shared_ptr<KMSScreenManager> manager;
};

// The entry height scales with the display: 450 of 900 is half, and half of 1920 is 960. The 3
// points of the push are not carried over, so the phone's x starts at 0.
TEST_F(ScreenManagerTest, EntersOnTheRightAtTheWorkedPointAndMovesAtSpeedOnePointFive)
{
    startWith({QRectF(0, 0, 1440, 900)});
    enterRight();
    EXPECT_EQ(delegate.calls, QStringList({"activated Right", "move(0,960)"}));
    EXPECT_EQ(captureLog, QStringList({"grab(1439,450)"}));
    EXPECT_EQ(KMSScreenManager::kmsMouseState(), 1);
    delegate.calls.clear();
    // With the factor 1.5, a delta of 2 gives 2 + 2 + 2 * 1.5 = 7.
    move({1439, 450}, 2, 0);
    EXPECT_EQ(delegate.calls, QStringList({"move(7,960)"})) << "the delta counts twice besides the speed term";
}

TEST_F(ScreenManagerTest, SpeedSettingGivesTheFactor)
{
    // The factor follows from x = 2 * (2 + f): 50 acts as 1 and 150 as 2, while 0 and -3 also act
    // as 1. 1.5 is taken as it is.
    struct Case {
        double speed;
        double x;  // after a 2-point move from phone x 0
    } cases[] = {{1.5, 7}, {50, 6}, {150, 8}, {0, 6}, {-3, 6}};
    for (const Case& c : cases) {
        startWith({QRectF(0, 0, 1440, 900)});
        enterRight();
        manager->setMouseSpeed(c.speed);
        // Drops the calls made on entering, so that only the measured move is compared.
        delegate.calls.clear();
        move({1439, 450}, 2, 0);
        EXPECT_EQ(delegate.calls, QStringList({QStringLiteral("move(%1,960)").arg(c.x)})) << c.speed;
        manager->stop();
    }
}

TEST_F(ScreenManagerTest, LeavingLandsOnTheEdgeReleasesOwedKeysAndReportsTheNextDragOnce)
{
    startWith({QRectF(0, 0, 1440, 900)});
    enterRight();
    key(InputRecordType::KeyDown, 0);  // A: phone code 30
    delegate.calls.clear();
    // The phone's x is still 0, so a single point to the left is enough to leave.
    move({1439, 450}, -1, 0);
    // The key went down on the phone and its release has not come yet, so leaving sends the up
    // itself, before the deactivation.
    EXPECT_EQ(delegate.calls, QStringList({"keyUp 30 (left)", "deactivated"}));
    EXPECT_EQ(captureLog.last(), QStringLiteral("release(1439,450)"));
    EXPECT_EQ(manager->location(), QPointF(1439, 450));
    EXPECT_EQ(KMSScreenManager::kmsMouseState(), 5);
    delegate.calls.clear();
    // The real release arrives after the up was already sent and must not produce a second one.
    key(InputRecordType::KeyUp, 0);
    key(InputRecordType::KeyDown, 1);
    EXPECT_TRUE(delegate.calls.isEmpty()) << "no desktop key reaches the phone";

    move({1439, 450}, 3, 0);
    EXPECT_FALSE(manager->isInVirtualScreen()) << "no re-entry before the cursor shows again";
    // The state falls from 5 to 0 while these records are handled, without the event loop running
    // in between.
    EXPECT_EQ(KMSScreenManager::kmsMouseState(), 0);
    move({1400, 450}, -5, 0, InputRecordType::LeftDragged);
    move({1395, 450}, -5, 0, InputRecordType::LeftDragged);
    EXPECT_EQ(delegate.calls, QStringList({"dragInPC"}));
}

// A press or a plain move on a display ends any desktop drag of files for the
// sharing controller; a drag on the display, or anything on the phone, does not.
TEST_F(ScreenManagerTest, PressesAndPlainMovesOnADisplayEndTheDesktopsDrag)
{
    startWith({QRectF(0, 0, 1440, 900)});
    // Of the presses only the left one counts; RightDown expects 0. Location and delta are the
    // same for each step, so only the type makes the difference.
    struct Step {
        InputRecordType type;
        int ends;
    } steps[] = {
        {InputRecordType::MouseMoved, 1}, {InputRecordType::LeftDown, 1}, {InputRecordType::LeftDragged, 0},
        {InputRecordType::LeftUp, 0},     {InputRecordType::RightDown, 0}, {InputRecordType::OtherDragged, 0},
    };
    for (const Step& step : steps) {
        delegate.downOrMovesInPC = 0;
        move({700, 450}, 2, 0, step.type);
        EXPECT_EQ(delegate.downOrMovesInPC, step.ends) << int(step.type);
    }
    enterRight();
    // Entering itself sends plain moves on the display, which count, so the counter is reset after
    // it.
    delegate.downOrMovesInPC = 0;
    move({1439, 450}, 2, 0);
    button(InputRecordType::LeftDown);
    EXPECT_EQ(delegate.downOrMovesInPC, 0) << "on the phone";
}

TEST_F(ScreenManagerTest, FarSideTopAndBottomHoldThePointer)
{
    startWith({QRectF(0, 0, 1440, 900)});
    enterRight();
    // Each step is worth 10 * 3.5 = 35 points, so about 31 steps cross the width and 28 the rest
    // of the height from 960. The remaining ones push against the edges without adding up.
    for (int i = 0; i < 400; ++i)
        move({1439, 450}, 10, 10);
    EXPECT_TRUE(manager->isInVirtualScreen());
    const QPointF p = manager->virtualScreenLocation();
    // The last column and row are 1079 and 1919; the overshoot is 10 * (1 + 1.5) = 25.
    EXPECT_EQ(p, QPointF(1079 + 25, 1919 + 25)) << "at most (1 + f) deltas beyond the far edges";
}

TEST_F(ScreenManagerTest, ButtonsAndWheelGoToTheirCalls)
{
    startWith({QRectF(0, 0, 1440, 900)});
    enterRight();
    delegate.calls.clear();
    button(InputRecordType::LeftDown);
    button(InputRecordType::LeftUp);
    button(InputRecordType::RightDown);
    button(InputRecordType::OtherUp);
    InputRecord wheel;
    wheel.type = InputRecordType::ScrollWheel;
    // Only the sign picks the call, and a delta of 0 makes none: three records give two scroll
    // calls.
    for (int delta : {1, -1, 0}) {
        wheel.scrollDelta = delta;
        manager->handleRecord(wheel);
    }
    EXPECT_EQ(delegate.calls, QStringList({"leftDown(0,960)", "leftUp(0,960)", "rightDown(0,960)", "otherUp(0,960)",
                                           "scrollUp(0,960)", "scrollDown(0,960)"}));
}

TEST_F(ScreenManagerTest, KeysOnThePhoneGoOutWithPhoneCodes)
{
    // Shortcuts are dropped by the capture before the hand-over (see the X11 tests).
    startWith({QRectF(0, 0, 1440, 900)});
    enterRight();
    delegate.calls.clear();
    // Key code 12 goes out as phone code 16, just as 0 goes out as 30.
    key(InputRecordType::KeyDown, 12);
    key(InputRecordType::KeyUp, 12);
    EXPECT_EQ(delegate.calls, QStringList({"keyDown 16", "keyUp 16"}));
}

TEST_F(ScreenManagerTest, MonitorLayoutsThatBlockASide)
{
    // The first display covers rows 0 to 900. The first case shares rows 100 to 900 with it and
    // blocks the side. The others start at 900 or end at -1024 + 1024 = 0, so they share no row
    // and leave it open.
    struct Case {
        const char* what;
        QRectF second;
        bool enters;
    } cases[] = {
        {"beside, overlapping rows", QRectF(1440, 100, 1280, 1024), false},
        {"below, only touching the strip", QRectF(1440, 900, 1280, 1024), true},
        {"above, only touching the strip", QRectF(1440, -1024, 1280, 1024), true},
    };
    for (const Case& c : cases) {
        startWith({QRectF(0, 0, 1440, 900), c.second});
        // enterRight is not used here because it asserts the entry, which the first case must
        // refuse.
        move({1439, 450}, 0, 0);
        move({1439, 450}, 3, 0);
        EXPECT_EQ(manager->isInVirtualScreen(), c.enters) << c.what;
        manager->stop();
    }
}

TEST_F(ScreenManagerTest, NoPhoneSizeNeverEnters)
{
    startWith({QRectF(0, 0, 1440, 900)}, {700, 450}, {0, 0});
    move({1439, 450}, 0, 0);
    // Ten times the push that normally enters, so the missing size is what keeps the pointer on
    // the display.
    move({1439, 450}, 30, 0);
    key(InputRecordType::KeyDown, 0);
    EXPECT_FALSE(manager->isInVirtualScreen());
    EXPECT_TRUE(delegate.calls.isEmpty());
}

TEST_F(ScreenManagerTest, DisplayChangeDeactivatesAndStopFreesThePointerSilently)
{
    startWith({QRectF(0, 0, 1440, 900)});
    enterRight();
    delegate.calls.clear();
    // The frames have not changed, yet the refresh alone ends the visit and hands the pointer back
    // at the edge.
    manager->refreshScreens();
    EXPECT_EQ(delegate.calls, QStringList({"deactivated"}));
    EXPECT_FALSE(manager->isInVirtualScreen());
    EXPECT_EQ(captureLog.last(), QStringLiteral("release(1439,450)"));
    ASSERT_TRUE(manager->lastActualScreen());
    EXPECT_EQ(manager->lastActualScreen()->frame(), QRectF(0, 0, 1440, 900));

    // Entry is refused until the cursor shows again, so the next push has to wait for state 0.
    ASSERT_TRUE(vqtest::spinUntil([&] { return KMSScreenManager::kmsMouseState() == 0; })) << "KMSScreenManager::kmsMouseState()";  // the 1.0 s check shows the cursor
    // One push is enough, since the pointer was released on the edge column.
    move({1439, 450}, 3, 0);
    ASSERT_TRUE(manager->isInVirtualScreen());
    delegate.calls.clear();
    manager->stop();
    ASSERT_TRUE(vqtest::spinUntil([&] { return manager->state() == int(ZROperatorStateStopped); })) << "manager->state()";
    EXPECT_TRUE(delegate.calls.isEmpty()) << "stop reports no deactivation";
    EXPECT_EQ(captureLog.last(), QStringLiteral("stop"));
    EXPECT_EQ(KMSScreenManager::kmsMouseState(), 0);
}

TEST_F(ScreenManagerTest, ADragDoesNotLeaveWhileADownloadRuns)
{
    ZROperator download;  // stopped
    startWith({QRectF(0, 0, 1440, 900)});
    // Set before entering, because the re-entry mark is decided on entry from the download's state
    // at that moment.
    delegate.downloader = &download;
    enterRight();
    EXPECT_TRUE(manager->bReVisitToVirtualScreenWithDragging()) << "a download not yet started marks the re-entry";
    download.start();
    ASSERT_TRUE(vqtest::spinUntil([&] { return download.state() == int(ZROperatorStateStarted); })) << "download.state()";
    // From x 0 this delta would leave at once; the drag during a started download is what holds
    // it.
    move({1439, 450}, -5, 0, InputRecordType::LeftDragged);
    EXPECT_TRUE(manager->isInVirtualScreen());
    move({1439, 450}, -5, 0, InputRecordType::MouseMoved);
    EXPECT_FALSE(manager->isInVirtualScreen()) << "other events are not held";
    download.stop();
}

TEST(ScreenManagerShared, CarriesTheVisitFlags)
{
    auto& shared = KMSScreenManager::sharedInstance();
    EXPECT_EQ(&shared, &KMSScreenManager::sharedInstance());
    shared.setDidVisitVirtualScreen(true);
    shared.setIsInVirtualScreen(true);
    EXPECT_TRUE(shared.didVisitVirtualScreen());
    EXPECT_TRUE(shared.checkIfInVirtualScreen());
    // The shared instance outlives this test, so the flags are put back for whatever runs next in
    // the process.
    shared.setDidVisitVirtualScreen(false);
    shared.setIsInVirtualScreen(false);
}

}  // namespace
