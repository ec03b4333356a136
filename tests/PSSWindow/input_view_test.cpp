// The mirrored-screen input view: ratios by orientation, buttons and drags,
// the wheel in whole lines, the Control-wheel zoom gesture, the drag image
// and the drag of files out of the phone with a scripted desktop drag.
#include "PSSWindowFixture.h"

#include "PSSSession/PSSInputNotifications.h"
#include "PSSSession/PSSSessionNotifications.h"
#include "PSSWindow/MouseCapturingView.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace psswindowtest;
namespace N = PSSInputNotification;
namespace S = PSSSessionNotification;

namespace {

// The view asks this context for its situation, and the getters hand back plain fields, so a test
// changes the phone, the skin or the keyboard by assignment, even between two events. Two calls go
// the other way: setIsZooming stores the view's own mark, and closeToolBoxAndMoreDrop counts how
// often it was asked.
struct Context : MouseCapturingContext {
    bool tablet = false;
    bool horizontal = false;
    bool rotated = false;
    // Left empty, this makes the view work out ratios from the tablet, horizontal and rotated
    // flags; once it holds a value, the turn of the drawn picture decides instead.
    std::optional<int> turns;
    bool ctrl = false;
    bool zooming = false;
    bool tips = false;
    int type = 1;
    int degree = 0;
    int closed = 0;
    bool isTabletMode() const override { return tablet; }
    int pssType() const override { return type; }
    bool isHorizontalOrientation() const override { return horizontal; }
    bool isPressedCtrl() const override { return ctrl; }
    bool isZooming() const override { return zooming; }
    void setIsZooming(bool z) override { zooming = z; }
    bool skinRotated() const override { return rotated; }
    std::optional<int> pictureQuarterTurns() const override { return turns; }
    bool isShowTip() const override { return tips; }
    int currentRotateDegree() const override { return degree; }
    void closeToolBoxAndMoreDrop() override { ++closed; }
};

// A missing key would read as 0 here, so the callers compare against ratios other than zero.
QPointF ratioOf(const QVariantMap& info)
{
    return {info.value(N::MouseXRatioKey).toDouble(), info.value(N::MouseYRatioKey).toDouble()};
}

// A 200 x 400 view; events are given in y-up view points.
struct InputFixture {
    // The order of these members matters: the view keeps a pointer to the context and is a child
    // of parent. Members are destroyed from the last up, so parent goes first and deletes the view
    // while the context still exists.
    Context context;
    QWidget parent;
    MouseCapturingView* view;
    explicit InputFixture(std::unique_ptr<DragOutDriver> driver = nullptr)
        : view(new MouseCapturingView(&context, std::move(driver), &parent))
    {
        parent.resize(200, 400);
        view->setFrame(QRectF(0, 0, 200, 400));
    }
    // Qt counts y downwards, so (50, 300) becomes (50, 100). The 400 is the view's height and must
    // change together with the size set in the constructor.
    QPointF qt(const QPointF& yUp) const { return QPointF(yUp.x(), 400 - yUp.y()); }
    void mouse(QEvent::Type type, const QPointF& yUp, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        // Qt's buttons argument is the state after the event: a press lists the left button, a
        // release no longer does, and a move names no button of its own but still lists the held
        // one.
        QMouseEvent e(type, qt(yUp), view->mapToGlobal(qt(yUp)), button, buttons, Qt::NoModifier);
        // sendEvent delivers before it returns, so tests can check the log right after the call,
        // with no event loop and no shown window.
        QCoreApplication::sendEvent(view, &e);
    }
    void press(const QPointF& p) { mouse(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton); }
    void drag(const QPointF& p) { mouse(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton); }
    void release(const QPointF& p) { mouse(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton); }
    // Angles are in eighths of a degree, 120 to a usual notch. The pointer stays in the middle of
    // the view, which gives the ratio (0.5, 0.5).
    void wheel(QPoint angle)
    {
        QWheelEvent e(qt({100, 200}), view->mapToGlobal(qt({100, 200})), QPoint(), angle, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view, &e);
    }
};

TEST(MouseCapturingView, RatiosFollowTheOrientation)
{
    // Ratios run from the top-left corner with y downwards. For the upright tablet, (100, 100)
    // gives 100 / 200 = 0.5 across and 1 - 100 / 400 = 0.75 down.
    struct Case {
        const char* what;
        bool tablet, horizontal, rotated;
        QPointF point; // y-up in a 200 x 400 view
        QPointF ratio;
    };
    const Case cases[] = {
        {"upright phone, bottom-left", false, false, false, {0, 0}, {0, 1}},
        {"upright phone, top-right", false, false, false, {200, 400}, {1, 0}},
        {"horizontal phone, top-left", false, true, false, {0, 400}, {0, 1}},
        {"horizontal phone, bottom-right", false, true, false, {200, 0}, {1, 0}},
        {"upright tablet, middle", true, false, false, {100, 100}, {0.5, 0.75}},
        {"turned tablet, top-left", true, false, true, {0, 400}, {0, 1}},
        // The phone's horizontal flag does not turn a tablet.
        {"tablet ignores the phone flag", true, true, false, {0, 0}, {0, 1}},
    };
    for (const Case& c : cases) {
        InputFixture f;
        f.context.tablet = c.tablet;
        f.context.horizontal = c.horizontal;
        f.context.rotated = c.rotated;
        EXPECT_EQ(f.view->mouseLocationRatio(c.point), c.ratio) << c.what;
    }
}

// Once the video view has drawn a picture, the pointer follows the picture as
// drawn, whatever the phone's flags say: the picture's top-left corner is
// (0, 0) and its bottom-right (1, 1), wherever its turn put them.
TEST(MouseCapturingView, RatiosFollowThePictureAsDrawn)
{
    // Three corners are enough to tell a turn from a mirrored picture; two opposite ones would not
    // be.
    struct Case {
        const char* what;
        int turns;
        double viewRotation;
        QPointF topLeft, topRight, bottomRight; // of the picture, y-up in the 200 x 400 view's own frame
    };
    const Case cases[] = {
        {"upright, though the phone says it is turned", 0, 0, {0, 400}, {200, 400}, {200, 0}},
        {"turned clockwise: its top on the right", 1, 0, {200, 400}, {200, 0}, {0, 0}},
        {"turned anticlockwise: its top on the left", -1, 0, {0, 0}, {0, 400}, {200, 400}},
        // Full screen turns the input view itself a quarter anticlockwise.
        {"upright on screen in a turned input view", 0, 90, {200, 400}, {200, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        InputFixture f;
        // The flag is set against the picture on purpose. By the flag alone the view's top-left
        // (0, 400) would map to (0, 1), as the orientation test shows, but the upright picture
        // needs (0, 0).
        f.context.horizontal = true;
        f.context.turns = c.turns;
        // A quarter turn of the view counts like a turn of the picture: 90 degrees here with no
        // picture turn expects the same corners as one clockwise picture turn in an unturned view.
        f.view->setFrameRotation(c.viewRotation);
        EXPECT_EQ(f.view->mouseLocationRatio(c.topLeft), QPointF(0, 0)) << c.what;
        EXPECT_EQ(f.view->mouseLocationRatio(c.topRight), QPointF(1, 0)) << c.what;
        EXPECT_EQ(f.view->mouseLocationRatio(c.bottomRight), QPointF(1, 1)) << c.what;
    }
}

TEST(MouseCapturingView, ALandscapeTabletKeepsItsCorners)
{
    // A tablet reporting "H" maps like the upright tablet: every corner stays apart.
    InputFixture f;
    f.context.tablet = true;
    const QPointF corners[] = {{0, 0}, {200, 0}, {0, 400}, {200, 400}};
    QList<QPointF> seen;
    for (const QPointF& c : corners)
        seen << f.view->mouseLocationRatio(c);
    // The list follows the order of corners. For example (200, 0) gives 200 / 200 = 1 and 1 - 0 /
    // 400 = 1. Two equal entries would mean that two corners had fallen together.
    EXPECT_EQ(seen, (QList<QPointF>{{0, 1}, {1, 1}, {0, 0}, {1, 0}}));
}

TEST(MouseCapturingView, ButtonsAndDragsPostRatios)
{
    InputFixture f;
    NotificationLog log({N::MouseDown, N::MouseMove, N::MouseUp, N::MouseDragStart});
    f.press({50, 300});
    // The flag is raised after the press, so the next move posts MouseDragStart behind its own
    // MouseMove. The two later moves post no second start.
    f.view->setBDragStart(true);
    f.drag({100, 200});
    f.drag({-20, 500}); // out of the view, above and left
    f.drag({-40, 520});
    f.release({-40, 520});
    EXPECT_EQ(log.names, (QStringList{N::MouseDown, N::MouseMove, N::MouseDragStart, N::MouseMove, N::MouseMove,
                                      N::MouseUp}));
    EXPECT_EQ(ratioOf(log.infos[0]), QPointF(0.25, 0.25));
    // Ratios are not clamped to the view: -20 / 200 = -0.1 and 1 - 500 / 400 = -0.25. Entry 3 is
    // the first move outside, since entry 2 is the drag start.
    EXPECT_EQ(ratioOf(log.infos[3]), QPointF(-0.1, -0.25));
    // The tool box is closed once for the whole gesture, not again for the moves or the release.
    EXPECT_EQ(f.context.closed, 1);
    EXPECT_FALSE(f.view->bDragStart());
}

// While the tips show, a click is swallowed whole: no press or release is posted, and the tool box
// is not asked to close either.
TEST(MouseCapturingView, ClicksDuringTheTipsPostNothing)
{
    InputFixture f;
    f.context.tips = true;
    NotificationLog log({N::MouseDown, N::MouseUp});
    f.press({50, 50});
    f.release({50, 50});
    EXPECT_TRUE(log.names.isEmpty());
    EXPECT_EQ(f.context.closed, 0);
}

TEST(MouseCapturingView, WheelPostsWholeLinesByTransport)
{
    const QStringList names{N::MouseScrollUp,   N::MouseScrollDown,  N::MouseScrollLeft,  N::MouseScrollRight,
                            N::ScrollUpNewPSS, N::ScrollDownNewPSS, N::ScrollLeftNewPSS, N::ScrollRightNewPSS};
    {
        // Each transport gets its own view and log, because a view keeps the part of a line left
        // over from earlier wheel events.
        InputFixture f;
        NotificationLog log(names);
        f.wheel({-120, 240}); // dY 2, dX -1: up, then right
        // One notification comes per direction, even for two lines, and the vertical one goes
        // first. A negative x angle posts the right-hand name, a positive one the left-hand name.
        EXPECT_EQ(log.names, (QStringList{N::MouseScrollUp, N::MouseScrollRight}));
        EXPECT_EQ(ratioOf(log.infos[0]), QPointF(0.5, 0.5));
    }
    {
        InputFixture f;
        // Type 2 switches to the NewPSS names. The log listens for both sets, so a notification
        // under the other transport's name would show up too.
        f.context.type = 2;
        NotificationLog log(names);
        f.wheel({0, -60}); // half a notch: nothing yet
        EXPECT_TRUE(log.names.isEmpty());
        f.wheel({120, -60}); // the halves make a line down; one line left
        EXPECT_EQ(log.names, (QStringList{N::ScrollDownNewPSS, N::ScrollLeftNewPSS}));
    }
}

TEST(MouseCapturingView, ControlWheelStartsAndEndsTheZoom)
{
    InputFixture f;
    f.context.ctrl = true;
    NotificationLog log({N::MouseStartScrollZooming, N::MouseScrollUp, N::MouseScrollDown});
    f.wheel({0, 120});
    f.wheel({0, 360}); // replaces the delta: no zoom yet
    EXPECT_TRUE(log.names.isEmpty());
    f.wheel({0, 360});
    ASSERT_EQ(log.names, QStringList{N::MouseStartScrollZooming});
    // The delta is in lines: 360 / 120 = 3.
    EXPECT_EQ(log.infos[0].value(N::DeltaYKey).toInt(), 3);
    EXPECT_TRUE(f.context.zooming);
    EXPECT_TRUE(f.view->zoomCounter().isStarted());
    for (int i = 0; i < 4; ++i)
        f.wheel({0, 360}); // counts to five
    EXPECT_TRUE(f.view->zoomCounter().isStarted());
    f.wheel({0, 120}); // a small notch ends the gesture
    EXPECT_FALSE(f.view->zoomCounter().isStarted());
    EXPECT_EQ(f.view->zoomCounter().zoomDelta(), 0);
    // The log also listens for plain scrolling, so a count of one shows that the Control-wheel
    // neither scrolled the phone nor posted a second zoom during the gesture.
    EXPECT_EQ(log.names.size(), 1);
}

// The view marks the zoom before it posts it, so a session that cannot play
// the gesture ends it on the spot and the next Control-wheel zooms again.
TEST(MouseCapturingView, AZoomTheSessionEndsAtOnceLeavesZoomingFree)
{
    InputFixture f;
    f.context.ctrl = true;
    int zooms = 0;
    bool markedWhenPosted = true;
    // The address of zooms serves as the observer's identity, and removal uses the same address.
    // The handler plays a session that gives up at once by clearing the mark while the
    // notification is still being posted.
    platform::NotificationCenter::defaultCenter().addObserver(&zooms, N::MouseStartScrollZooming,
                                                              [&](const platform::Notification&) {
                                                                  ++zooms;
                                                                  // The &= keeps a miss from either gesture; a plain
                                                                  // assignment would let the second hide the first.
                                                                  markedWhenPosted &= f.context.zooming;
                                                                  f.context.setIsZooming(false);
                                                              });
    for (int gesture = 0; gesture < 2; ++gesture) {
        // This is the same run of notches as in the previous test: a small one, six large ones,
        // and a small one that ends the gesture.
        for (int notch : {120, 360, 360, 360, 360, 360, 360, 120})
            f.wheel({0, notch});
    }
    // The centre is shared by the whole process and the handler refers to locals of this test, so
    // it must be gone before they are.
    platform::NotificationCenter::defaultCenter().removeObserver(&zooms);
    EXPECT_EQ(zooms, 2);
    EXPECT_TRUE(markedWhenPosted);
    EXPECT_FALSE(f.context.zooming);
}

TEST(MouseInputMapping, CountImageDrawsOneToThreeCharacters)
{
    // Looks for one pixel that is not fully transparent, so it tells drawn from blank without
    // depending on the font.
    auto painted = [](const QImage& image) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) != 0)
                    return true;
        return false;
    };
    EXPECT_TRUE(painted(MouseInputMapping::countImage(QStringLiteral("7"))));
    EXPECT_TRUE(painted(MouseInputMapping::countImage(QStringLiteral("999"))));
    const QImage four = MouseInputMapping::countImage(QStringLiteral("1000"));
    // Four characters still give a full-size image, just an empty one, so a caller can't tell from
    // a null image that nothing was drawn.
    EXPECT_EQ(four.size(), QSize(250, 250));
    EXPECT_FALSE(painted(four));
}

