// The mirroring window on a private X server: keys typed with xdotool reach
// the phone's key notifications unless a registered shortcut claims them; a
// right click inside the mirrored screen goes to the input view, outside it
// opens the skin's menu.
#include "PSSWindowFixture.h"

#include "PSSWindow/KeyboardCapturingWindow.h"
#include "PSSWindow/SkinImageView.h"
#include "platform/KeyEvent.h"
#include "ui/mainwindow/MainWindowServices.h"

#include "QtTestUtil.h"

#include <gtest/gtest.h>

#include <QMenu>

#include <cstdlib>

using namespace psswindowtest;
using vqtest::spinUntil;

namespace {

// Blocks until the tool has finished, and a failing or absent xdotool gives false, so the test
// stops at once instead of waiting out a timeout. The window handles the input later, when its
// event loop runs, so a spinUntil follows.
bool xdotool(const std::string& arguments)
{
    const std::string command = "xdotool " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Claims the "a" key as a shortcut.
struct ClaimA : VQShortcutRecorder {
    bool isModeSwitchShortcut(const platform::KeyEvent& event) const override { return event.qtKey == Qt::Key_A; }
};

struct WindowOnX {
    // Filled in by the view factory while the fixture is being built, and not owned here. The
    // factory captures this, so the object must stay where it was created.
    RecordingInputView* input = nullptr;
    std::unique_ptr<ControllerFixture> fixture;
    ClaimA recorder;

    WindowOnX()
    {
        PSSWindowViews views = plainViews();
        // The factory has to be replaced before the fixture is made, because the controller takes
        // its views from there.
        views.inputView = [this](QWidget* parent) { return input = new RecordingInputView(parent); };
        fixture = std::make_unique<ControllerFixture>(phoneConnection(), views);
        fixture->services.recorder = &recorder;
        fixture->controller->setState(2);
        KeyboardCapturingWindow* w = fixture->controller->window();
        w->setGeometry(100, 100, w->width(), w->height());
        w->show();
        w->activateWindow();
        // Typed keys go to the active window, and activation comes from the X server some time
        // later. ASSERT macros can't be used in a constructor, so the key test checks the outcome
        // itself.
        spinUntil([w] { return w->isActiveWindow(); }, 10000);
    }

    QPoint globalCentreOf(QWidget* widget) const { return widget->mapToGlobal(widget->rect().center()); }
};

TEST(KeyboardCapturingWindowOnX, PlainKeysGoToThePhoneShortcutsDoNot)
{
    WindowOnX x;
    ASSERT_TRUE(x.fixture->controller->window()->isActiveWindow());
    NotificationLog log({QStringLiteral("PSS_SEND_KEY_DOWN"), QStringLiteral("PSS_SEND_KEY_UP")});
    // Held modifiers are lifted for the stroke, so that it arrives as a plain b.
    ASSERT_TRUE(xdotool("key --clearmodifiers b"));
    ASSERT_TRUE(spinUntil([&] { return log.names.size() >= 2; }, 10000));
    EXPECT_EQ(log.names, (QStringList{QStringLiteral("PSS_SEND_KEY_DOWN"), QStringLiteral("PSS_SEND_KEY_UP")}));
    const auto key = platform::KeyEvent::fromVariant(log.infos[0].value(QStringLiteral("KeyDownScanCode")));
    ASSERT_TRUE(key);
    EXPECT_EQ(key->qtKey, Qt::Key_B);
    EXPECT_TRUE(log.infos[1].contains(QStringLiteral("KeyUpScanCode")));

    log.clear();
    ASSERT_TRUE(xdotool("key --clearmodifiers a"));
    // A following plain key shows the shortcut's events have been handled.
    ASSERT_TRUE(xdotool("key --clearmodifiers c"));
    // Keys arrive in the order typed. Had a got through, its two notifications would come before
    // those of c, and the first key down would be A.
    ASSERT_TRUE(spinUntil([&] { return log.names.size() >= 2; }, 10000));
    // Leaves time for surplus notifications to arrive before the exact count is checked.
    vqtest::spinFor(100);
    ASSERT_EQ(log.names.size(), 2);
    EXPECT_EQ(platform::KeyEvent::fromVariant(log.infos[0].value(QStringLiteral("KeyDownScanCode")))->qtKey,
              Qt::Key_C);
}

TEST(KeyboardCapturingWindowOnX, RightClickInsideTheScreenReachesTheInputView)
{
    WindowOnX x;
    SkinContentView* skin = x.fixture->controller->skinContentView();
    const QPoint inside = x.globalCentreOf(x.input);
    ASSERT_TRUE(xdotool("mousemove " + std::to_string(inside.x()) + " " + std::to_string(inside.y()) + " click 3"));
    ASSERT_TRUE(spinUntil([&] { return x.input->events.size() >= 2; }, 10000));
    EXPECT_EQ(x.input->events, (QStringList{QStringLiteral("rightMouseDown"), QStringLiteral("rightMouseUp")}));
    // A menu that should stay closed gives nothing to wait for, so the test allows it some time to
    // appear.
    vqtest::spinFor(100);
    EXPECT_FALSE(skin->skinMenu()->isVisible());

    // On the skin's bezel, left of the screen: the skin's menu.
    const QRect screen(x.input->mapToGlobal(QPoint(0, 0)), x.input->size());
    // Six pixels left of the mirrored screen at half its height, in global coordinates as xdotool
    // needs them.
    const QPoint bezel(screen.left() - 6, screen.center().y());
    ASSERT_TRUE(xdotool("mousemove " + std::to_string(bezel.x()) + " " + std::to_string(bezel.y()) + " click 3"));
    ASSERT_TRUE(spinUntil([&] { return skin->skinMenu()->isVisible(); }, 10000));
    // Still the two events of the first click: the one on the bezel did not reach the input view.
    EXPECT_EQ(x.input->events.size(), 2);
    skin->skinMenu()->close();
}

TEST(KeyboardCapturingWindowOnX, LeftReleaseEndsAFileDragInTheInputView)
{
    WindowOnX x;
    // Set before the click, so that the release finds a file drag under way.
    x.fixture->services.draggingFile = true;
    const QPoint inside = x.globalCentreOf(x.input);
    ASSERT_TRUE(xdotool("mousemove " + std::to_string(inside.x()) + " " + std::to_string(inside.y()) + " click 1"));
    // Looks for the release among the recorded events and leaves open what else the click
    // delivers.
    ASSERT_TRUE(spinUntil([&] { return x.input->events.contains(QStringLiteral("mouseUp")); }, 10000));
}

} // namespace
