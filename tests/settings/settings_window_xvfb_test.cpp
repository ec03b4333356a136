// The settings window on a private X server: keys and clicks come from
// xdotool, as a user's would.
#include "SettingsDoubles.h"
#include "QtTestUtil.h"

#include "settings/AddShortcutWindowController.h"
#include "settings/STGeneralView.h"
#include "settings/SettingsWindowController.h"

#include "common/LocalExtensions.h"
#include "platform/KeyEvent.h"
#include "ui/toolkit/ZRCheckBox.h"
#include "ui/toolkit/ZRTextField.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using vqtest::spinUntil;

namespace {

// Runs the command through the shell and waits for it. It gives false when xdotool reports an
// error and also when the shell can't find it; the output is thrown away.
bool xdotool(const std::string& arguments)
{
    const std::string command = "xdotool " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Asks through Qt first and, if the window isn't active within 3 seconds, asks the X server
// through xdotool and waits up to 10 more. The result says whether the window really became
// active.
bool activate(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
    if (spinUntil([window] { return window->isActiveWindow(); }, 3000))
        return true;
    // The result is ignored on purpose of the wait below, which decides by the window's own state.
    xdotool("windowactivate --sync " + std::to_string(window->winId()));
    return spinUntil([window] { return window->isActiveWindow(); }, 10000);
}

// Every key the window posts for the phone, as "down <Qt key>" or "up <Qt key>".
struct PostedKeys {
    PostedKeys()
    {
        // The observers capture this, so they are registered under this object and taken away in
        // the destructor; a later post would otherwise reach a dead object.
        auto& center = platform::NotificationCenter::defaultCenter();
        center.addObserver(this, platform::kSendKeyDownNotification, [this](const platform::Notification& n) {
            record("down", n.userInfo.value(platform::kKeyDownScanCodeKey));
        });
        center.addObserver(this, platform::kSendKeyUpNotification, [this](const platform::Notification& n) {
            record("up", n.userInfo.value(platform::kKeyUpScanCodeKey));
        });
    }
    ~PostedKeys() { platform::NotificationCenter::defaultCenter().removeObserver(this); }
    void record(const char* what, const QVariant& value)
    {
        // A value that holds no key event is skipped. A key event without a code is recorded as
        // 65535, so it still shows up in the list and spoils an exact comparison.
        const auto key = platform::KeyEvent::fromVariant(value);
        if (!key)
            return;
        events << QStringLiteral("%1 %2").arg(QLatin1String(what)).arg(key->keyCode.value_or(0xFFFF));
    }
    QStringList events;
};

class SettingsWindowOnX : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearSettingsDefaults();
        services.audioPathSupported = true;
        services.connection = SettingsConnectionInfo{true, 1, 1, 1, {}};
        controller.showSettingWC();
        controller.window()->move(100, 100);
        // xdotool's keys go to whichever window has the focus, so the window has to be active
        // first. A failed assertion in SetUp keeps the test body from running.
        ASSERT_TRUE(activate(controller.window()));
    }
    SettingsServicesDouble services;
    SettingsWindowController controller;
};

} // namespace

TEST_F(SettingsWindowOnX, PlainKeysGoToThePhoneShortcutsStay)
{
    PostedKeys posted;
    ASSERT_TRUE(xdotool("key --clearmodifiers a"));
    // The keys travel through the X server and arrive later, so the test waits for both the press
    // and the release before comparing.
    ASSERT_TRUE(spinUntil([&] { return posted.events.size() >= 2; }, 10000));
    EXPECT_EQ(posted.events, (QStringList{"down 0", "up 0"}));  // A is virtual key 0

    posted.events.clear();
    // Released in the order a hand does: the letter before Control.
    ASSERT_TRUE(xdotool("keydown ctrl keydown Tab keyup Tab keydown q keyup q keyup ctrl key b"));
    ASSERT_TRUE(spinUntil([&] { return posted.events.contains("up 11"); }, 10000));  // B is 11
    // Only b's own press and release came through; Control alone is no key
    // the window posts (59 is Control).
    QStringList withoutControl = posted.events;
    withoutControl.removeAll("down 59");
    withoutControl.removeAll("up 59");
    EXPECT_EQ(withoutControl, (QStringList{"down 11", "up 11"}));
}

TEST_F(SettingsWindowOnX, ClickingABoxTextTogglesIt)
{
    const auto& o = controller.outlets();
    // The click toggles, so the box has to start unchecked for a checked box to prove the click
    // arrived.
    ASSERT_FALSE(o.startAtLoginCheckBox->checked());
    // xdotool moves the pointer in screen coordinates, so the point 6 pixels in and halfway down
    // the text has to be mapped from the widget.
    const QPoint at = o.startAtLoginText->mapToGlobal(QPoint(6, o.startAtLoginText->height() / 2));
    ASSERT_TRUE(xdotool("mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1"));
    ASSERT_TRUE(spinUntil([&] { return o.startAtLoginCheckBox->checked(); }, 10000));
    EXPECT_TRUE(platform::UserDefaults::standardUserDefaults().boolForKey("StartAtLogIn"));
    EXPECT_TRUE(services.calls.contains("startAtLogin 1"));
}

TEST_F(SettingsWindowOnX, ActivatingAnotherWindowClosesBothLists)
{
    // A second top-level window of the same process stands in for another program; activating it
    // takes the activation away from the settings window.
    QWidget other;
    other.setWindowTitle(QStringLiteral("another program"));
    other.setGeometry(600, 400, 200, 120);

    controller.genaralTabClick();
    STGeneralView* general = controller.outlets().generalView;
    general->layoutViews();
    general->selectPathClick();
    ASSERT_NE(general->dropPathListWindow(), nullptr);
    ASSERT_TRUE(activate(&other));
    // A null list window means the list is closed. The loss of activation arrives through the
    // event loop, so it has to be waited for.
    EXPECT_TRUE(spinUntil([&] { return general->dropPathListWindow() == nullptr; }, 10000));
    EXPECT_TRUE(general->isShowDropPathList());  // the next click opens it again

    AddShortcutWindowController dialog(controller.window());
    dialog.setItemsTemp({localizedString("NAS_NONE"), localizedString("NAS_SETTING_HOME")});
    dialog.showWindow();
    // The dialog has to be active before its list opens; it can only lose the activation if it had
    // it.
    ASSERT_TRUE(activate(&dialog));
    dialog.dropDownListeItemClick();
    ASSERT_TRUE(dialog.isShowListItems());
    ASSERT_TRUE(activate(&other));
    EXPECT_TRUE(spinUntil([&] { return !dialog.isShowListItems(); }, 10000));
}
