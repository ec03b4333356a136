// Turning the mirroring window: the user's and the phone's turns, the return
// to upright on show, and the snapshot window's stages on a hand-driven
// animation clock.
#include "PSSWindowFixture.h"

#include "PSSSession/PSSSessionNotifications.h"
#include "PSSWindow/ItemToolBoxView.h"
#include "PSSWindow/NewToolBoxView.h"
#include "PSSWindow/PSSRotateWindowController.h"
#include "PSSWindow/SourceWorkingView.h"
#include "PSSWindow/VQConnectingView.h"
#include "platform/UserDefaults.h"
#include "platform/View.h"

#include "QtTestUtil.h"

#include <QAnimationDriver>

#include <QFile>
#include <QTransform>

#include <gtest/gtest.h>

using namespace psswindowtest;

namespace {

const QString kWindowRotation = QStringLiteral("WindowRotation_Notification");

// Qt's animations advance only when the test says so.
class ManualAnimationDriver : public QAnimationDriver {
public:
    ManualAnimationDriver() { install(); }
    ~ManualAnimationDriver() override { uninstall(); }
    qint64 elapsed() const override { return m_now; }
    void advanceBy(int ms)
    {
        // In small steps, as a display would.
        for (int step = 0; step < ms; step += 5) {
            // Animations started by a stage's end register on the next turn of the loop.
            QCoreApplication::processEvents();
            m_now += 5;
            advance();
        }
    }

private:
    qint64 m_now = 0;
};

struct Turns : RotateWindowDelegate {
    QStringList calls;
    void willSkinViewRotate() override { calls << QStringLiteral("will"); }
    void didSkinViewRotate() override { calls << QStringLiteral("did"); }
};

// A window whose turns play on their own snapshot window without delay.
struct RotationFixture {
    ManualAnimationDriver driver;
    RecordingServices services;
    PSSRotateWindowController rotateWindow;
    std::unique_ptr<PSSWindowController> controller;
    explicit RotationFixture(ConnectionInfo::Ptr info = phoneConnection())
    {
        PSSWindowController::Environment env;
        env.services = &services;
        env.views = plainViews();
        env.cursorDelay = 0.01;
        env.rotateWindow = &rotateWindow;
        env.rotateDelay = 0;
        controller = std::make_unique<PSSWindowController>(env);
        controller->setConnectionInfo(info);
        controller->showWindowWithReposition();
    }
    // Runs a started turn to its end on a hand-driven clock.
    void finishTurn()
    {
        ASSERT_TRUE(vqtest::spinUntil([&] { return rotateWindow.window()->isVisible(); }, 2000));
        driver.advanceBy(1000);
    }
};

TEST(PSSWindowRotation, UserTurnsTellThePhoneAndTurnTheWindow)
{
    RotationFixture f;
    f.controller->setState(2);
    NotificationLog log({PSSSessionNotification::DeviceRotateEvent, kWindowRotation});
    f.controller->rotateSkinWindow();
    EXPECT_EQ(f.controller->currentRotateDegree(), 1);
    EXPECT_EQ(platform::UserDefaults::standardUserDefaults().integerForKey(QStringLiteral("windowRotateDegree")), 1);
    {
        platform::UserDefaults::standardUserDefaults().waitUntilWritten();  // handed to the disk at once
        QFile stored(platform::UserDefaults::standardUserDefaults().filePath());
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        EXPECT_TRUE(stored.readAll().contains("windowRotateDegree=1"));
    }
    f.finishTurn();
    EXPECT_TRUE(f.controller->skinContentView()->rotated());
    EXPECT_GT(f.controller->windowFrame().width(), f.controller->windowFrame().height());
    ASSERT_EQ(log.names, (QStringList{PSSSessionNotification::DeviceRotateEvent, kWindowRotation}));
    EXPECT_EQ(log.infos[0].value(PSSSessionNotification::ObjectKey).toInt(), 1);
    EXPECT_EQ(log.infos[1].value(PSSSessionNotification::ObjectKey).toInt(), 1);

    // startRotateTo(3) at degree 1 means 1: nothing happens.
    log.clear();
    f.controller->startRotateTo(3);
    EXPECT_EQ(f.controller->currentRotateDegree(), 1);
    EXPECT_TRUE(log.names.isEmpty());
}

TEST(PSSWindowRotation, PhoneTurnsFollowTheRules)
{
    struct Case {
        const char* what;
        int state;
        bool tablet;
        int degreeAfter;
    };
    const Case cases[] = {
        {"mirrored phone turns", 2, false, 1},
        {"connecting phone turns", 1, false, 1},
        {"disconnected: nothing", 0, false, 0},
        {"phone in use: nothing", 3, false, 0},
        {"tablet never turns by itself", 2, true, 0},
    };
    for (const Case& c : cases) {
        RotationFixture f;
        f.services.tablet = c.tablet;
        f.controller->setState(c.state);
        f.controller->pssAutoRotation(true);
        EXPECT_EQ(f.controller->currentRotateDegree(), c.degreeAfter) << c.what;
        EXPECT_EQ(f.controller->isAutoRotate(), c.degreeAfter == 1) << c.what;
    }
}

TEST(PSSWindowRotation, AUserTurnStaysWhenThePhoneTurnsBack)
{
    {
        RotationFixture f;
        f.controller->setState(2);
        f.controller->rotateSkinWindow();
        f.finishTurn();
        f.controller->pssAutoRotation(false);
        EXPECT_EQ(f.controller->currentRotateDegree(), 1);
    }
    // After the phone's own turn, portrait brings the window back.
    RotationFixture g;
    g.controller->setState(2);
    g.controller->pssAutoRotation(true);
    g.finishTurn();
    g.controller->pssAutoRotation(false);
    EXPECT_EQ(g.controller->currentRotateDegree(), 0);
}

// Turned and back, by the user or by the phone, the window has its upright
// size again: the square it turns in is as large as the phone is long.
TEST(PSSWindowRotation, ATurnAndBackKeepsTheWindowsSize)
{
    for (const bool byThePhone : {false, true}) {
        RotationFixture f;
        f.controller->setState(2);
        const QSizeF upright = f.controller->windowFrame().size();
        const auto turn = [&](bool turned) {
            if (byThePhone)
                f.controller->pssAutoRotation(turned);
            else
                f.controller->rotateSkinWindow();
            f.finishTurn();
        };
        turn(true);
        EXPECT_NEAR(f.controller->windowFrame().width(), upright.height(), 2) << byThePhone;
        EXPECT_NEAR(f.controller->windowFrame().height(), upright.width(), 2) << byThePhone;
        turn(false);
        EXPECT_NEAR(f.controller->windowFrame().width(), upright.width(), 2) << byThePhone;
        EXPECT_NEAR(f.controller->windowFrame().height(), upright.height(), 2) << byThePhone;
    }
}

TEST(PSSWindowRotation, ALandscapeTabletReportsTheTurnInverted)
{
    auto info = phoneConnection();
    info->setIsTabletMode(true);
    info->setOrientationType(QStringLiteral("H"));
    RotationFixture f(info);
    f.controller->setState(2);
    NotificationLog log({kWindowRotation});
    f.controller->rotateSkinWindow();
    f.finishTurn();
    ASSERT_EQ(log.names.size(), 1);
    EXPECT_EQ(log.infos[0].value(PSSSessionNotification::ObjectKey).toInt(), 0);
}

TEST(PSSWindowRotation, ShowingATurnedWindowReturnsItUprightAtOnce)
{
    RotationFixture f;
    f.controller->setState(2);
    f.controller->rotateSkinWindow();
    f.finishTurn();
    NotificationLog log({kWindowRotation});
    f.controller->showWindowWithReposition();
    EXPECT_EQ(f.controller->currentRotateDegree(), 0);
    EXPECT_FALSE(f.controller->skinContentView()->rotated());
    EXPECT_FALSE(f.rotateWindow.window()->isVisible()); // no snapshot played
    ASSERT_EQ(log.names.size(), 1);
    EXPECT_EQ(log.infos[0].value(PSSSessionNotification::ObjectKey).toInt(), 0);
    EXPECT_LT(f.controller->windowFrame().width(), f.controller->windowFrame().height());
}

TEST(PSSWindowRotation, AWindowClosedMidTurnIsNotCalledBack)
{
    RotationFixture f;
    f.controller->setState(2);
    f.controller->rotateSkinWindow();
    ASSERT_TRUE(vqtest::spinUntil([&] { return f.rotateWindow.window()->isVisible(); }, 2000));
    f.driver.advanceBy(50);
    f.controller.reset();
    f.driver.advanceBy(1000);
    EXPECT_FALSE(f.rotateWindow.window()->isVisible());
}

// After the phone's own turn the window comes back upright (the dashboard's
// mirroring button): the user's rotate item works again.
TEST(PSSWindowRotation, AnUprightWindowIsTheUsersToTurnAgain)
{
    RotationFixture f;
    f.controller->setState(2);
    f.controller->pssAutoRotation(true);
    f.finishTurn();
    ASSERT_TRUE(f.controller->isAutoRotate());
    f.controller->initRotate();
    ASSERT_EQ(f.controller->currentRotateDegree(), 0);

    f.controller->ShowToolbarBox(true);
    auto* box = qobject_cast<NewToolBoxView*>(f.controller->newToolBoxView());
    ASSERT_NE(box, nullptr);
    ItemToolBoxView* rotate = box->rotateScreenView();
    rotate->mouseEntered();
    rotate->mouseDown();
    rotate->mouseUp();
    EXPECT_EQ(f.controller->currentRotateDegree(), 1) << "the rotate item did nothing";
}

// Inked pixels (not near white) of one picture with no ink of the other
// within a pixel: a turned drawing may fall half a pixel off the turned
// picture. Counts the ink of b in ink.
int strayInk(const QImage& a, const QImage& b, int* ink)
{
    const auto inked = [](const QImage& image, int x, int y) {
        return x >= 0 && y >= 0 && x < image.width() && y < image.height() && qGray(image.pixel(x, y)) < 200;
    };
    const auto near = [&](const QImage& image, int x, int y) {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if (inked(image, x + dx, y + dy))
                    return true;
            }
        }
        return false;
    };
    int stray = 0;
    *ink = 0;
    for (int y = 0; y < std::max(a.height(), b.height()); ++y) {
        for (int x = 0; x < std::max(a.width(), b.width()); ++x) {
            *ink += inked(b, x, y);
            stray += (inked(a, x, y) && !near(b, x, y)) + (inked(b, x, y) && !near(a, x, y));
        }
    }
    return stray;
}

