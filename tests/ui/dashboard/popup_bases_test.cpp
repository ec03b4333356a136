// The popup bases: placement by style, the remembered window's level, leaving
// full screen before showing, the close report, the confirmation popup's menu
// rules and the modal notice.
#include "PopupTestUtil.h"

#include "common/ViewUtil.h"
#include "platform/WindowLevels.h"
#include "ui/dashboard/popups/PopupServices.h"
#include "ui/dashboard/popups/SNotificationPopupController.h"
#include "ui/dashboard/popups/ZRPopUpWindowController.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRTextField.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <vector>

using popuptest::TestPopup;

namespace {

// The count ignores which controller reports, so one spy can serve several popups in turn and its
// total shows whether a later one added to it.
class SpyDelegate : public MLPopupWindowControllerDelegate {
public:
    void popupWillClose(MLPopupWindowController*) override { ++closes; }
    int closes = 0;
};

// The flags ViewUtil reads and the mirroring window's mode button.
class ConnectionFlags : public ViewUtilConnectionState, public ViewUtilToolButtons {
public:
    bool isVeloquinExitPopup() const override { return exitPopup; }
    bool isConnectionModeExitPopup() const override { return connectionModeExitPopup; }
    bool isTranferWorkingPopup() const override { return transferPopup; }
    bool hasConnectionModel() const override { return true; }
    // Calls for other buttons are dropped, so modeEnabled holds just the mode button's changes in
    // call order and can be compared as a whole sequence, such as {false, true}.
    void setButtonEnabled(Button button, bool enabled) override
    {
        if (button == Mode)
            modeEnabled.append(enabled);
    }
    // Written through the setIsVeloquinExitPopup service and read back by ViewUtil through
    // isVeloquinExitPopup(), so both sides see one value.
    bool exitPopup = false;
    bool connectionModeExitPopup = false;
    bool transferPopup = false;
    QList<bool> modeEnabled;
};

class PopupBases : public ::testing::Test {
protected:
    // The code under test reaches the flags by two routes, ViewUtil's registered pointers and the
    // service callbacks, and both lead to the same member object. Assigning flags = {} inside a
    // test therefore resets the values without any new registration.
    void SetUp() override
    {
        ViewUtil::setConnectionState(&flags);
        ViewUtil::setToolButtons(&flags);
        auto& s = popups::services();
        s.setIsVeloquinExitPopup = [this](bool v) { flags.exitPopup = v; };
        s.isConnectionModeExitPopup = [this] { return flags.connectionModeExitPopup; };
        s.isTranferWorkingPopup = [this] { return flags.transferPopup; };
        // Kept apart from flags.modeEnabled: this list records requests made through the popup
        // services, the other those made through ViewUtil, and the menu-rule cases tell the two
        // apart.
        s.setMirroringModeButtonEnabled = [this](bool enabled) { modeButton.append(enabled); };
    }
    void TearDown() override
    {
        // Pending deletions run first, while the services, ViewUtil's pointers and the log that
        // popups write to still exist. The resets must follow before the fixture dies, because the
        // callbacks capture this and ViewUtil holds the address of flags.
        popuptest::flushDeletes();
        popups::services() = {};
        ViewUtil::setConnectionState(nullptr);
        ViewUtil::setToolButtons(nullptr);
    }
    ConnectionFlags flags;
    QList<bool> modeButton;
    QStringList log;
};

}  // namespace

