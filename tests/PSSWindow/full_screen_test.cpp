// Full-screen mirroring: the layout rules by value, then the controller with
// a real mirroring window (borrowing, the column, leaving, safe close) and
// its turn on a hand-driven animation clock.
#include "PSSWindowFixture.h"

#include "PSSSession/PSSInputNotifications.h"
#include "PSSSession/PSSSessionNotifications.h"
#include "PSSWindow/CapturingView.h"
#include "PSSWindow/FullScreenLayout.h"
#include "PSSWindow/MouseCapturingView.h"
#include "PSSWindow/PSSFullScreenWindowController.h"
#include "PSSWindow/PSSRotateWindowController.h"
#include "ui/quickpanel/QuickPanel.h"
#include "ui/toolkit/ZRButton.h"

#include "QtTestUtil.h"

#include <QAnimationDriver>
#include <QGuiApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

using namespace psswindowtest;

namespace {

// The size behind every expected number in these tests. The services below report it as the screen
// frame, so results don't depend on the real display. In the expected rectangles 70 points of its
// width go to the button column, which leaves 1440 - 70 = 1370.
const QSizeF kDisplay(1440, 900);

// Compares edge by edge, so a failure names the value that is off. The 1e-6 tolerance absorbs
// floating-point rounding, for example from a ratio of 16.0 / 9, which has no exact binary value.
void expectRect(const QRectF& actual, const QRectF& expected, const char* what)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-6) << what;
    EXPECT_NEAR(actual.y(), expected.y(), 1e-6) << what;
    EXPECT_NEAR(actual.width(), expected.width(), 1e-6) << what;
    EXPECT_NEAR(actual.height(), expected.height(), 1e-6) << what;
}

} // namespace

// Calls the layout function with plain values and no window. Each row fixes one branch: which side
// limits the picture, and whether the column takes width from it.
TEST(FullScreenLayout, PictureRectangles)
{
    // The ratio is width over height of the upright picture. At degree 1 the picture lies on its
    // side, so its height on the display is the ratio times its width.
    struct Case {
        const char* what;
        double ratio;
        int degree;
        bool hidden;
        QRectF expected;
    };
    // Portrait: 900 x 0.5625 = 506.25 wide, x = (1440 - 506.25) / 2 = 466.875, and the height runs
    // one point past the top and bottom, giving y = -1 and 902. Landscape: 1370 / (16 / 9) =
    // 770.625 high, y = (900 - 770.625) / 2 = 64.6875. In the last row 0.9 x 1370 = 1233 exceeds
    // 900, so the height limits it: 900 / 0.9 = 1000 wide, with no overhang.
    const Case cases[] = {
        {"portrait, full height centred on the whole width", 0.5625, 0, false, {466.875, -1, 506.25, 902}},
        {"landscape fills the width left of the column", 16.0 / 9, 0, false, {0, 64.6875, 1370, 770.625}},
        {"hiding the column at degree 0 moves nothing", 0.5625, 0, true, {466.875, -1, 506.25, 902}},
        // 0.5625 x 1370 = 770.625 < 900: the width left of the column.
        {"turned, column shown", 0.5625, 1, false, {0, 64.6875, 1370, 770.625}},
        {"turned, column hidden: the whole width", 0.5625, 1, true, {0, 45, 1440, 810}},
        {"turned, too tall: full height", 0.9, 1, false, {(1440 - 1000) / 2.0, 0, 1000, 900}},
    };
    for (const Case& c : cases)
        expectRect(FullScreenLayout::findPSSViewRect(kDisplay, c.ratio, c.degree, c.hidden), c.expected, c.what);
    // A ratio of 0 must give a null rectangle, because the sizes above come from multiplying or
    // dividing by the ratio.
    EXPECT_TRUE(FullScreenLayout::findPSSViewRect(kDisplay, 0, 0, false).isNull()) << "no picture yet";
}