QImage picture(QWidget* view) { return view->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// The picture turned a quarter clockwise, as the phone turns.
QImage turnedQuarter(const QImage& image) { return image.transformed(QTransform().rotate(90)); }

// The phone-in-use overlay of a turned window is the upright overlay turned
// a quarter clockwise with the phone: its text and logo stand on end too.
TEST(PSSWindowRotation, ThePhoneInUseOverlayTurnsWithTheWindow)
{
    RotationFixture f;
    f.controller->setState(2);
    f.controller->rotateSkinWindow();
    f.finishTurn();
    f.controller->setSourceWorkingSate(0);
    f.controller->setState(3);
    SourceWorkingView* overlay = f.controller->skinContentView()->sourceWorkingView();
    ASSERT_TRUE(overlay->isVisibleTo(f.controller->window()));
    const QImage turned = picture(overlay);
    ASSERT_GT(turned.width(), turned.height()) << "the turned screen is wide";

    SourceWorkingView upright;
    upright.setSourceWorkingState(0);
    upright.resize(turned.height(), turned.width());
    const QImage expected = turnedQuarter(picture(&upright));
    ASSERT_EQ(expected.size(), turned.size());
    int ink = 0;
    const int stray = strayInk(turned, expected, &ink);
    ASSERT_GT(ink, 50) << "the overlay draws its text and logo";
    EXPECT_LT(stray, ink / 20) << stray << " inked pixels stray from the upright overlay turned, of " << ink;

    // Back upright, so is the overlay.
    f.controller->initRotate();
    const QImage back = picture(overlay);
    upright.resize(back.size());
    EXPECT_EQ(back, picture(&upright));
}

// The connecting panel's logo and spinner turn with the window as one group.
TEST(PSSWindowRotation, TheConnectingPanelsLogoGroupTurnsWhole)
{
    RotationFixture f;
    f.controller->setState(1);
    VQConnectingView* panel = f.controller->skinContentView()->connectingView();
    panel->cyclingImageView()->stopCycling();
    const QImage upright = picture(panel->loadingContainer());
    f.controller->rotateSkinWindow();
    f.finishTurn();
    panel->cyclingImageView()->stopCycling();
    const QImage turned = picture(panel->loadingContainer());
    ASSERT_EQ(turned.size(), upright.size().transposed());
    int ink = 0;
    const int stray = strayInk(turned, turnedQuarter(upright), &ink);
    ASSERT_GT(ink, 50) << "the group draws its logo";
    EXPECT_LT(stray, ink / 20) << stray << " inked pixels stray from the upright group turned, of " << ink;
}

// The Menu, Home and Back hot spots stand on end in the turned skin's left
// bezel, where the picture's bottom bezel went, in the phone's order from top
// to bottom, and their keys are drawn turned with the phone.
TEST(PSSWindowRotation, HotSpotsStandOnTheTurnedBezel)
{
    RotationFixture f;
    f.controller->setState(2);
    SkinContentView* skin = f.controller->skinContentView();
    skin->stopConnectingAnimation();
    const QRectF uprightHome = platform::View::frameOf(skin->homeButton());
    const QImage uprightKey = picture(skin->homeButton());
    f.controller->rotateSkinWindow();
    f.finishTurn();
    const QRectF screen = skin->mouseCapturingView()->frame();
    const QRectF menu = platform::View::frameOf(skin->menuButton());
    const QRectF home = platform::View::frameOf(skin->homeButton());
    const QRectF back = platform::View::frameOf(skin->backButton());
    for (const QRectF& key : {menu, home, back}) {
        EXPECT_GT(key.x(), 0);
        EXPECT_LT(key.right(), screen.x()) << "a hot spot lies over the screen";
        EXPECT_GT(key.height(), key.width()) << "a hot spot does not stand on end";
    }
    EXPECT_NEAR(home.width(), uprightHome.height(), 1.0);
    EXPECT_NEAR(home.height(), uprightHome.width(), 1.0);
    // Centred along the phone like the picture's home key, Menu above it.
    EXPECT_NEAR(home.center().y(), skin->bounds().height() / 2, 1.0);
    EXPECT_GT(menu.center().y(), home.center().y());
    EXPECT_LT(back.center().y(), home.center().y());

    const QImage turnedKey = picture(skin->homeButton());
    const QImage expected = turnedQuarter(uprightKey).scaled(turnedKey.size());
    int ink = 0;
    const int stray = strayInk(turnedKey, expected, &ink);
    ASSERT_GT(ink, 20) << "the home key is drawn";
    EXPECT_LT(stray, ink / 5) << stray << " inked pixels stray from the upright key turned, of " << ink;
}

// A turned window that the window system resizes keeps its turned skin whole
// inside it: the skin view is never turned itself, its bounds already have
// the turned shape.
TEST(PSSWindowRotation, ATurnedWindowResizedKeepsItsSkinInside)
{
    RotationFixture f;
    f.controller->setState(2);
    f.controller->rotateSkinWindow();
    f.finishTurn();
    const QRectF before = f.controller->windowFrame();
    f.controller->setWindowFrame(QRectF(before.topLeft(), before.size() * 1.2));
    QCoreApplication::processEvents();
    SkinContentView* skin = f.controller->skinContentView();
    const QRectF inWindow(QPointF(0, 0), f.controller->windowFrame().size());
    // A point of rounding either way.
    EXPECT_TRUE(inWindow.adjusted(-1, -1, 1, 1).contains(platform::View::frameOf(skin)))
        << "the skin runs out of the window";
    EXPECT_GT(skin->bounds().width(), skin->bounds().height());
    EXPECT_GT(skin->bounds().width(), before.width() * 1.1) << "the skin did not grow with the window";
}

TEST(PSSRotateWindowController, StagesFollowTheClock)
{
    for (const float angle : {90.0f, -90.0f}) {
        ManualAnimationDriver driver;
        PSSRotateWindowController rotate;
        Turns turns;
        QImage snapshot(100, 100, QImage::Format_ARGB32_Premultiplied);
        snapshot.fill(Qt::green);
        // The target lies partly off every screen.
        const QRectF from(100, 100, 400, 400);
        const QRectF to(-150, -90, 700, 380);
        rotate.startWithImage(snapshot, angle, from, to, &turns);
        EXPECT_EQ(rotate.window()->frame(), from);
        driver.advanceBy(90);
        EXPECT_TRUE(turns.calls.isEmpty());
        driver.advanceBy(20); // the fade-in ends at 0.1 s
        EXPECT_EQ(turns.calls, QStringList{QStringLiteral("will")});
        driver.advanceBy(260); // the turn ends 0.25 s later
        EXPECT_EQ(turns.calls, (QStringList{QStringLiteral("will"), QStringLiteral("did")}));
        EXPECT_DOUBLE_EQ(rotate.window()->angle(), angle);
        EXPECT_TRUE(rotate.window()->isVisible());
        driver.advanceBy(300); // the fade-out of 0.25 s, the move's 0.4 s done too
        EXPECT_FALSE(rotate.window()->isVisible());
        EXPECT_TRUE(rotate.window()->image().isNull());
        EXPECT_EQ(rotate.window()->frame(), to);
    }
}

} // namespace
