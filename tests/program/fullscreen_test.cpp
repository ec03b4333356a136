// Full-screen mirroring in the built program: a phone that mirrors, the
// skin's maximise button, the phone's picture over the whole screen with the
// tool column at its right, and the touches the phone receives while the
// column hides and comes back.
#include "ProgramHarness.h"
#include "QtTestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace programtest;

namespace {

constexpr int kLaunchMs = 60000;
constexpr int kConnectMs = 60000;
constexpr int kShowMs = 30000;
constexpr quint16 kPhonePort = 15000;

// The first mirroring's permission hint and its OK button.
constexpr QSize kHintSize(340, 160);
constexpr QPoint kHintOK(170, 134);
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

class FullScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(vqtest::tcpPortListening(15001)) << "something else listens on the QR call-back port 15001";
        ASSERT_FALSE(vqtest::tcpPortListening(kPhonePort)) << "something else listens on the phone's port 15000";
        QString error;
        ASSERT_TRUE(m_desktop.start(&error)) << "no X server: " << error.toStdString();
        m_program = std::make_unique<Program>(m_desktop);
    }

    void TearDown() override
    {
        if (HasFailure() && m_program) {
            const QString folder = QStringLiteral(PROGRAM_TEST_ARTIFACTS);
            QDir().mkpath(folder);
            const QString name = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
            m_desktop.screenshot().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
            std::fprintf(stderr, "--- the program's log, its end:\n%s\n", m_program->log().right(6000).constData());
            if (m_phone)
                std::fprintf(stderr, "--- the phone's output:\n%s\n", m_phone->output().right(4000).constData());
        }
        m_phone.reset();
        m_program.reset();
    }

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

    Desktop m_desktop;
    std::unique_ptr<Program> m_program;
    std::unique_ptr<Phone> m_phone;
    Window m_main;
    Window m_mirror;
};

// The hide button hides the column; the next click on the picture only
// brings it back, and the phone gets no touch of it; then a click is a
// whole touch. A call that rings with the column hidden leaves full screen,
// and full screen entered again shows its column.
TEST_F(FullScreenTest, TheClickThatBringsTheColumnBackTouchesNothing)
{
    m_program->start();
    ASSERT_TRUE(m_program->waitForStartScreen(&m_main, kLaunchMs)) << "no start screen";
    m_phone = std::make_unique<Phone>(m_program->home(), callBackArguments({QStringLiteral("--resolution"),
                                                                            QStringLiteral("720x1560")}));
    Phone& phone = *m_phone;
    ASSERT_TRUE(phone.waitForOutput("phonesim: mirroring stream 720x1560 started", kConnectMs));
    ASSERT_TRUE(m_program->waitForNewWindow({}, &m_mirror, kShowMs, [&](const Window& w) {
        return w.id != m_main.id && w.geometry.height() > 400;
    })) << "no mirroring window";
    Window hint;
    if (m_program->waitForNewWindow({}, &hint, 8000, [](const Window& w) { return w.geometry.size() == kHintSize; })) {
        m_desktop.click(hint.geometry.topLeft() + kHintOK);
        ASSERT_TRUE(waitFor([&] {
            for (const Window& window : m_program->windows()) {
                if (window.id == hint.id)
                    return false;
            }
            return true;
        }, kShowMs)) << "the permission hint did not close";
    }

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
    EXPECT_GT(bluePixels(m_desktop.screenshot(), fromRight(kHideFromBottomRight, true)), 20) << "no hide button";

    // Back to the skin: the whole screen holds the main and mirroring windows alone.
    m_desktop.click(fromRight(kReturnFromTopRight, false));
    ASSERT_TRUE(waitFor([&] { return !fullScreenShown(); }, kShowMs)) << "the return button did not leave full screen";
    QList<ScreenWindow> windows;
    QElapsedTimer held;
    EXPECT_TRUE(waitFor([&] {
        windows = m_desktop.screenWindows();
        const bool alone = windows.size() == 2 && std::all_of(windows.begin(), windows.end(), [&](const ScreenWindow& w) {
                               return w.window.id == m_main.id || w.window.id == m_mirror.id;
                           });
        if (!alone)
            held.invalidate();
        else if (!held.isValid())
            held.start();
        return alone && held.elapsed() >= 3000;
    }, kShowMs)) << "the screen does not hold the main and mirroring windows alone for 3 s:\n"
                 << describe(windows).toStdString();
    EXPECT_TRUE(waitFor([&] { return phonePictureInSkin(); }, kShowMs)) << "the skin shows no picture again";
    EXPECT_EQ(m_program->terminate(), 0) << "the program did not end with 0 on SIGTERM";
}

} // namespace