// Covers the parts placed around a known picture rectangle: the view inside it, the column's
// buttons and the black bars beside it.
TEST(FullScreenLayout, InnerFramesColumnAndBars)
{
    // The inner frame lies one point inside the picture on each side: 1370 - 2 = 1368 and 770.625
    // - 2 = 768.625, in the picture's own coordinates.
    const QRectF picture(0, 64.6875, 1370, 770.625);
    const auto upright = FullScreenLayout::innerFrame(picture, 0);
    expectRect(upright.frame, {1, 1, 1368, 768.625}, "upright inner frame");
    EXPECT_EQ(upright.rotation, 0);
    // Turned, the sides swap and the origin moves to the top right, 1370 - 1 = 1369. Rotating 90
    // degrees clockwise about that corner makes the 1368 height run left to x = 1 and the 768.625
    // width run down to y = 769.625, so the view covers the same inset area as the upright one.
    const auto turned = FullScreenLayout::innerFrame(picture, 1);
    expectRect(turned.frame, {1369, 1, 768.625, 1368}, "turned inner frame");
    EXPECT_EQ(turned.rotation, 90);

    // Buttons stack upwards from the return button in steps of 57: 840, 783, 726, 669, 612. With
    // buttons 47 high that leaves gaps of 10.
    const auto column = FullScreenLayout::columnPositions(kDisplay, true);
    EXPECT_EQ(column.x, 1381);
    EXPECT_EQ(column.returnY, 840);
    EXPECT_EQ(column.rotateY, 783);
    EXPECT_EQ(column.captureY, 726);
    EXPECT_EQ(column.presentationY, 669);
    EXPECT_EQ(column.sendUrlY, 612);
    // Without side by side the presentation button has no position, and send URL moves down into
    // its slot at 669 so the column has no hole.
    const auto noSideBySide = FullScreenLayout::columnPositions(kDisplay, false);
    EXPECT_FALSE(noSideBySide.presentationY);
    EXPECT_EQ(noSideBySide.sendUrlY, 669) << "send URL follows capture without presentation";

    // Portrait at degree 0: only left and right bars, one point over the picture.
    const QRectF portrait(466.875, -1, 506.25, 902);
    // The left bar ends at 466.875 + 1 = 467.875. The right one starts at 466.875 + 506.25 - 1 =
    // 972.125 and ends at 1441, one point past the display. The overlap keeps a fractional picture
    // edge from showing a gap.
    const auto bars = FullScreenLayout::backgroundBars(portrait, kDisplay, kDisplay, 0, 0.5625, false);
    ASSERT_EQ(bars.size(), 2);
    expectRect(bars[0], {0, 0, 467.875, 903}, "left bar");
    expectRect(bars[1], {972.125, 0, 468.875, 903}, "right bar");
    EXPECT_EQ(FullScreenLayout::backgroundBars(portrait, kDisplay, kDisplay, 0, 0.5625, true),
              (QList<QRectF>{QRectF(0, 0, 1440, 900)}))
        << "the whole display is black during a turn";
}

// Checks the frames of the two halves of a turn: the snapshot that fades out at the old degree,
// and the frame that fades in at the new one.
TEST(FullScreenLayout, TurnFrames)
{
    // Landscape at degree 0: snapshot left of the column, fade-in over the square image.
    const auto landscape = FullScreenLayout::snapshot(kDisplay, 0, 16.0 / 9, {0, 64.6875, 1370, 770.625});
    expectRect(landscape.window, {0, 0, 1370, 900}, "landscape snapshot window");
    expectRect(landscape.area, {0, 0, 1370, 900}, "landscape snapshot area");
    // Degree 1 leaves 70 points free on both sides, 1440 - 140 = 1300. The image is a square as
    // wide as that frame, centred vertically at (900 - 1300) / 2 = -200, so its top and bottom
    // fall outside. Degree 0 uses a 900 square at (1440 - 900) / 2 = 270.
    const QRectF toTurned = FullScreenLayout::fadeInFrame(kDisplay, 1);
    expectRect(toTurned, {70, 0, 1300, 900}, "fade-in to degree 1");
    expectRect(FullScreenLayout::fadeInImageRect(toTurned), {0, -200, 1300, 1300}, "turned image");
    expectRect(FullScreenLayout::fadeInFrame(kDisplay, 0), {270, 0, 900, 900}, "fade-in back to degree 0");

    // Portrait: a square of the picture's height centred on the display.
    const auto portrait = FullScreenLayout::snapshot(kDisplay, 0, 0.5625, {466.875, -1, 506.25, 902});
    expectRect(portrait.window, {269, 0, 902, 902}, "portrait snapshot window");
    expectRect(portrait.area, {269, 0, 902, 902}, "portrait snapshot area");
}

