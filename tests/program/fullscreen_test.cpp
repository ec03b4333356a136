// Full-screen mirroring in the built program: a phone that mirrors, the
// skin's maximise button, the phone's picture over the whole screen with the
// tool column at its right, and the touches the phone receives while the
// column hides and comes back.
#include "ProgramFixture.h"

#include <algorithm>

namespace {

// The skin's maximise button, from the mirroring window's top-left corner.
constexpr QPoint kMaximize(275, 25);
// The middles of the column's return and hide buttons, from the screen's
// top-right and bottom-right corners.
constexpr QPoint kReturnFromTopRight(-36, 36);
constexpr QPoint kHideFromBottomRight(-36, -38);

// The column's blue icons inside a button's square around a middle.
int bluePixels(const QImage& screen, QPoint middle)
{
    int blue = 0;
    const QRect square = QRect(middle - QPoint(23, 23), QSize(47, 47)).intersected(screen.rect());
    for (int y = square.top(); y <= square.bottom(); ++y) {
        for (int x = square.left(); x <= square.right(); ++x) {
            const QColor c = screen.pixelColor(x, y);
            blue += c.blue() > 170 && c.red() < 120 ? 1 : 0;
        }
    }
    return blue;
}

int touches(const Phone& phone) { return int(phone.output().count("phonesim: touch")); }

class FullScreenTest : public ProgramTest {
protected:
    QPoint fromRight(QPoint offset, bool bottom) const
    {
        const QImage screen = m_desktop.screenshot();
        return QPoint(screen.width(), bottom ? screen.height() : 0) + offset;
    }
    bool columnShown() const { return bluePixels(m_desktop.screenshot(), fromRight(kReturnFromTopRight, false)) > 40; }
    bool fullScreenShown() const
    {
        const QSize screen = m_desktop.screenshot().size();
        for (const Window& window : m_program->windows()) {
            if (window.geometry.size() == screen)
                return true;
        }
        return false;
    }
    // The phone's colour bars fill the middle of the screen.
    bool pictureShown() const
    {
        const QImage screen = m_desktop.screenshot();
        const QRect middle(screen.width() / 4, screen.height() / 8, screen.width() / 2, screen.height() / 2);
        return countColour(screen, middle, qRgb(0, 191, 0), 28) > 2000 && countColour(screen, middle, qRgb(191, 0, 0), 28) > 2000;
    }

    bool phonePictureInSkin() const
    {
        QRect geometry;
        return m_program->currentGeometry(m_mirror.id, &geometry)
            && countColour(m_desktop.screenshot(), geometry, qRgb(0, 191, 0), 28) > 1000;
    }

    // The skin's maximise button, once the connected skin shows its controls.
    void enterFullScreen()
    {
        QRect geometry;
        ASSERT_TRUE(m_program->currentGeometry(m_mirror.id, &geometry));
        const QPoint maximize = geometry.topLeft() + kMaximize;
        ASSERT_TRUE(waitFor([&] { return bluePixels(m_desktop.screenshot(), maximize) > 10; }, kShowMs))
            << "the skin shows no maximise button";
        m_desktop.click(maximize);
        ASSERT_TRUE(waitFor([&] { return fullScreenShown() && columnShown(); }, kShowMs))
            << "no full-screen window with its column";
    }

    Window m_mirror;
};

// The hide button hides the column; the next click on the picture only
// brings it back, and the phone gets no touch of it; then a click is a
// whole touch. A call that rings with the column hidden leaves full screen,
// and full screen entered again shows its column.
TEST_F(FullScreenTest, TheClickThatBringsTheColumnBackTouchesNothing)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    QRectF picture;
    Phone& phone = mirroringPhone(&m_mirror, &picture);
    ASSERT_FALSE(HasFailure());

    ASSERT_NO_FATAL_FAILURE(enterFullScreen());
    EXPECT_TRUE(waitFor([&] { return pictureShown(); }, kShowMs)) << "full screen shows no picture of the phone";

    const QPoint middle = m_desktop.screenshot().rect().center();
    m_desktop.click(fromRight(kHideFromBottomRight, true));
    ASSERT_TRUE(waitFor([&] { return !columnShown(); }, kShowMs)) << "the hide button did not hide the column";
    const int before = touches(phone);
    m_desktop.click(middle);
    ASSERT_TRUE(waitFor([&] { return columnShown(); }, kShowMs)) << "the click did not bring the column back";
    waitFor([] { return false; }, 1000);
    EXPECT_EQ(touches(phone), before) << "the phone was touched by the click that brought the column back";
    m_desktop.click(middle);
    EXPECT_TRUE(waitFor([&] { return touches(phone) == before + 2; }, kShowMs)) << "a click on the picture is no touch";

    // Left by a call with the column hidden, entered again: the column shows.
    m_desktop.click(fromRight(kHideFromBottomRight, true));
    ASSERT_TRUE(waitFor([&] { return !columnShown(); }, kShowMs));
    phone.command(QStringLiteral("call +15551234567 Ada Lovelace"));
    ASSERT_TRUE(waitFor([&] { return !fullScreenShown(); }, kShowMs)) << "the ringing call did not leave full screen";
    phone.command(QStringLiteral("hangup"));
    ASSERT_TRUE(phone.waitForOutput("phonesim: call ended on the phone", kShowMs));
    // The call paused the phone's mirroring: it starts again.
    ASSERT_TRUE(waitFor([&] { return phone.output().count("phonesim: mirroring input connected") == 2; }, kConnectMs));
    ASSERT_NO_FATAL_FAILURE(enterFullScreen());
    // The column may still be drawing its buttons when the window shows.
    EXPECT_TRUE(waitFor([&] { return bluePixels(m_desktop.screenshot(), fromRight(kHideFromBottomRight, true)) > 20; },
                        kShowMs))
        << "no hide button";

    // Back to the skin: the whole screen holds the main and mirroring windows alone.
    m_desktop.click(fromRight(kReturnFromTopRight, false));
    ASSERT_TRUE(waitFor([&] { return !fullScreenShown(); }, kShowMs)) << "the return button did not leave full screen";
    expectScreen({mainWindow(), mirroringWindow()});
    EXPECT_TRUE(waitFor([&] { return phonePictureInSkin(); }, kShowMs)) << "the skin shows no picture again";
    quit();
}

} // namespace
