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
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

using popuptest::TestPopup;

namespace {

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
    void setButtonEnabled(Button button, bool enabled) override
    {
        if (button == Mode)
            modeEnabled.append(enabled);
    }
    bool exitPopup = false;
    bool connectionModeExitPopup = false;
    bool transferPopup = false;
    QList<bool> modeEnabled;
};

class PopupBases : public ::testing::Test {
protected:
    void SetUp() override
    {
        ViewUtil::setConnectionState(&flags);
        ViewUtil::setToolButtons(&flags);
        auto& s = popups::services();
        s.setIsVeloquinExitPopup = [this](bool v) { flags.exitPopup = v; };
        s.isConnectionModeExitPopup = [this] { return flags.connectionModeExitPopup; };
        s.isTranferWorkingPopup = [this] { return flags.transferPopup; };
        s.setMirroringModeButtonEnabled = [this](bool enabled) { modeButton.append(enabled); };
    }
    void TearDown() override
    {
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

TEST(PopupPlacement, OriginsByStyle)
{
    const QSize size(200, 100);
    const QRect main(0, 0, 1920, 1080);
    const QList<QRect> screens = {main, QRect(1920, 0, 1280, 1024)};
    const QRect remembered(100, 100, 400, 300);
    struct Case {
        const char* what;
        int style;
        QPoint pointer;
        std::optional<QRect> remembered;
        bool minimized;
        std::optional<QPoint> origin;
    };
    const Case cases[] = {
        {"0x11 over the remembered window", 0x11, {10, 10}, remembered, false, QPoint(200, 200)},
        {"0x11 with it minimised: 100 above the main screen's middle", 0x11, {10, 10}, remembered, true,
         QPoint(860, 390)},
        {"0x11 without one", 0x11, {10, 10}, std::nullopt, false, QPoint(860, 390)},
        {"0x12 on the second screen", 0x12, {2500, 500}, remembered, false, QPoint(2460, 462)},
        {"0x12 on the first screen", 0x12, {5, 5}, remembered, false, QPoint(860, 490)},
        {"0x12 off every screen falls back", 0x12, {-50, -50}, std::nullopt, false, QPoint(860, 390)},
        {"no placement bit", 0x10, {5, 5}, remembered, false, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(popups::originForStyle(c.style, size, c.pointer, screens, c.remembered, c.minimized, main), c.origin)
            << c.what;
}

TEST(PopupPlacement, APopupCentredOverAWindowAtTheEdgeStaysOnTheScreen)
{
    const QRect screen(0, 0, 1280, 900);
    const QSize size(400, 300);
    const struct {
        const char* what;
        QPoint origin;
        QPoint kept;
    } cases[] = {
        {"inside stays", {100, 100}, {100, 100}},
        {"past the right edge", {1000, 500}, {880, 500}},
        {"past the bottom-left", {-40, 700}, {0, 600}},
        {"above the top", {500, -20}, {500, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(popups::keptOnScreen(c.origin, size, screen), c.kept) << c.what;
    EXPECT_EQ(popups::keptOnScreen({50, 50}, QSize(2000, 1000), screen), QPoint(0, 0)) << "larger than the screen";
}

TEST_F(PopupBases, TakesTheRememberedWindowsLevel)
{
    QWidget remembered;
    remembered.resize(300, 200);
    remembered.show();
    platform::WindowLevels::sharedInstance().setLevel(&remembered, platform::WindowLevel::Floating);
    popups::services().recentlyShowedWindow = [&remembered] { return &remembered; };
    auto* popup = new TestPopup("Transfer", &log);
    popup->setShowedWindowStyle(0x12);
    popup->showWindow();
    EXPECT_EQ(platform::WindowLevels::sharedInstance().level(popup->window()), platform::WindowLevel::Floating);
    EXPECT_TRUE(popup->window()->isVisible());

    auto* plain = new TestPopup("Plain", &log);
    plain->setShowedWindowStyle(0);
    plain->window()->move(33, 44);
    EXPECT_EQ(platform::WindowLevels::sharedInstance().level(plain->window()), platform::WindowLevel::Normal);
    popup->close();
    plain->close();
}

TEST_F(PopupBases, FullScreenEndsBeforeTheShow)
{
    bool fullScreen = true;
    auto* popup = new TestPopup("Help", &log);
    QStringList order;
    popups::services().isFullScreenWindowVisible = [&] { return fullScreen; };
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
    QPointer<TestPopup> popup = new TestPopup("About", &log);
    popup->setPopupDelegate(&delegate);
    popup->showWindow();
    // The window's own close.
    popup->window()->close();
    EXPECT_EQ(delegate.closes, 1);
    EXPECT_FALSE(log.contains("delete About")) << "not yet gone while reporting";
    popuptest::flushDeletes();
    EXPECT_TRUE(popup.isNull());

    QPointer<TestPopup> silent = new TestPopup("Quiet", &log);
    silent->setPopupDelegate(&delegate);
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
        EXPECT_TRUE(flags.exitPopup) << c.what;
        popup->didClickCancelButton();
        EXPECT_FALSE(flags.exitPopup) << c.what;
        EXPECT_EQ(flags.modeEnabled, c.modeEnabled) << c.what;
        EXPECT_EQ(modeButton, c.modeButton) << c.what;
        popuptest::flushDeletes();
    }
}

TEST_F(PopupBases, BothNoticeButtonsEndTheRunWithOne)
{
    for (bool ok : {true, false}) {
        SExceptionReportingController notice(SExceptionReportingController::UnsupportedAudioCodec);
        ZRButton* button = ok ? notice.okButton() : notice.closeButton();
        QTimer::singleShot(0, button, [button] { emit button->clicked(button); });
        EXPECT_EQ(notice.runModal(), 1) << ok;
        EXPECT_FALSE(notice.window()->isVisible());
    }
}

TEST_F(PopupBases, ExceptionTypesSetTheirTextsAndOthersOnlyTheValue)
{
    SExceptionReportingController notice(SExceptionReportingController::AudioOutputNotFound);
    EXPECT_TRUE(notice.cancelButton()->isHidden());
    notice.notifyLabel()->setText("from the interface");
    notice.setExceptionType(5);
    EXPECT_EQ(notice.typeException(), 5);
    EXPECT_EQ(notice.notifyLabel()->text(), "from the interface");
    notice.setExceptionType(1);
    EXPECT_EQ(notice.notifyLabel()->text(), "No audio output was found on the computer.");
    notice.setExceptionType(0);
    EXPECT_EQ(notice.notifyLabel()->text(), "This audio format cannot be played on the computer.");
}