namespace {

// Qt's animations advance only when the test says so.
class ManualAnimationDriver : public QAnimationDriver {
public:
    ManualAnimationDriver() { install(); }
    ~ManualAnimationDriver() override { uninstall(); }
    qint64 elapsed() const override { return m_now; }
    // Moves in steps of 5, so a value that is no multiple of 5 rounds up. Pending events run
    // before each step, which lets work queued by one step, such as starting the next fade, happen
    // before the clock moves on. The time must grow before advance(), since advance() reads it
    // through elapsed().
    void advanceBy(int ms)
    {
        for (int step = 0; step < ms; step += 5) {
            QCoreApplication::processEvents();
            m_now += 5;
            advance();
        }
    }

private:
    qint64 m_now = 0;
};

// The mirroring window's services wired to the full-screen window, as the program does.
struct FullScreenServices : RecordingServices {
    PSSFullScreenWindowController* fullScreen = nullptr;
    QRectF recentlyScreenFrame() const override { return QRectF(QPointF(0, 0), kDisplay); }
    bool isFullScreenActive() const override { return fullScreen && fullScreen->activateFullScreen(); }
    bool isFullScreenVisible() const override { return fullScreen && fullScreen->isWindowVisible(); }
    bool isFullScreenRotating() const override { return fullScreen && fullScreen->isRotating(); }
    void didFullRotate() override { fullScreen->didFullRatate(); }
    bool isFullScreenButtonsHidden() const override { return fullScreen && fullScreen->isHide(); }
    void showFullScreenButtons() override
    {
        fullScreen->shouldHideAllFullButtons(false);
        fullScreen->shouldOptimizeRect();
    }
};

// Member order matters. The driver is installed before any window is built and removed after the
// last is gone. The services and the rotate window are declared before the controllers that hold
// pointers to them, so they outlive both.
struct FullScreenFixture {
    ManualAnimationDriver driver;
    FullScreenServices services;
    PSSRotateWindowController rotateWindow;
    std::unique_ptr<PSSWindowController> mirroring;
    std::unique_ptr<PSSFullScreenWindowController> fullScreen;

    explicit FullScreenFixture(ConnectionInfo::Ptr info = phoneConnection(), double turnEndTimeout = 3.0,
                               PSSWindowViews views = plainViews())
    {
        // Short delays keep the mirroring side quick, and the rotate window is passed in so that
        // finishTurn can watch it.
        PSSWindowController::Environment env;
        env.services = &services;
        env.views = std::move(views);
        env.cursorDelay = 0.01;
        env.rotateWindow = &rotateWindow;
        env.rotateDelay = 0;
        mirroring = std::make_unique<PSSWindowController>(env);
        // The mirroring window is connected, shown and put in its state before full screen is
        // built, because full screen borrows views that must already exist.
        mirroring->setConnectionInfo(info);
        mirroring->showWindowWithReposition();
        mirroring->setState(2);
        PSSFullScreenWindowController::Environment fsEnv;
        // Looked up at each call, so once mirroring has been reset this returns null instead of a
        // stale pointer.
        fsEnv.mirroringWindow = [this] { return mirroring.get(); };
        fsEnv.services = &services;
        fsEnv.windowManagerFullScreen = false;
        fsEnv.turnEndTimeout = turnEndTimeout;
        fullScreen = std::make_unique<PSSFullScreenWindowController>(fsEnv);
        // Set last: from here the mirroring window's queries reach the full-screen controller.
        services.fullScreen = fullScreen.get();
    }
    // Closing first hands borrowed views back while the mirroring window still exists. Clearing
    // the pointer then makes the services answer false while the controllers are destroyed.
    ~FullScreenFixture()
    {
        fullScreen->close();
        services.fullScreen = nullptr;
    }
    SkinContentView* skin() const { return mirroring->skinContentView(); }
    // Runs the mirroring window's turn and the full-screen fades to their ends.
    void finishTurn()
    {
        ASSERT_TRUE(vqtest::spinUntil([&] { return rotateWindow.window()->isVisible(); }, 2000));
        driver.advanceBy(1500);
    }
};

} // namespace

// Entering moves the two live views to another parent, and leaving must restore both the parent
// and the old frame. The frame is read before entering because the ratio and the final check
// depend on it.
TEST(FullScreenController, BorrowsTheViewsAndGivesThemBack)
{
    FullScreenFixture f;
    QWidget* video = f.skin()->pssView();
    PSSInputView* input = f.skin()->mouseCapturingView();
    const QRectF inSkin = input->frame();
    f.fullScreen->showWindow();

    EXPECT_TRUE(f.fullScreen->activateFullScreen());
    EXPECT_EQ(video->parentWidget(), f.fullScreen->controllView());
    EXPECT_EQ(input->parentWidget(), f.fullScreen->controllView());
    EXPECT_EQ(f.fullScreen->mainDisplayRect(), QRectF(QPointF(0, 0), kDisplay));
    EXPECT_NEAR(f.fullScreen->mRatio(), inSkin.width() / inSkin.height(), 1e-9);
    expectRect(f.fullScreen->controllView()->frame(),
               FullScreenLayout::findPSSViewRect(kDisplay, f.fullScreen->mRatio(), 0, false), "picture");
    // The level is kept in the shared WindowLevels object, so it can be checked without asking the
    // window system.
    EXPECT_EQ(platform::WindowLevels::sharedInstance().level(f.fullScreen->window()), platform::WindowLevel::PopUpMenu);
    expectRect(platform::View::frameOf(f.fullScreen->returnSizeButton()), {1381, 840, 47, 47}, "return button");

    f.fullScreen->clickReturnSize();
    EXPECT_FALSE(f.fullScreen->activateFullScreen());
    EXPECT_FALSE(f.fullScreen->isWindowVisible());
    EXPECT_EQ(video->parentWidget(), f.skin());
    EXPECT_EQ(input->parentWidget(), f.skin());
    expectRect(input->frame(), inSkin, "the input view's frame in the skin");
    EXPECT_EQ(f.fullScreen->mouseCapturingView(), nullptr);

    // Leaving again while inactive only logs.
    f.fullScreen->clickReturnSize();
    EXPECT_EQ(input->parentWidget(), f.skin());
}