TEST(MouseInputMapping, DragImageIsTheIconGrownByFourteen)
{
    // Width and height differ so that a swap would show: 80 + 14 = 94 and 90 + 14 = 104. The count
    // image is null, and the icon and badge are drawn without it.
    QImage icon(80, 90, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::red);
    QImage badge(10, 10, QImage::Format_ARGB32_Premultiplied);
    badge.fill(Qt::blue);
    const QImage image = MouseInputMapping::dragImage(icon, badge, QImage());
    EXPECT_EQ(image.size(), QSize(94, 104));
    EXPECT_EQ(image.pixelColor(0, 103), QColor(Qt::red)); // the icon's y-up origin
    // A y-up height of 62 in a 104-row image is row 104 - 62 - 1 = 41.
    EXPECT_EQ(image.pixelColor(52, 104 - 62 - 1), QColor(Qt::blue)); // the badge at (52, 62)
    // The icon sits at the bottom left, so the growth lies above and to its right, and the
    // top-right corner stays transparent.
    EXPECT_EQ(qAlpha(image.pixel(93, 0)), 0);
}

// The desktop's drag, scripted: records the synthesised buttons and drops where told.
struct ScriptedDrag : DragOutDriver {
    // Not owned. The view takes over the driver, so the test keeps the list itself and declares it
    // before the fixture.
    QStringList* events;
    std::optional<QUrl> folder;
    // The answer given to the view's synthesised drag: false means the user has already let go,
    // and no desktop drag may begin.
    bool buttonHeld = true;
    explicit ScriptedDrag(QStringList* e, std::optional<QUrl> f) : events(e), folder(std::move(f)) {}
    QPoint pointerPosition() const override { return QPoint(300, 200); }
    bool synthesizeLeftDrag(const QPoint& p) override
    {
        *events << QStringLiteral("drag %1,%2").arg(p.x()).arg(p.y());
        return buttonHeld;
    }
    void synthesizeLeftRelease(const QPoint& p) override
    {
        *events << QStringLiteral("release %1,%2").arg(p.x()).arg(p.y());
    }
    // An empty result stands for a drag that ended without a drop folder.
    std::optional<QUrl> runPromisedFileDrag(QWidget*, const QImage& image, const QPoint&) override
    {
        *events << QStringLiteral("promised %1x%2").arg(image.width()).arg(image.height());
        return folder;
    }
};

