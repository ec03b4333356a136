// The input mapping's arithmetic: the synthesized pinch, the unlock swipe and the click.
#include "PSSSession/PSSInputMapping.h"

#include <gtest/gtest.h>

using namespace PSSInputMapping;

namespace {

std::vector<ZoomStep> moves(QPointF p1, QPointF p2, double step, int count)
{
    std::vector<ZoomStep> steps;
    for (int i = 0; i < count; ++i) {
        p1 += QPointF(step, step);
        p2 -= QPointF(step, step);
        steps.push_back({ZoomStep::DoubleMove, p1, p2});
    }
    return steps;
}

std::vector<ZoomStep> gesture(QPointF p1, QPointF p2, double step, int count, int wheelType)
{
    std::vector<ZoomStep> steps{{ZoomStep::SingleDown, p1, {}}, {ZoomStep::DoubleDown, p1, p2},
                                {ZoomStep::DoubleMove, p1, p2}};
    const std::vector<ZoomStep> between = moves(p1, p2, step, count);
    steps.insert(steps.end(), between.begin(), between.end());
    const ZoomStep last = steps.back();
    steps.push_back({ZoomStep::DoubleUp, last.p1, last.p2});
    steps.push_back({ZoomStep::SingleUp, last.p1, {}});
    steps.push_back({ZoomStep::Wheel, last.p1, {}, wheelType});
    return steps;
}

TEST(InputMapping, SpreadWithDeltaThreeMovesBothPointsOutTwentyFivePixels)
{
    const auto steps = zoomGesture(0.5, 0.5, 3, QSizeF(1080, 1920), false, true);
    EXPECT_EQ(steps, gesture({590, 1010}, {490, 910}, 5, 5, 7));
    EXPECT_EQ(steps[steps.size() - 3].p1, QPointF(615, 1035));
}

TEST(InputMapping, PinchWithDeltaZeroStartsAtSeventyFiveAndMovesIn)
{
    const auto steps = zoomGesture(0.5, 0.5, 0, QSizeF(1080, 1920), false, true);
    EXPECT_EQ(steps, gesture({615, 1035}, {465, 885}, -5, 5, 8));
}

TEST(InputMapping, OffsetAndCountFollowTheDelta)
{
    const struct {
        int deltaY;
        double offset;
        int moves;
    } cases[] = {{-4, 75, 5}, {-5, 100, 10}, {-9, 100, 10}, {4, 50, 5}, {5, 50, 10}, {12, 50, 15}};
    for (const auto& c : cases) {
        const auto steps = zoomGesture(0.5, 0.5, c.deltaY, QSizeF(1080, 1920), false, false);
        EXPECT_EQ(steps[0].p1, QPointF(540 + c.offset, 960 + c.offset)) << c.deltaY;
        EXPECT_EQ(int(steps.size()), 3 + c.moves + 2) << c.deltaY;
    }
}

TEST(InputMapping, RotatedWindowSwapsTheCentre)
{
    const auto steps = zoomGesture(0.25, 0.5, 3, QSizeF(1080, 1920), true, false);
    EXPECT_EQ(steps[0].p1, QPointF(0.25 * 1920 + 50, 0.5 * 1080 + 50));
}

TEST(InputMapping, PinchAtACornerIsClampedToTheScreen)
{
    const auto steps = zoomGesture(1.0, 1.0, 3, QSizeF(1080, 1920), false, false);
    EXPECT_EQ(steps[1].p1, QPointF(1079, 1919));
    EXPECT_EQ(steps[1].p2, QPointF(1030, 1870));
    EXPECT_EQ(steps[3].p1, QPointF(1079, 1919)) << "clamped again after each step";
}

TEST(InputMapping, PinchStopsWhereAPointMeetsTheCentre)
{
    // Centre (10, 10): the second point starts clamped at 0 and meets the centre on the second step.
    const auto steps = zoomGesture(0.01, 0.01, 0, QSizeF(1000, 1000), false, true);
    ASSERT_EQ(steps.size(), 3u + 1 + 3);
    EXPECT_EQ(steps[3].p2, QPointF(5, 5));
    EXPECT_EQ(steps[4].kind, ZoomStep::DoubleUp);
    EXPECT_EQ(steps[4].p1, QPointF(75, 75));
    EXPECT_EQ(steps[4].p2, QPointF(10, 10));
    EXPECT_EQ(steps[6].wheelType, 8);
}

TEST(InputMapping, UnlockSwipeOverUIBC)
{
    const auto steps = unlockSwipe(QSizeF(1080, 1920), 1);
    ASSERT_EQ(steps.size(), 13u);
    EXPECT_EQ(steps[0], (GestureStep{GestureStep::Down, {10, 1536}, 0}));
    EXPECT_EQ(steps[1], (GestureStep{GestureStep::Move, {10, 1536}, 0}));
    EXPECT_EQ(steps[2], (GestureStep{GestureStep::Move, {116, 1536}, 2}));
    EXPECT_EQ(steps[11], (GestureStep{GestureStep::Move, {1070, 1536}, 1}));
    EXPECT_EQ(steps[12], (GestureStep{GestureStep::Up, {1070, 1536}, 0}));
}

TEST(InputMapping, UnlockSwipeOverEventShare)
{
    const auto steps = unlockSwipe(QSizeF(1080, 1920), 2);
    ASSERT_EQ(steps.size(), 11u);
    EXPECT_EQ(steps[0], (GestureStep{GestureStep::Down, {10, 1536}, 0}));
    EXPECT_EQ(steps[1], (GestureStep{GestureStep::Move, {116, 1536}, 1}));
    EXPECT_EQ(steps[9], (GestureStep{GestureStep::Move, {964, 1536}, 1}));
    EXPECT_EQ(steps[10], (GestureStep{GestureStep::Up, {964, 1536}, 1}));
    EXPECT_TRUE(unlockSwipe(QSizeF(1080, 1920), 3).empty());
}

TEST(InputMapping, ClickAtTheDropPoint)
{
    const auto steps = clickGesture(0.5, 0.25, QSizeF(1080, 1920));
    const std::vector<GestureStep> expected{
        {GestureStep::Down, {540, 480}, 0}, {GestureStep::Move, {560, 480}, 1}, {GestureStep::Move, {565, 480}, 1},
        {GestureStep::Move, {570, 480}, 1}, {GestureStep::Move, {575, 480}, 1}, {GestureStep::Up, {575, 480}, 1},
    };
    EXPECT_EQ(steps, expected);
}

TEST(InputMapping, PointerScalingTruncatesAndEdgesAreExact)
{
    EXPECT_EQ(scaled(0.5, 0.5, 1920, 1080), QPoint(960, 540));
    EXPECT_EQ(scaled(0.9999, 0.3333, 1080, 1920), QPoint(1079, 639));
    EXPECT_EQ(clampRatio(-0.2), 0.0);
    EXPECT_EQ(clampRatio(1.7), 1.0);
    EXPECT_TRUE(isOnEdge(0.0, 0.5));
    EXPECT_TRUE(isOnEdge(0.3, 1.0));
    EXPECT_FALSE(isOnEdge(0.0001, 0.9999));
}

} // namespace