// The zone is a child of the input view, so it changes window whenever the input view is
// reparented. The test checks that its geometry and its click action survive the move in full
// screen.
TEST(FullScreenController, TheQuickPanelZoneComesAlongAndStillOpensTheShade)
{
    int shadeClicks = 0;
    PSSWindowViews views = plainViews();
    views.inputView = [&shadeClicks](QWidget* parent) {
        auto* view = new MouseCapturingView(nullptr, nullptr, parent);
        view->setQuickPanelAction([&shadeClicks] { ++shadeClicks; });
        return view;
    };
    FullScreenFixture f(phoneConnection(), 3.0, std::move(views));
    auto* input = qobject_cast<MouseCapturingView*>(f.skin()->mouseCapturingView());
    ASSERT_NE(input, nullptr);
    f.fullScreen->showWindow();

    // There are two zones. isVisibleTo(input) asks whether a zone would show along with its
    // parent, so the choice doesn't depend on the window being on screen.
    QuickPanel* zone = input->quickPanelH()->isVisibleTo(input) ? input->quickPanelH() : input->quickPanelV();
    EXPECT_EQ(zone->window(), f.fullScreen->window());
    EXPECT_EQ(zone->geometry().topLeft(), QPoint(0, 0));
    EXPECT_GT(zone->width(), 0);
    EXPECT_GT(zone->height(), 0);
    ZRButton* button = zone->quickPanelButton();
    // Emitting the signal directly tests the connection to the action without depending on mouse
    // hit testing.
    emit button->clicked(button);
    EXPECT_EQ(shadeClicks, 1);

    f.fullScreen->clickReturnSize();
    EXPECT_EQ(zone->window(), f.mirroring->window());
}

// Runs once with and once without hardware keys. The column must come back in both, but the back,
// home and menu buttons must not appear for a phone without those keys.
TEST(FullScreenController, HidingTheColumnAndBringingItBack)
{
    for (bool hardwareKeys : {true, false}) {
        FullScreenFixture f(phoneConnection(1, hardwareKeys));
        f.fullScreen->showWindow();
        EXPECT_EQ(f.fullScreen->fullBackButton()->isVisible(), hardwareKeys);
        EXPECT_EQ(f.fullScreen->fullHomeButton()->isVisible(), hardwareKeys);
        EXPECT_EQ(f.fullScreen->fullMenuButton()->isVisible(), hardwareKeys);
        const QRectF before = f.fullScreen->controllView()->frame();

        // The hide button's release hides the column; at degree 0 the picture stays.
        f.fullScreen->fullScreenMouseUp(QPointF(1390, 20));
        EXPECT_TRUE(f.fullScreen->isHide());
        EXPECT_FALSE(f.fullScreen->returnSizeButton()->isVisible());
        EXPECT_FALSE(f.fullScreen->fullHideButton()->isVisible());
        EXPECT_EQ(f.fullScreen->controllView()->frame(), before);

        // The next release anywhere only shows the column: no phone key goes out.
        NotificationLog log({PSSInputNotification::BackButtonUp, PSSInputNotification::BackButtonDown});
        f.fullScreen->fullScreenMouseUp(QPointF(1390, 80));
        EXPECT_FALSE(f.fullScreen->isHide());
        EXPECT_TRUE(f.fullScreen->returnSizeButton()->isVisible());
        EXPECT_TRUE(log.names.isEmpty());
        EXPECT_EQ(f.fullScreen->fullBackButton()->isVisible(), hardwareKeys) << "keys stay hidden without hardware keys";

        // Shown again, the back button is a phone key on transport 1.
        f.fullScreen->fullScreenMouseDown(QPointF(1390, 80));
        f.fullScreen->fullScreenMouseUp(QPointF(1390, 80));
        EXPECT_EQ(log.names.size(), hardwareKeys ? 2 : 0);
    }
}

