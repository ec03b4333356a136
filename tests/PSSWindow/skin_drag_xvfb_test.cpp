// The skin window on a private X server: dragging the phone's bezel moves the
// window, dragging a corner handle squares it and then resizes it.
#include "PSSWindowFixture.h"

#include "PSSWindow/KeyboardCapturingWindow.h"
#include "PSSWindow/SkinResize.h"

#include "QtTestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace psswindowtest;
using vqtest::spinUntil;

namespace {

// Runs through the shell with its output dropped, so the exit status is the only result and a
// missing xdotool simply yields false. The arguments go in unquoted; callers pass fixed words and
// numbers.
bool xdotool(const std::string& arguments)
{
    const std::string command = "xdotool " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// The fixture must stay the first member: members are initialised in declaration order, and both
// pointers are read from its controller.
struct SkinOnX {
    ControllerFixture fixture;
    SkinContentView* skin;
    KeyboardCapturingWindow* window;
    SkinOnX() : skin(fixture.controller->skinContentView()), window(fixture.controller->window())
    {
        fixture.controller->setState(2);
        window->setGeometry(200, 150, window->width(), window->height());
        window->show();
        window->activateWindow();
        // The wait result is dropped because gtest's ASSERT macros cannot be used in a
        // constructor. Each test therefore asserts isActiveWindow() itself before sending input.
        spinUntil([this] { return window->isActiveWindow(); }, 10000);
    }
    // A y-up point of the skin view as a global X position.
    QPoint global(const QPointF& yUp) const
    {
        // Qt counts y downwards, so the point is flipped first: in a view 800 high, y-up 100
        // becomes 700.
        return skin->mapToGlobal(QPointF(yUp.x(), skin->height() - yUp.y())).toPoint();
    }
    bool drag(const QPoint& from, const QPoint& to)
    {
        // The chain stops at the first command that fails. The stop halfway gives the window a
        // move with the button held before the final one: a drag by (40, 30) passes through (20,
        // 15).
        return xdotool("mousemove " + std::to_string(from.x()) + " " + std::to_string(from.y())) &&
               xdotool("mousedown 1") &&
               xdotool("mousemove " + std::to_string(from.x() + (to.x() - from.x()) / 2) + " " +
                       std::to_string(from.y() + (to.y() - from.y()) / 2)) &&
               xdotool("mousemove " + std::to_string(to.x()) + " " + std::to_string(to.y())) &&
               xdotool("mouseup 1");
    }
};

TEST(SkinDragOnX, BezelDragMovesTheWindow)
{
    SkinOnX x;
    ASSERT_TRUE(x.window->isActiveWindow());
    const QRectF lcd = x.skin->mouseCapturingView()->frame();
    // In y-up coordinates lcd.y() is the height of the bezel below the screen, so a third of it
    // lands on the bezel.
    QPointF bezel(lcd.x() + lcd.width() * 0.3, lcd.y() / 3);
    const QRect before = x.window->geometry();
    const QPoint from = x.global(bezel);
    ASSERT_TRUE(x.drag(from, from + QPoint(40, 30)));
    // X events and window moves arrive asynchronously, so the position is polled instead of read
    // once after the drag.
    ASSERT_TRUE(spinUntil([&] { return x.window->geometry().topLeft() == before.topLeft() + QPoint(40, 30); }, 10000))
        << "window at " << x.window->geometry().x() << "," << x.window->geometry().y();
    EXPECT_FALSE(x.skin->isSkinDragging());
}

TEST(SkinDragOnX, CornerDragSquaresThenResizes)
{
    SkinOnX x;
    ASSERT_TRUE(x.window->isActiveWindow());
    const QRectF handle = SkinResize::areaRect(SkinResize::LeftTop, x.skin->handleInput());
    ASSERT_FALSE(handle.isEmpty());
    const int heightBefore = x.window->height();
    const QPoint from = x.global(handle.center());
    ASSERT_TRUE(xdotool("mousemove " + std::to_string(from.x()) + " " + std::to_string(from.y())));
    ASSERT_TRUE(xdotool("mousedown 1"));
    // Wait until the press has been handled; the squaring checked next happens on the press, not
    // on a move.
    ASSERT_TRUE(spinUntil([&] { return x.skin->isSkinDragging(); }, 10000));
    EXPECT_EQ(x.window->width(), x.window->height()); // square before any movement
    // Global y runs downwards, so minus 40 pulls the top handle up and makes the window taller.
    ASSERT_TRUE(xdotool("mousemove " + std::to_string(from.x()) + " " + std::to_string(from.y() - 40)));
    ASSERT_TRUE(spinUntil([&] { return x.window->height() >= heightBefore + 40; }, 10000))
        << "height " << x.window->height();
    ASSERT_TRUE(xdotool("mouseup 1"));
    ASSERT_TRUE(spinUntil([&] { return !x.skin->isSkinDragging(); }, 10000));
}

} // namespace
