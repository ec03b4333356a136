// The frame record, screen matching and the rectangle rules of the main window.
#include "ui/mainwindow/MainWindowPlacement.h"

#include <gtest/gtest.h>

using namespace placement;

// Checks the placement functions as plain arithmetic on rectangles, with no window involved. The
// rectangles have y growing upwards, so y is a bottom edge and y + height a top edge. A frame is
// written as a record, parsed again and matched to a screen, and the remaining functions correct
// or resize a rectangle against a visible area.
TEST(MainWindowPlacement, FrameRecordIsEightIntegersWithoutTheTopStrip)
{
    const ScreenRecord screen{QRectF(0, 0, 1440, 900), QRectF(0, 60, 1440, 815)};  // 25 top, 60 bottom
    // The visible area ends at 60 + 815 = 875 and the screen at 900, which leaves 25 at the top.
    EXPECT_EQ(topInset(screen), 25);
    // The window is rounded to whole numbers, 100.4 to 100 and 200.6 to 201. The screen is written
    // as 900 - 25 = 875 high; the 60 at the bottom is not taken off.
    EXPECT_EQ(frameRecord(QRectF(100.4, 200.6, 344, 451), screen), "100 201 344 451 0 0 1440 875");

    const auto saved = parseFrameRecord("100 201 344 451 0 0 1440 875");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->window, QRectF(100, 201, 344, 451));
    // The result is an index into the list given. The screen matches at 1 although its full height
    // is 900, because the comparison leaves out the top strip as the record does.
    EXPECT_EQ(matchingScreen(*saved, {ScreenRecord{QRectF(0, 0, 800, 600), QRectF(0, 0, 800, 600)}, screen}), 1);
}

TEST(MainWindowPlacement, MalformedRecordsAreNone)
{
    // The fourth record holds eight numbers and is still refused for its double space, so fields
    // are split at single spaces. Seven fields are too few.
    for (const char* record : {"", "1 2 3 4 5 6 7", "1 2 3 4 5 6 7 x", "1  2 3 4 5 6 7 8", "a b c d e f g h"})
        EXPECT_FALSE(parseFrameRecord(QString::fromLatin1(record))) << record;
    // A ninth field does no harm: eight is a minimum, and what follows is ignored.
    EXPECT_TRUE(parseFrameRecord("1 2 3 4 5 6 7 8 9"));
}

TEST(MainWindowPlacement, AnUnpluggedScreenMatchesNothing)
{
    const auto saved = parseFrameRecord("2000 100 344 451 1440 0 1920 1055");
    ASSERT_TRUE(saved);
    // The record's screen starts at x = 1440, and the only one present starts at 0. The caller
    // gets -1, which must not be used as an index.
    EXPECT_EQ(matchingScreen(*saved, {ScreenRecord{QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875)}}), -1);
}

TEST(MainWindowPlacement, KeepInsideCorrectsTopAndRightLast)
{
    // For a window too big to fit, the order of corrections decides which edge wins. The third
    // case fits and is just moved: 1440 - 344 = 1096 and 875 - 451 = 424. At width 1600 the right
    // edge wins, giving x = 1440 - 1600 = -160, and at height 1000 the top edge wins, giving y =
    // 875 - 1000 = -125.
    const QRectF visible(0, 0, 1440, 875);
    struct Case {
        QRectF in, out;
    } cases[] = {
        {QRectF(100, 100, 344, 451), QRectF(100, 100, 344, 451)},
        {QRectF(-50, -20, 344, 451), QRectF(0, 0, 344, 451)},
        {QRectF(1300, 700, 344, 451), QRectF(1096, 424, 344, 451)},
        // Wider than the screen: flush with its right edge, the left part off the screen.
        {QRectF(10, 10, 1600, 300), QRectF(-160, 10, 1600, 300)},
        // Taller: flush with the top edge.
        {QRectF(10, 10, 300, 1000), QRectF(10, -125, 300, 1000)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keepInside(c.in, visible), c.out) << c.in.x() << "," << c.in.y();
}

TEST(MainWindowPlacement, ResizingKeepsTheTopLeftCorner)
{
    EXPECT_EQ(flipFrame(QRectF(100, 500, 400, 200), QRectF(0, 0, 400, 300)), QRectF(100, 400, 400, 300));
    // Too tall for the area, so the height is cut to 835 and the window starts at its bottom, y =
    // 40; x is left alone. The next rectangle ends at 700, below the top at 875, and comes back
    // unchanged.
    EXPECT_EQ(showAll(QRectF(5, 300, 344, 1000), QRectF(0, 40, 1440, 835)), QRectF(5, 40, 344, 835));
    EXPECT_EQ(showAll(QRectF(5, 300, 344, 400), QRectF(0, 40, 1440, 835)), QRectF(5, 300, 344, 400));
    EXPECT_EQ(bottomRightOf(QRectF(5, 5, 344, 451), QRectF(0, 40, 1440, 835)), QRectF(1096, 40, 344, 451));
    // The corner must match exactly: one unit higher, as in the next line, no longer counts.
    EXPECT_TRUE(isAtBottomRight(QRectF(1096, 40, 344, 451), QRectF(0, 40, 1440, 835)));
    EXPECT_FALSE(isAtBottomRight(QRectF(1096, 41, 344, 451), QRectF(0, 40, 1440, 835)));
}