// The hidden state must not survive leaving, whichever way out was taken. A stale flag would make
// the first click restore the column instead of reaching the back key.
TEST(FullScreenController, EnteringAgainAfterLeavingHiddenShowsTheColumn)
{
    // A popup or a ringing call leaves through clickReturnSize, the mirroring window's close through close.
    for (const bool byClose : {false, true}) {
        FullScreenFixture f;
        f.fullScreen->showWindow();
        f.fullScreen->toggleAllFullButtons();
        ASSERT_TRUE(f.fullScreen->isHide());
        byClose ? f.fullScreen->close() : f.fullScreen->clickReturnSize();
        ASSERT_FALSE(f.fullScreen->activateFullScreen());

        f.fullScreen->showWindow();
        EXPECT_FALSE(f.fullScreen->isHide()) << byClose;
        for (ZRButton* button : {f.fullScreen->fullHideButton(), f.fullScreen->returnSizeButton(),
                                 f.fullScreen->fullCaptureButton(), f.fullScreen->fullBackButton()}) {
            EXPECT_TRUE(button->isVisible()) << byClose;
            EXPECT_TRUE(button->isEnabled()) << byClose;
        }
        // The first click goes to the back key, not to bringing back a column already shown.
        NotificationLog log({PSSInputNotification::BackButtonDown, PSSInputNotification::BackButtonUp});
        f.fullScreen->fullScreenMouseDown(QPointF(1390, 80));
        f.fullScreen->fullScreenMouseUp(QPointF(1390, 80));
        EXPECT_EQ(log.names.size(), 2) << byClose;
    }
}

// Each press starts its own flash view, and quick presses overlap instead of replacing each other.
// Every view must be gone after its own end notification.
TEST(FullScreenController, CaptureFlashesGoWhenTheyHavePlayed)
{
    FullScreenFixture f;
    f.fullScreen->showWindow();
    NotificationLog log({QStringLiteral("CaptureSCR_Req"), QStringLiteral("STOP_ANIMATE")});
    const QPointF capture = platform::View::frameOf(f.fullScreen->fullCaptureButton()).center();
    for (int i = 0; i < 3; ++i)
        f.fullScreen->fullScreenMouseDown(capture);
    EXPECT_EQ(log.names.count(QStringLiteral("CaptureSCR_Req")), 3);
    EXPECT_EQ(f.fullScreen->backgroundView()->findChildren<CapturingView*>().size(), 3) << "three flashes play";
    // The wait runs the event loop and does not advance the fixture's animation driver.
    ASSERT_TRUE(vqtest::spinUntil([&] { return log.names.count(QStringLiteral("STOP_ANIMATE")) == 3; }, 5000));
    // Deferred deletions may still be queued at this point, so they are flushed before the
    // children are counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(f.fullScreen->backgroundView()->findChildren<CapturingView*>().isEmpty());
}

// Sending a URL arms the stepping aside, so the click has to come before the state change. The
// signals are emitted by hand: connected slots react, but the application's real state stays as it
// is.
TEST(FullScreenController, AfterSendingAURLItStepsAsideForOtherProgramsAndComesBack)
{
    FullScreenFixture f;
    f.fullScreen->showWindow();
    f.fullScreen->clickFullShareURL();
    // The phone's page opens in another program: full screen makes way for it.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(f.fullScreen->isWindowVisible());
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(f.fullScreen->isWindowVisible()) << "the user came back to no mirroring window";
    // Coming back must also leave the input view in the full-screen window, not just show an empty
    // one.
    EXPECT_EQ(f.skin()->mouseCapturingView()->window(), f.fullScreen->window());

    // Left, it stays away whatever the activation does.
    f.fullScreen->clickReturnSize();
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_FALSE(f.fullScreen->isWindowVisible());
}

// Only a turned picture gains from hiding the column. For a ratio of 0.5625 it grows from 1370 x
// 770.625 to 1440 x 810. The expected rectangle uses the controller's own ratio, which comes from
// the input view's real frame.
TEST(FullScreenController, HidingTheColumnWhileTurnedGrowsThePicture)
{
    FullScreenFixture f;
    f.fullScreen->showWindow();
    f.fullScreen->clickFullRotate();
    f.finishTurn();
    // The turn must have ended, or the frames compared below could belong to a half-finished
    // animation.
    ASSERT_EQ(f.fullScreen->currentRotateDegree(), 1);
    ASSERT_FALSE(f.fullScreen->isRotating());
    const QRectF shown = f.fullScreen->controllView()->frame();
    f.fullScreen->toggleAllFullButtons();
    const QRectF hidden = f.fullScreen->controllView()->frame();
    EXPECT_GT(hidden.width() * hidden.height(), shown.width() * shown.height());
    expectRect(hidden, FullScreenLayout::findPSSViewRect(kDisplay, f.fullScreen->mRatio(), 1, true), "hidden column");
}