// The origin is the screen's own offset plus half the space left over. On the second screen x =
// 1920 + (1280 - 200) / 2 = 2460 and y = (1024 - 100) / 2 = 462; on the first, 860 and 490. A
// pointer on no screen gives nullopt rather than a guessed position, which leaves the fallback to
// the caller.
TEST(PopupPlacement, CentredOnTheScreenUnderThePointer)
{
    const QSize size(200, 100);
    const QList<QRect> screens = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    const struct {
        const char* what;
        QPoint pointer;
        std::optional<QPoint> origin;
    } cases[] = {
        {"on the second screen", {2500, 500}, QPoint(2460, 462)},
        {"on the first screen", {5, 5}, QPoint(860, 490)},
        {"off every screen", {-50, -50}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(popups::originOnPointerScreen(size, c.pointer, screens), c.origin) << c.what;
}

// A popup whose interface puts its window at (33, 44), 300 by 200.
class FromItsInterface : public TestPopup {
public:
    explicit FromItsInterface(QStringList* log)
        : TestPopup("Placed", log)
    {
    }

protected:
    QWidget* makeWindow() override
    {
        QWidget* window = TestPopup::makeWindow();
        // Set after the base has built the window, and chosen to differ from every other expected
        // origin, so finding (33, 44) after the show proves nobody moved it. The 300 by 200 size
        // is where the 150 and 100 in the centring row come from.
        window->setGeometry(33, 44, 300, 200);
        return window;
    }
};

// Centring over the remembered window and its level are the connection
// controller's rule: the popup hands it the bits it has not done itself.
TEST_F(PopupBases, LeavesTheRememberedWindowsRuleToTheController)
{
    // std::vector: Qt's own comparison of two empty lists hands memcmp a null
    // pointer, which the sanitizer build reports.
    std::vector<int> handed;
    popups::services().setWindowStyleWithRecentlyShowedWindow = [&](QWidget* window, int style) {
        handed.push_back(style);
        if (style & 0x1)
            window->move(7, 9);
    };
    // The third row relies on no other screen covering the point 50 pixels beyond this one's
    // bottom right corner.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const struct {
        const char* what;
        int style;
        QPoint pointer;
        // For 0x12 the popup does the 0x2 part itself and passes on the remaining 0x10. If the
        // pointer is on no screen it cannot, so 0x1 takes the place of 0x2 and the controller gets
        // 0x11. An empty list means that the service is not called at all.
        std::vector<int> handed;
        // The centred row goes through QRectF because QRect::center() works from the last pixel:
        // for a width of 1920 it gives 959, not 960, and the expected x would come out as 809
        // instead of 810.
        QPoint origin;
    } cases[] = {
        {"0x11: both bits to the controller", 0x11, screen.center(), {0x11}, {7, 9}},
        {"0x12: the pointer's screen here, the level there", 0x12, screen.center(), {0x10},
         (QRectF(screen).center() - QPointF(150, 100)).toPoint()},
        {"0x12 with the pointer off every screen: centred there", 0x12, screen.bottomRight() + QPoint(50, 50), {0x11},
         {7, 9}},
        {"0: left where it is", 0, screen.center(), {}, {33, 44}},
    };
    for (const auto& c : cases) {
        handed.clear();
        // The pointer and the style both have to be in place before showWindow(), since placement
        // happens during the show.
        QCursor::setPos(c.pointer);
        auto* popup = new FromItsInterface(&log);
        popup->setShowedWindowStyle(c.style);
        popup->showWindow();
        EXPECT_EQ(handed, c.handed) << c.what;
        EXPECT_EQ(popup->window()->pos(), c.origin) << c.what;
        popup->close();
    }
}

TEST_F(PopupBases, FullScreenEndsBeforeTheShow)
{
    bool fullScreen = true;
    auto* popup = new TestPopup("Help", &log);
    QStringList order;
    popups::services().isFullScreenWindowVisible = [&] { return fullScreen; };
    // Clearing fullScreen makes later queries see the mode as ended. The entry also records
    // whether the window existed yet: a plain "left" demands that full screen ends before the
    // window is even loaded, not merely before it is visible.
    popups::services().leaveFullScreen = [&] {
        fullScreen = false;
        order << (popup->isWindowLoaded() ? "left after load" : "left");
    };
    popup->showWindow();
    order << "shown";
    EXPECT_EQ(order, (QStringList{"left", "shown"}));
    popup->close();
}

TEST_F(PopupBases, TheDelegateHearsOfTheCloseBeforeTheControllerGoes)
{
    SpyDelegate delegate;
    // QPointer turns null when the object is destroyed, so the deletion can be checked without
    // touching a dangling pointer.
    QPointer<TestPopup> popup = new TestPopup("About", &log);
    popup->setPopupDelegate(&delegate);
    popup->showWindow();
    // The window's own close.
    popup->window()->close();
    // The report comes during the close itself, while destruction waits for the deferred deletes
    // to be flushed. A delegate can thus still use the controller it is handed.
    EXPECT_EQ(delegate.closes, 1);
    EXPECT_FALSE(log.contains("delete About")) << "not yet gone while reporting";
    popuptest::flushDeletes();
    EXPECT_TRUE(popup.isNull());

    QPointer<TestPopup> silent = new TestPopup("Quiet", &log);
    silent->setPopupDelegate(&delegate);
    // With notifications ignored the close goes unreported, so the count stays at the 1 left by
    // the first popup.
    silent->setIgnoreNotify(true);
    silent->showWindow();
    silent->close();
    EXPECT_EQ(delegate.closes, 1);
}

TEST_F(PopupBases, ConfirmationPopupMenuRules)
{
    struct Case {
        const char* what;
        bool connectionModeExit;
        bool transfer;
        QList<bool> modeEnabled;  // ViewUtil's mode button: open, then close
        QList<bool> modeButton;   // the mode button switched off after the close
    };
    // The plain popup switches the mode button off on opening and on again on closing, through
    // ViewUtil. An open connection-mode exit popup suppresses both calls. A running transfer also
    // keeps ViewUtil out of it, but the close then sends a single false through the service.
    const Case cases[] = {
        {"plain", false, false, {false, true}, {}},
        {"connection-mode exit popup open", true, false, {}, {}},
        {"transfer popup open", false, true, {}, {false}},
    };
    for (const Case& c : cases) {
        flags = {};
        modeButton.clear();
        flags.connectionModeExitPopup = c.connectionModeExit;
        flags.transferPopup = c.transfer;
        auto* popup = new ZRPopUpWindowController("LiveUpdateFeature");
        popup->showWindow();
        // The exit flag follows the popup's opening and closing in all three cases; the other two
        // flags affect just the button.
        EXPECT_TRUE(flags.exitPopup) << c.what;
        popup->didClickCancelButton();
        EXPECT_FALSE(flags.exitPopup) << c.what;
        EXPECT_EQ(flags.modeEnabled, c.modeEnabled) << c.what;
        EXPECT_EQ(modeButton, c.modeButton) << c.what;
        popuptest::flushDeletes();
    }
}

// The quit question may open over the new-features notice, or the notice
// over the question: the menus stay off and the flag stays set until the last
// of them closes, whichever closes first.
TEST_F(PopupBases, OverlappingConfirmationPopupsKeepTheMenusOffUntilTheLastCloses)
{
    for (const bool firstClosesFirst : {true, false}) {
        SCOPED_TRACE(firstClosesFirst ? "the first opened closes first" : "the last opened closes first");
        flags = {};
        auto* first = new ZRPopUpWindowController("LiveUpdateFeature");
        first->showWindow();
        auto* second = new ZRPopUpWindowController("ZRPopUpWindowController");
        second->showWindow();
        // Two popups are open but there is one entry, so the second opening did not switch the
        // button off again.
        EXPECT_EQ(flags.modeEnabled, QList<bool>{false});
        (firstClosesFirst ? first : second)->didClickCancelButton();
        EXPECT_TRUE(flags.exitPopup) << "one is still open";
        EXPECT_EQ(flags.modeEnabled, QList<bool>{false}) << "the menus came back under an open popup";
        (firstClosesFirst ? second : first)->didClickCancelButton();
        EXPECT_FALSE(flags.exitPopup);
        // Comparing the whole list also rules out a second true from the earlier close.
        EXPECT_EQ(flags.modeEnabled, (QList<bool>{false, true}));
        popuptest::flushDeletes();
    }
}

TEST_F(PopupBases, EveryWayOutOfTheNoticeEndsTheRunWithOne)
{
    using Notice = SExceptionReportingController;
    const struct {
        const char* what;
        // Each way out runs after open(), which the last one needs: windowHandle() is null until
        // the native window has been created.
        std::function<void(Notice&)> leave;
    } cases[] = {
        {"OK", [](Notice& n) { emit n.okButton()->clicked(n.okButton()); }},
        {"close icon", [](Notice& n) { emit n.closeButton()->clicked(n.closeButton()); }},
        {"Escape", [](Notice& n) { QTest::keyClick(n.window(), Qt::Key_Escape); }},
        {"window system", [](Notice& n) { n.window()->windowHandle()->close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Notice notice(Notice::UnsupportedAudioCodec);
        QList<int> codes;
        // open() returns while the notice is still up, and the exit code arrives later through the
        // callback, so the checks below can run in between.
        notice.open([&codes](int code) { codes << code; });
        EXPECT_TRUE(notice.window()->isVisible());
        EXPECT_EQ(notice.window()->windowModality(), Qt::ApplicationModal);
        c.leave(notice);
        EXPECT_EQ(codes, QList<int>{1});
        EXPECT_FALSE(notice.window()->isVisible());
        // A click on the hidden notice stands for a late second exit; the callback must not fire
        // again.
        emit notice.okButton()->clicked(notice.okButton());
        EXPECT_EQ(codes, QList<int>{1}) << "one end per run";
    }
}

TEST_F(PopupBases, ExceptionTypesSetTheirTextsAndOthersOnlyTheValue)
{
    SExceptionReportingController notice(SExceptionReportingController::AudioOutputNotFound);
    EXPECT_TRUE(notice.cancelButton()->isHidden());
    // A marker text, to show whether setExceptionType() touches the label. Type 5 has no text of
    // its own, so the value is stored and the marker stays; 1 and 0 overwrite it.
    notice.notifyLabel()->setText("from the interface");
    notice.setExceptionType(5);
    EXPECT_EQ(notice.typeException(), 5);
    EXPECT_EQ(notice.notifyLabel()->text(), "from the interface");
    notice.setExceptionType(1);
    EXPECT_EQ(notice.notifyLabel()->text(), "No audio output was found on the computer.");
    notice.setExceptionType(0);
    EXPECT_EQ(notice.notifyLabel()->text(), "This audio format cannot be played on the computer.");
}
