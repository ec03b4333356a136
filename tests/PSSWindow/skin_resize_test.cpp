// Moving and resizing the skin window (corner resize, limits, on-screen
// corrections, control hit test) and the placement of the skin's controls.
#include "PSSWindowFixture.h"

#include "PSSWindow/SkinResize.h"
#include "PSSWindow/SkinToolPlacement.h"
#include "platform/UserDefaults.h"
#include "ui/toolkit/DownUpButton.h"
#include "ui/toolkit/ZRButton.h"

#include <gtest/gtest.h>

using namespace psswindowtest;

namespace {

// An upright skin half as wide as it is high, in a square window between 400 and 1000. Tests copy
// it and change single fields.
SkinResize::Shape portrait()
{
    SkinResize::Shape shape;
    shape.initSize = QSizeF(400, 800);
    shape.minSize = QSizeF(400, 400);
    shape.maxSize = QSizeF(1000, 1000);
    shape.viewRatio = 0.5;
    return shape;
}

// The window is square and the skin lies centred in it, so the skin's edges, not the window's,
// must stay put. At 800 the skin is 400 wide with margins of 200; at 900 it is 450 with margins of
// 225, so o is 25. The skin's right edge stays at 700: 100 + 800 - 200 before, 25 + 900 - 225
// after.
TEST(SkinResize, LeftTopResizeKeepsTheSkinsOppositeCorner)
{
    const QRectF start(100, 50, 800, 800);
    const QRectF frame = SkinResize::frameWithResizeArea(SkinResize::LeftTop, start, QPointF(0, 100), portrait());
    EXPECT_EQ(frame, QRectF(25, 50, 900, 900)); // diff 100, o 25: x moves by -75
    // Every step works from the starting frame: back to the start size.
    EXPECT_EQ(SkinResize::frameWithResizeArea(SkinResize::LeftTop, start, QPointF(0, 0), portrait()), start);
}

TEST(SkinResize, CornerResizeMovesTheOriginByArea)
{
    const QRectF start(100, 50, 800, 800);
    struct Case {
        SkinResize::Area area;
        QPointF delta;
        QRectF frame;
    };
    // Coordinates are y-up, so a bottom handle grows the window with a negative delta and the top
    // edge stays: 50 + 800 and -50 + 900 are both 850. With a right handle the skin's left edge
    // stays at 300: 100 + 200 and 75 + 225.
    const Case cases[] = {
        {SkinResize::RightTop, {0, 100}, {75, 50, 900, 900}},       // x - o
        {SkinResize::RightBottom, {0, -100}, {75, -50, 900, 900}},  // x - o, y - diff
        {SkinResize::LeftBottom, {0, -100}, {25, -50, 900, 900}},   // x - (diff - o), y - diff
    };
    for (const Case& c : cases)
        EXPECT_EQ(SkinResize::frameWithResizeArea(c.area, start, c.delta, portrait()), c.frame) << int(c.area);
    // Turned, the horizontal movement drives the size.
    SkinResize::Shape turned = portrait();
    // Turned, moving the left handle by -100 across adds 100 to the side, just as +100 upwards
    // does upright.
    turned.rotated = true;
    EXPECT_EQ(SkinResize::frameWithResizeArea(SkinResize::LeftTop, start, QPointF(-100, 0), turned).size(),
              QSizeF(900, 900));
}

TEST(SkinResize, LimitsStopTheSquare)
{
    // Unlimited, these drags would give sides of 200 and 1700; minSize and maxSize stop them at
    // 400 and 1000.
    const QRectF start(0, 0, 800, 800);
    EXPECT_EQ(SkinResize::frameWithResizeArea(SkinResize::LeftTop, start, QPointF(0, -600), portrait()).size(),
              QSizeF(400, 400));
    EXPECT_EQ(SkinResize::frameWithResizeArea(SkinResize::LeftTop, start, QPointF(0, 900), portrait()).size(),
              QSizeF(1000, 1000));
    // A landscape skin upright is limited across: max height times its ratio.
    SkinResize::Shape wide = portrait();
    wide.initSize = QSizeF(800, 400);
    // The limit becomes 1000 x 2 = 2000, so the drag to 2800 stops there and not at the maximum
    // height of 1000.
    wide.viewRatio = 2;
    EXPECT_EQ(SkinResize::frameWithResizeArea(SkinResize::RightTop, start, QPointF(0, 2000), wide).size(),
              QSizeF(2000, 2000));
}

TEST(SkinResize, OverflowCorrection)
{
    const QList<SkinScreen> screens{{QRectF(0, 0, 1000, 800), QRectF(0, 0, 1000, 780)}};
    // The extent is centred along the height. In the last case the frame spans 600 to 900 but the
    // extent only 675 to 825, which is 45 past the visible top at 780.
    const SkinResize::Shape shape = portrait(); // extent: the width across, half the height along
    // The extent reaches 30 points past the left edge.
    EXPECT_EQ(SkinResize::findOverflowDeltaPoint(QRectF(-30, 100, 400, 400), screens, shape), QPointF(30, 0));
    EXPECT_EQ(SkinResize::findOverflowDeltaPoint(QRectF(100, 100, 400, 400), screens, shape), QPointF(0, 0));
    // Past both edges: the right edge's correction is taken.
    EXPECT_EQ(SkinResize::findOverflowDeltaPoint(QRectF(-10, 100, 1100, 400), screens, shape), QPointF(-90, 0));
    // Above the visible top.
    EXPECT_EQ(SkinResize::findOverflowDeltaPoint(QRectF(100, 600, 300, 300), screens, shape), QPointF(0, -45));
}

TEST(SkinResize, ProperFrameFitsTheRememberedScreen)
{
    const SkinScreen screen{QRectF(0, 0, 1000, 800), QRectF(0, 0, 1000, 780)};
    // The visible height of 780 sets the side, not the full 800. Left at x 900 the frame would end
    // at 1680, so x has to come down to 220 or less.
    const QRectF frame = SkinResize::properFrame(QRectF(900, 100, 900, 900), screen, {screen}, portrait());
    // Squared to the visible height, then its centre pulled onto the screen and its extent inside.
    EXPECT_EQ(frame.size(), QSizeF(780, 780));
    EXPECT_LE(frame.x() + frame.width(), 1000);
}

TEST(SkinToolPlacement, SideMenuAtScaleOne)
{
    SkinLayout::Scale s;
    s.view = QSizeF(400, 800);
    const QSizeF button = SkinToolPlacement::findSideButtonSize(s);
    EXPECT_FLOAT_EQ(float(button.width()), 25.2f);
    EXPECT_FLOAT_EQ(SkinToolPlacement::findSpaceX(s), 4.0f);
    const QSizeF strip = SkinToolPlacement::sideMenuSize(s);
    // 91.6 equals three buttons and four gaps, 3 x 25.2 + 4 x 4; the height of 33.2 is one button
    // and two gaps.
    EXPECT_FLOAT_EQ(float(strip.width()), 91.6f);
    EXPECT_FLOAT_EQ(float(strip.height()), 33.2f);
    const QRectF screen(40, 60, 320, 640);
    const QRectF frame = SkinToolPlacement::sideMenuFrame(s, screen);
    EXPECT_FLOAT_EQ(float(frame.x() + frame.width()), 360.0f); // right edges meet
    EXPECT_FLOAT_EQ(float(frame.y()), float(700 - 4 - 0.9));
}

TEST(SkinToolPlacement, ToolBoxScaleNeverPassesOne)
{
    SkinLayout::Scale s;
    s.view = QSizeF(520, 1040);
    const QRectF opener(10, 900, 25, 25);
    // The scale 1.3 is cut to 1, leaving the width at 262. The height is passed in already scaled
    // and is not scaled again: at 0.5 the width halves to 131 while 107 stays 107.
    EXPECT_EQ(SkinToolPlacement::toolBoxFrame(s, 1.3, true, opener, 214).size(), QSizeF(262, 214));
    EXPECT_EQ(SkinToolPlacement::toolBoxFrame(s, 1.3, false, opener, 169).size(), QSizeF(262, 169));
    EXPECT_EQ(SkinToolPlacement::toolBoxFrame(s, 0.5, true, opener, 107), QRectF(4.5, 900 - 107 - 1, 131, 107));
}

TEST(SkinToolPlacement, TurnedToolBoxOpensInsideTheWindowLeftOfTheOpener)
{
    SkinLayout::Scale s;
    s.view = QSizeF(650, 342);
    s.rotated = true;
    const QRectF opener(600, 300, 25, 25); // y-up: near the top-right corner
    const QRectF box = SkinToolPlacement::toolBoxFrame(s, 1, true, opener, 214);
    // The right edge ends 2 points left of the opener and the top edge 12 points under the top of
    // the view.
    EXPECT_EQ(box, QRectF(600 - 262 - 2, 342 - 12 - 214, 262, 214));
    EXPECT_TRUE(QRectF(QPointF(0, 0), s.view).contains(box));
}

TEST(SkinToolPlacement, QuickInputOpensWhereThereIsRoom)
{
    const QRectF skin(1000, 100, 400, 800);
    const QSizeF window(300, 200);
    // To the right of the skin with a gap of 5: 1000 + 400 + 5 = 1405. The top lies 3 below the
    // skin's top: 900 - 200 - 3 = 697.
    EXPECT_EQ(SkinToolPlacement::quickInputOrigin(skin, window, 1920, false), QPointF(1405, 697));
    // The window would end at 1705, but the gap of 5 must fit beyond it too, and reaching 1710
    // exactly is not enough. It goes left instead: 1000 - 300 - 5 = 695.
    EXPECT_EQ(SkinToolPlacement::quickInputOrigin(skin, window, 1710, false), QPointF(695, 697));
}

// ---- on the skin view ---------------------------------------------------------------------

TEST(SkinPointer, HotSpotsCountAsControlsOnlyWithHardwareKeys)
{
    ControllerFixture f(phoneConnection(1, true));
    SkinContentView* skin = f.controller->skinContentView();
    const QPointF home = platform::View::frameOf(skin->homeButton()).center();
    EXPECT_TRUE(skin->pointInBottomButtons(home));
    skin->setHasHardwareKeys(false);
    EXPECT_FALSE(skin->pointInBottomButtons(home));
    EXPECT_TRUE(skin->pointInBottomButtons(platform::View::frameOf(skin->toolBarButton()).center()));
    // The close button's frame is relative to the side menu container, so the container's origin
    // is added to get a point in the skin view.
    EXPECT_TRUE(skin->pointInBottomButtons(platform::View::frameOf(skin->closeButton())
                                               .translated(platform::View::frameOf(skin->sideMenuContainer()).topLeft())
                                               .center()));
}

TEST(SkinPointer, DraggingTheSkinMovesTheWindowAndAHandleSquaresIt)
{
    ControllerFixture f;
    f.controller->setState(2);
    SkinContentView* skin = f.controller->skinContentView();
    const QRectF start = f.controller->windowFrame();
    // On the bezel below the screen, away from the handles and keys.
    const QRectF lcd = skin->mouseCapturingView()->frame();
    QPointF bezel(lcd.x() + lcd.width() * 0.3, lcd.y() / 3);
    // A press on a handle would start a resize, so the point is moved off it to test a plain move.
    if (skin->resizeAreaWithPoint(bezel) != SkinResize::None)
        bezel.setX(lcd.center().x() + 40);
    // The first point is the pointer on the screen, of which only the later difference counts; the
    // second is in the skin view and decides between moving and resizing.
    skin->beginSkinDrag(QPointF(500, 500), bezel);
    skin->continueSkinDrag(QPointF(530, 480));
    EXPECT_EQ(f.controller->windowFrame().topLeft(), start.topLeft() + QPointF(30, -20));
    skin->continueSkinDrag(QPointF(510, 500)); // from the start, not the last step
    EXPECT_EQ(f.controller->windowFrame().topLeft(), start.topLeft() + QPointF(10, 0));
    skin->endSkinDrag();
    EXPECT_FALSE(skin->isSkinDragging());

    // Handles are asked for after the move has ended; an empty rectangle would have no usable
    // centre to press.
    const QRectF leftTop = SkinResize::areaRect(SkinResize::LeftTop, skin->handleInput());
    ASSERT_FALSE(leftTop.isEmpty());
    skin->beginSkinDrag(QPointF(500, 500), leftTop.center());
    // The press alone squares the window, so this frame, not the one before the press, is the base
    // for the growth checked next.
    const QRectF square = f.controller->windowFrame();
    EXPECT_EQ(square.width(), square.height());
    skin->continueSkinDrag(QPointF(500, 520));
    EXPECT_EQ(f.controller->windowFrame().height(), square.height() + 20);
    skin->endSkinDrag();
    // Read after endSkinDrag(), once the resize is complete.
    EXPECT_GT(platform::UserDefaults::standardUserDefaults().doubleForKey(QStringLiteral("StoredRatioOfPSS")), 0);
}

} // namespace