// Follows one turn from the click to the end. Degree and target angle change at once, while the
// picture is replaced later behind the snapshot, so the state is checked both before and after the
// clock runs.
TEST(FullScreenController, TurningFadesASnapshotAndTurnsOnce)
{
    FullScreenFixture f;
    f.fullScreen->showWindow();
    NotificationLog log({PSSSessionNotification::DeviceRotateEvent});
    f.fullScreen->clickFullRotate();
    f.fullScreen->clickFullRotate();
    EXPECT_TRUE(f.fullScreen->isRotating());
    EXPECT_EQ(f.fullScreen->currentRotateDegree(), 1);
    EXPECT_EQ(f.fullScreen->targetAngle(), 90.0f);
    EXPECT_EQ(f.fullScreen->animationStep(), 1) << "fading out";
    EXPECT_FALSE(f.fullScreen->capturedImage().isNull()) << "the snapshot holds the window";
    // The snapshot window must lie above the full-screen window, which sits at the PopUpMenu
    // level, to hide the relayout beneath it.
    EXPECT_EQ(platform::WindowLevels::sharedInstance().level(f.fullScreen->rotationWindow()),
              platform::WindowLevel::ScreenSaver);
    // Leaving is refused while turning.
    f.fullScreen->clickReturnSize();
    EXPECT_TRUE(f.fullScreen->activateFullScreen());

    f.finishTurn();
    EXPECT_FALSE(f.fullScreen->isRotating());
    EXPECT_EQ(log.names.size(), 1) << "two quick clicks turn once";
    EXPECT_EQ(f.mirroring->currentRotateDegree(), 1);
    EXPECT_EQ(f.fullScreen->targetFrame(), QRectF(70, 0, 1300, 900));
    // The portrait snapshot is a square of the picture's height, turned and shown across the fade-in frame.
    const QSizeF snap = f.fullScreen->capturedImage().deviceIndependentSize();
    EXPECT_EQ(snap.width(), snap.height()) << "turned square";
    EXPECT_EQ(f.fullScreen->rotationWindow()->imageRect(), QRectF(0, -200, 1300, 1300));
    EXPECT_EQ(f.fullScreen->controllView(), f.fullScreen->mouseCapturingView()->parentWidget());
    EXPECT_EQ(f.fullScreen->mouseCapturingView()->frameRotation(), 90);
    EXPECT_FALSE(f.fullScreen->rotationWindow()->isVisible()) << "ordered out after the fade-in";
}

// A safe close during a turn is held until the turn ends. Both requests are served in the order
// they came, each with its own object.
TEST(FullScreenController, SafeCloseWaitsForTheTurnAndCallsOnce)
{
    FullScreenFixture f;
    f.fullScreen->showWindow();
    f.fullScreen->clickFullRotate();
    QStringList heard;
    const auto target = [&](const QString& name, const QVariant& o) { heard << name + QLatin1Char(' ') + o.toString(); };
    f.fullScreen->safeClose(target, QStringLiteral("clip.mp4"));
    // A second request while one waits keeps the first callback, and is called back after it.
    f.fullScreen->safeClose(target, QStringLiteral("song.mp3"));
    // The rotate button is disabled while a close waits, so no further turn can postpone it.
    EXPECT_FALSE(f.fullScreen->fullRotateButton()->isEnabled());
    f.finishTurn();
    ASSERT_TRUE(vqtest::spinUntil([&] { return !heard.isEmpty(); }, 3000));
    // The extra time would let a repeated callback show up. The exact string then proves both the
    // order and the single call each.
    vqtest::spinFor(100);
    EXPECT_EQ(heard.join(u", ").toStdString(), "safeClose clip.mp4, safeClose song.mp3");
    EXPECT_FALSE(f.fullScreen->activateFullScreen());
    EXPECT_FALSE(f.fullScreen->safeClosing());
}

// A reload (the mirroring window changed screen) asked during a turn waits
// for the turn's end: the turn keeps its degree and its views, and a safe
// close waiting for the turn still leaves full screen and calls back.
TEST(FullScreenController, AReloadDuringATurnWaitsForItsEnd)
{
    // The safe close is registered before the reload, so the second pass checks that a reload
    // arriving later doesn't drop the waiting callback.
    for (const bool safeClose : {false, true}) {
        SCOPED_TRACE(safeClose);
        FullScreenFixture f;
        f.fullScreen->showWindow();
        f.fullScreen->clickFullRotate();
        int heard = 0;
        if (safeClose)
            f.fullScreen->safeClose([&](const QString&, const QVariant&) { ++heard; }, {});
        f.fullScreen->reloadWindow();
        EXPECT_TRUE(f.fullScreen->isRotating());
        EXPECT_EQ(f.fullScreen->currentRotateDegree(), 1);
        f.finishTurn();
        if (safeClose) {
            EXPECT_TRUE(vqtest::spinUntil([&] { return heard == 1; }, 3000)) << "the safe close's target is called";
            EXPECT_FALSE(f.fullScreen->activateFullScreen());
            // The remaining checks apply to staying in full screen, which the safe close has just
            // ended.
            continue;
        }
        // Gives the postponed reload time to run after the turn, so the checks below see its
        // result. It must keep degree 1 and the rotated input view.
        vqtest::spinFor(100);
        EXPECT_TRUE(f.fullScreen->activateFullScreen());
        EXPECT_TRUE(f.fullScreen->isWindowVisible());
        EXPECT_EQ(f.mirroring->currentRotateDegree(), 1);
        EXPECT_EQ(f.fullScreen->currentRotateDegree(), 1);
        EXPECT_EQ(f.fullScreen->controllView(), f.fullScreen->mouseCapturingView()->parentWidget());
        EXPECT_EQ(f.fullScreen->mouseCapturingView()->frameRotation(), 90);
    }
}

