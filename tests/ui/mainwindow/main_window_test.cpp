// The main window: modal children, the attached menu window and frames.
#include "MainWindowTestUtil.h"

#include "QtTestUtil.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>

namespace {

// Counts the closes it receives.
class CountingWindow : public VeloquinMainWindow {
public:
    // Counts close events as delivered, so a child closed twice, once by its parent and once by
    // itself, would show as 2.
    int closes = 0;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        ++closes;
        // The base class does the real work of closing modal children and leaving the parent, so
        // the override has to pass the event on after counting.
        VeloquinMainWindow::closeEvent(event);
    }
};

}  // namespace

TEST(VeloquinMainWindow, ClosingTheParentClosesEachModalChildOnceThenItself)
{
    // The parent and both children are counting windows, so one close() on the parent shows how
    // many close events reached each of the three.
    CountingWindow parent;
    auto* first = new CountingWindow;
    auto* second = new CountingWindow;
    parent.show();
    parent.addModalChildWindow(first);
    parent.addModalChildWindow(second);
    EXPECT_TRUE(parent.isDisable());
    // The children are kept in the order they were added, which the list comparison depends on.
    EXPECT_EQ(parent.modalWindows(), (QList<QWidget*>{first, second}));

    parent.close();
    EXPECT_EQ(first->closes, 1);
    EXPECT_EQ(second->closes, 1);
    EXPECT_EQ(parent.closes, 1);
    // The parent is disabled as long as it holds a modal child, so being enabled again means both
    // have left its list.
    EXPECT_FALSE(parent.isDisable());
}

TEST(VeloquinMainWindow, AClosingChildFreesItsParent)
{
    VeloquinMainWindow parent;
    auto* child = new VeloquinMainWindow;
    parent.addModalChildWindow(child);
    // The child closes itself and nobody calls removeChildModalWindow(); the parent has to learn
    // of the close from the child.
    child->close();
    EXPECT_FALSE(parent.isDisable());

    // A child destroyed without being removed no longer freezes the window.
    auto* plain = new QWidget;
    // A plain QWidget knows nothing of modal parents and is deleted without a close, so here only
    // its destruction can tell the parent to drop it. A pointer left in the list would keep the
    // window disabled for good.
    parent.addModalChildWindow(plain);
    delete plain;
    EXPECT_FALSE(parent.isDisable());
}

TEST(VeloquinMainWindow, AModalChildKeepsKeysAndClicksFromTheParent)
{
    VeloquinMainWindow parent;
    int keys = 0;
    // Counts key events rather than keystrokes, so one keyClick() adds two, for the press and the
    // release.
    parent.setKeyHandler([&](QKeyEvent*, bool) { ++keys; });
    auto* button = new QLabel(QStringLiteral("x"), &parent);
    button->resize(50, 20);
    parent.resize(200, 200);
    parent.show();

    QTest::keyClick(&parent, Qt::Key_A);
    EXPECT_EQ(keys, 2);  // down and up

    // The test does not show the child itself, so its being visible after the click is the doing
    // of the parent window's modal handling.
    QWidget child;
    parent.addModalChildWindow(&child);
    QTest::keyClick(&parent, Qt::Key_A);
    // Unchanged at 2: while a modal child is present neither the press nor the release reaches the
    // handler.
    EXPECT_EQ(keys, 2);
    // A click on the frozen window brings its child forward and goes no further.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(child.isVisible());

    // Removed by hand because the child lives on the stack and is neither closed nor destroyed
    // yet. The next key then adds its two events, 2 + 2 = 4.
    parent.removeChildModalWindow(&child);
    QTest::keyClick(&parent, Qt::Key_A);
    EXPECT_EQ(keys, 4);
}

TEST(VeloquinMainWindow, OneMenuWindowAtATimeAndAResizeRemovesIt)
{
    VeloquinMainWindow window;
    mwtest::useScreens(window);
    window.setFrame(QRectF(100, 300, 344, 451));
    window.show();
    // The first label is on the heap because the test checks who owns it once the popup is gone,
    // and then deletes it itself.
    auto* first = new QLabel(QStringLiteral("first"));
    QLabel second(QStringLiteral("second"));
    window.attachChildWindowMenu(QPointF(260, 420), first);
    ASSERT_TRUE(window.menuWindow());
    platform::AttachedWindow* attached = window.menuWindow();
    // A second attach while a menu is up is ignored and does not replace it: both the popup and
    // the view in it must be the ones from before.
    window.attachChildWindowMenu(QPointF(10, 10), &second);
    EXPECT_EQ(window.menuWindow(), attached);
    EXPECT_EQ(attached->view(), first);

    // The height goes from 451 to 300, and this resize is what takes the menu away; a popup
    // anchored to the old frame would hang in the wrong place.
    window.setFrameFlip(QRectF(0, 0, 344, 300));
    EXPECT_FALSE(window.menuWindow());
    // The view goes back to its owner rather than with the popup.
    QPointer<QLabel> kept(first);
    QCoreApplication::processEvents();
    // processEvents() alone does not run deletions queued by deleteLater() at this level, so they
    // are sent explicitly. Without that the label could seem to survive only because the popup had
    // not been deleted yet.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(kept);
    delete first;
}