TEST(MouseCapturingView, DragOutReportsTheDropFolderAfterTheRelease)
{
    for (const bool dropped : {true, false}) {
        QStringList events;
        const std::optional<QUrl> folder =
            dropped ? std::optional<QUrl>(QUrl::fromLocalFile(QStringLiteral("/tmp/drop"))) : std::nullopt;
        InputFixture f(std::make_unique<ScriptedDrag>(&events, folder));
        NotificationLog log({S::DropDestinationDecided});
        // The phone starts its drag from the user's press on its screen.
        f.press({100, 100});
        auto& center = platform::NotificationCenter::defaultCenter();
        center.post(S::DragCountItem, nullptr, {{S::ItemCountKey, QStringLiteral("12345")}});
        // The synthesised drag is made while this is posted, one point right of the pointer at x
        // 300, hence "drag 301,". The view then waits, with isStart true, for a move.
        center.post(S::DragStart);
        EXPECT_TRUE(f.view->isStart());
        // This move runs the desktop drag to its end and then releases the button at the pointer,
        // so isStart is false again on return.
        f.drag({100, 100});
        EXPECT_FALSE(f.view->isStart());
        ASSERT_EQ(events.size(), 3);
        EXPECT_TRUE(events[0].startsWith(QStringLiteral("drag 301,"))) << events[0].toStdString();
        EXPECT_TRUE(events[1].startsWith(QStringLiteral("promised"))) << "the drag starts despite the long count";
        EXPECT_EQ(events[2], QStringLiteral("release 300,200"));
        if (dropped) {
            ASSERT_EQ(log.names.size(), 1);
            EXPECT_EQ(log.infos[0].value(S::DropDestinationKey).toUrl(), *folder);
        } else {
            EXPECT_TRUE(log.names.isEmpty());
        }
    }
}

TEST(MouseCapturingView, APhoneStartAfterTheButtonWasLetGoLeavesMovesAsMoves)
{
    QStringList events;
    auto driver = std::make_unique<ScriptedDrag>(&events, std::nullopt);
    // Must be set before the driver is moved into the fixture, since the local pointer is empty
    // afterwards.
    driver->buttonHeld = false;
    InputFixture f(std::move(driver));
    platform::NotificationCenter::defaultCenter().post(S::DragStart);
    EXPECT_FALSE(f.view->isStart());
    f.drag({100, 100});
    // The single event is the attempt made on DragStart. The later move adds neither a promised
    // drag nor a release.
    ASSERT_EQ(events.size(), 1) << "no desktop drag without a held button: " << events.join(' ').toStdString();
    EXPECT_TRUE(events[0].startsWith(QStringLiteral("drag ")));
}

} // namespace