// Even with nothing to wait for, the callback doesn't run inside safeClose. Callers can rely on it
// arriving later, from the event loop. Until then the pending close already blocks a new turn.
TEST(FullScreenController, SafeCloseWithoutATurnLeavesOnTheNextTurnOfTheLoop)
{
    FullScreenFixture f;
    f.fullScreen->showWindow();
    int calls = 0;
    f.fullScreen->safeClose([&](const QString&, const QVariant&) { ++calls; }, {});
    EXPECT_EQ(calls, 0) << "deferred";
    // A turn asked now is refused.
    f.fullScreen->clickFullRotate();
    EXPECT_FALSE(f.fullScreen->isRotating());
    ASSERT_TRUE(vqtest::spinUntil([&] { return calls == 1; }, 2000));
    EXPECT_FALSE(f.fullScreen->activateFullScreen());
}

// The timeout is cut from 3.0 to 0.2 so the fallback fires well within the wait. The new degree is
// kept when the turn ends this way, and the rotating flag must clear, because leaving is refused
// while it is set.
TEST(FullScreenController, ATurnWhoseEndNeverComesEndsByItself)
{
    FullScreenFixture f(phoneConnection(), 0.2);
    f.fullScreen->showWindow();
    // The phone's own turn: the mirroring window is not asked, so no end is reported.
    f.fullScreen->fullRotateWhenAuto();
    EXPECT_TRUE(f.fullScreen->isRotating());
    EXPECT_EQ(f.mirroring->currentRotateDegree(), 0);
    ASSERT_TRUE(vqtest::spinUntil([&] { return !f.fullScreen->isRotating(); }, 3000));
    EXPECT_EQ(f.fullScreen->currentRotateDegree(), 1);
    f.fullScreen->clickReturnSize();
    EXPECT_FALSE(f.fullScreen->activateFullScreen()) << "full screen can be left again";
}

// Ctrl+Q stands for a combination that a desktop program often takes for itself. sendEvent
// delivers synchronously, so both notifications are logged by the time it returns.
TEST(FullScreenController, KeysGoToThePhoneWithoutAShortcutFilter)
{
    FullScreenFixture f;
    f.fullScreen->showWindow();
    NotificationLog log({QStringLiteral("PSS_SEND_KEY_DOWN"), QStringLiteral("PSS_SEND_KEY_UP")});
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Q, Qt::ControlModifier);
    QCoreApplication::sendEvent(f.fullScreen->window(), &press);
    QCoreApplication::sendEvent(f.fullScreen->window(), &release);
    EXPECT_EQ(log.names, (QStringList{QStringLiteral("PSS_SEND_KEY_DOWN"), QStringLiteral("PSS_SEND_KEY_UP")}));
    // infos runs parallel to names, so index 0 is the content of the key-down.
    EXPECT_TRUE(log.infos[0].contains(QStringLiteral("KeyDownScanCode")));
}