TEST(VeloquinMainWindow, FramesResizeAboutTheTopLeftCornerInsideTheScreen)
{
    VeloquinMainWindow window;
    mwtest::useScreens(window);
    // Frames have y growing upwards, so y is the bottom edge. The top edge here is 500 + 200 =
    // 700.
    window.setFrame(QRectF(100, 500, 400, 200));
    EXPECT_EQ(window.frame(), QRectF(100, 500, 400, 200));
    window.setFrameFlip(QRectF(0, 0, 400, 300));
    // The top edge stays at 700 while the height becomes 300, hence y = 400; the origin of the
    // rectangle passed in is not used.
    EXPECT_EQ(window.frame(), QRectF(100, 400, 400, 300));
    // The argument is a growth in height, not a new height: 300 + 575 = 875, the screen height
    // that the saved-frame test below records, and one more is refused.
    EXPECT_TRUE(window.canResize(575));
    EXPECT_FALSE(window.canResize(576));
    // The delta is added to the origin of the start rectangle and the size is kept: 100 + 10 = 110
    // and 400 - 20 = 380. With y upwards, -20 moves the window down.
    window.moveWindowByDragWithDeltaPoint(QPointF(10, -20), QRectF(100, 400, 400, 300));
    EXPECT_EQ(window.frame(), QRectF(110, 380, 400, 300));
}

TEST(VeloquinMainWindow, SavedFramesRestoreOnTheirScreenOrBottomRight)
{
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    VeloquinMainWindow window;
    mwtest::useScreens(window);
    window.setFrame(QRectF(200, 300, 344, 451));
    window.show();
    window.saveFrameUsingName(QStringLiteral("TestWindow"));
    // The record is the window's x, y, width and height followed by the same four for its screen.
    // The screen part is what lets a later start tell whether that screen is still there.
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("NSWindow Frame TestWindow")), "200 300 344 451 0 0 1440 875");
    EXPECT_EQ(window.flexibleFrameAutoString(QStringLiteral("TestWindow")), QRectF(200, 300, 344, 451));

    // Saved on a screen that is gone, and taller than the main screen.
    defaults.setObject(QStringLiteral("NSWindow Frame Gone"), QStringLiteral("1500 100 344 1200 1440 0 1920 1055"));
    // No present screen matches 1440 0 1920 1055, so the window goes to the main screen's
    // bottom-right corner: x = 1440 - 344 = 1096 and y = 0. The height is cut from 1200 to the 875
    // available.
    EXPECT_EQ(window.flexibleFrameAutoString(QStringLiteral("Gone")), QRectF(1096, 0, 344, 875));
    // No record: the current frame, kept as without a screen (the bottom-right corner).
    EXPECT_EQ(window.flexibleFrameAutoString(QStringLiteral("Never")), QRectF(1096, 0, 344, 451));
}

TEST(VeloquinMainWindow, CursorUpdatesComeBeforeThePointerEventsThatNeedThem)
{
    VeloquinMainWindow window;
    auto* view = new QLabel(QStringLiteral("x"), &window);
    view->resize(50, 20);
    int updates = 0;
    window.setCursorUpdateHandler([&] { ++updates; });
    // The point lies inside both the window and the 50 by 20 label at the window's origin, so the
    // same position serves for either target.
    const QPointF at(5, 5);
    // Qt keeps the button that changed apart from the buttons held. A drag is therefore a move
    // with no changed button and the left one held, and a release has the left one changed and
    // none held.
    const auto mouse = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons) {
        return std::make_unique<QMouseEvent>(type, at, window.mapToGlobal(at), button, buttons, Qt::NoModifier);
    };
    struct Case {
        const char* name;
        QWidget* target;
        // A factory and not an event, so that a fresh one is made for the run; an event already
        // delivered carries its accepted state along.
        std::function<std::unique_ptr<QEvent>()> make;
        bool expected;
    } cases[] = {
        {"enter", &window, [&] { return std::make_unique<QEnterEvent>(at, at, window.mapToGlobal(at)); }, true},
        {"leave", &window, [] { return std::make_unique<QEvent>(QEvent::Leave); }, true},
        // Crossing a child view inside the window is no entering or leaving of the window.
        {"enter child", view, [&] { return std::make_unique<QEnterEvent>(at, at, window.mapToGlobal(at)); }, false},
        {"leave child", view, [] { return std::make_unique<QEvent>(QEvent::Leave); }, false},
        {"move", view, [&] { return mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton); }, true},
        {"left press", view, [&] { return mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton); }, true},
        {"left drag", view, [&] { return mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton); }, true},
        {"left release", view, [&] { return mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton); }, false},
        {"right press", view, [&] { return mouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton); }, false},
    };
    for (const Case& c : cases) {
        // Reset per case, since the check below only asks whether any update came from this one
        // event.
        updates = 0;
        std::unique_ptr<QEvent> event = c.make();
        QCoreApplication::sendEvent(c.target, event.get());
        // A press a child view leaves to the window passes twice; the update is the same each time.
        EXPECT_EQ(updates > 0, c.expected) << c.name;
    }

    // A window frozen by a modal child takes no pointer event at all.
    QWidget child;
    window.addModalChildWindow(&child);
    updates = 0;
    QEnterEvent enter(at, at, window.mapToGlobal(at));
    QCoreApplication::sendEvent(&window, &enter);
    auto move = mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton);
    QCoreApplication::sendEvent(view, move.get());
    EXPECT_EQ(updates, 0);
    // Takes the child out of the window's list before it goes out of scope.
    window.removeChildModalWindow(&child);
}