// Borrowed views have the full-screen window as parent, so destroying the mirroring window does
// not delete them by itself. Two endings are checked: one where the mirroring window closes full
// screen, and one where it disappears first.
TEST(FullScreenController, AMirroringWindowEndingInFullScreenTakesItsViewsAlong)
{
    // The program's wiring: full screen finds the shared mirroring window, whose end closes it.
    struct EndingServices : FullScreenServices {
        void closeFullScreenWindow() override { fullScreen->close(); }
    } services;
    PSSWindowController::Environment env;
    env.services = &services;
    env.views = plainViews();
    PSSWindowController::setEnvironment(env);
    PSSWindowController& mirroring = PSSWindowController::sharedInstance();
    mirroring.setConnectionInfo(phoneConnection());
    mirroring.showWindowWithReposition();
    mirroring.setState(2);
    PSSFullScreenWindowController::Environment fsEnv;
    fsEnv.services = &services;
    fsEnv.windowManagerFullScreen = false;
    PSSFullScreenWindowController fullScreen(fsEnv);
    services.fullScreen = &fullScreen;
    fullScreen.showWindow();
    // A QPointer turns null when its widget is deleted, which is how the checks below tell a
    // destroyed view from one left behind.
    const QPointer<QWidget> input = fullScreen.mouseCapturingView();
    const QPointer<QWidget> video = fullScreen.pssView();
    ASSERT_TRUE(input && video);
    ASSERT_EQ(input->parentWidget(), fullScreen.controllView());

    // Ending the window calls closeFullScreenWindow on the services, which needs
    // services.fullScreen still set here.
    PSSWindowController::destroySharedInstance();
    EXPECT_FALSE(fullScreen.activateFullScreen());
    EXPECT_FALSE(fullScreen.isWindowVisible());
    EXPECT_FALSE(input) << "the phone's input view outlived its window, on the full-screen window";
    EXPECT_FALSE(video) << "the phone's picture outlived its window, on the full-screen window";
    EXPECT_TRUE(fullScreen.controllView()->findChildren<PSSInputView*>().isEmpty());
    services.fullScreen = nullptr;
    // The environment holds a pointer to the local services, so it is cleared before they go out
    // of scope.
    PSSWindowController::setEnvironment({});

    // A window gone without closing full screen: its views go at the close.
    FullScreenFixture f;
    f.fullScreen->showWindow();
    const QPointer<QWidget> orphan = f.fullScreen->mouseCapturingView();
    // From here the fixture's lookup returns null, so close() has no skin to return the views to
    // and must delete them.
    f.mirroring.reset();
    f.fullScreen->close();
    EXPECT_FALSE(orphan);
    EXPECT_FALSE(f.fullScreen->activateFullScreen());
}

// The session talks to the mirroring window, which forwards to the shared full-screen controller.
// The fixture's own controller is a separate object and doesn't count as the shared one, so the
// first safe close finds none and runs its callback inside the call.
TEST(FullScreenController, TheMirroringWindowReachesTheSharedFullScreenForTheSession)
{
    FullScreenFixture f;
    // Before full screen was ever shown: nothing to hide, and a leave runs at once.
    int left = 0;
    f.mirroring->safeCloseFullScreen([&] { ++left; });
    EXPECT_EQ(left, 1);
    EXPECT_FALSE(f.mirroring->isFullScreenWindowVisible());

    PSSFullScreenWindowController::Environment env;
    env.mirroringWindow = [&f] { return f.mirroring.get(); };
    env.services = &f.services;
    env.windowManagerFullScreen = false;
    PSSFullScreenWindowController::setEnvironment(env);
    PSSFullScreenWindowController* shared = &PSSFullScreenWindowController::sharedInstance();
    // The services must answer for the shared controller from now on, otherwise the mirroring
    // window would ask the fixture's idle one.
    f.services.fullScreen = shared;
    shared->showWindow();
    EXPECT_TRUE(f.mirroring->isFullScreenWindowVisible());

    f.mirroring->setActivateFullScreen(false);
    EXPECT_FALSE(shared->activateFullScreen());
    // Set back to true because the steps below and the final safe close need full screen to be
    // active.
    f.mirroring->setActivateFullScreen(true);
    f.mirroring->shouldHideAllFullButtons(true);
    EXPECT_TRUE(shared->isHide());
    EXPECT_TRUE(f.mirroring->fullScreenButtonsHidden());
    f.mirroring->shouldHideAllFullButtons(false);
    EXPECT_FALSE(f.mirroring->fullScreenButtonsHidden());

    f.mirroring->updateFullScreenButtonState(false);
    EXPECT_FALSE(shared->fullRotateButton()->isEnabled());
    f.mirroring->updateFullScreenButtonState(true);
    EXPECT_TRUE(shared->fullRotateButton()->isEnabled());

    f.mirroring->setFullScreenAcceptsMouseMovedEvents(false);
    EXPECT_FALSE(shared->window()->hasMouseTracking());
    f.mirroring->setFullScreenAcceptsMouseMovedEvents(true);
    EXPECT_TRUE(shared->window()->hasMouseTracking());

    // Opening the phone's media leaves full screen first, then goes on.
    f.mirroring->safeCloseFullScreen([&] { ++left; });
    // Still 1 right after the call: with full screen active the callback is deferred, unlike the
    // first call in this test.
    EXPECT_EQ(left, 1);
    ASSERT_TRUE(vqtest::spinUntil([&] { return left == 2; }, 2000));
    EXPECT_FALSE(shared->activateFullScreen());

    // The services are pointed back at the fixture's controller before the shared one is deleted,
    // so they never hold a dangling pointer.
    f.services.fullScreen = f.fullScreen.get();
    delete shared;
    EXPECT_FALSE(PSSFullScreenWindowController::existingInstance());
    // The environment's lookup captures the fixture by reference, so it must not outlast this
    // test.
    PSSFullScreenWindowController::setEnvironment({});
}
