// The settings window against a double of its services: seeding, what each
// control stores and calls, and the connection-dependent states.
#include "SettingsDoubles.h"
#include "QtTestUtil.h"

#include "settings/STGeneralView.h"
#include "settings/SettingButtons.h"
#include "settings/SettingsWindowController.h"

#include "common/LocalExtensions.h"
#include "ui/toolkit/VQTextView.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRTextField.h"

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {
platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standardUserDefaults();
}

// Clicks a fixed point near the top left corner, where QTest would otherwise take the widget's
// centre.
void clickBox(ZRCheckBox* box)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, 8));
}

void clickText(QWidget* text)
{
    QTest::mousePress(text, Qt::LeftButton, {}, QPoint(4, 4));
    QTest::mouseRelease(text, Qt::LeftButton, {}, QPoint(4, 4));
}
} // namespace

// The services double is declared before the controller, so it exists when the controller is built
// and outlives it on the way down. Tests change the double's fields first and open the window
// afterwards when the opening itself should see them.
class SettingsWindowTest : public ::testing::Test {
protected:
    // The standard defaults are shared by the whole process, so what one test stored would
    // otherwise be found by the next and change what gets seeded.
    void SetUp() override { clearSettingsDefaults(); }
    // Shows the window and hands out its controls by reference. After closing the window a test
    // calls this again and uses the new result for the new window's controls.
    const SettingsWindowController::Outlets& open()
    {
        controller.showSettingWC();
        return controller.outlets();
    }
    SettingsServicesDouble services;
    SettingsWindowController controller;
};

TEST_F(SettingsWindowTest, FreshProfileSeedsTheSevenKeys)
{
    const auto& o = open();
    for (const char* key : {"IS_RECEIVED_NOTIFICATION", "IS_SHOW_POPUP_NOTI", "IS_RECEIVE_INTERNET_NOTI",
                               "CALL_VOLUME_BOOSTER", "CONTINUE_PLAY", "RegisterDisableScreenSaver",
                               "SHOW_FILE_SHARING_FIELD"}) {
        EXPECT_TRUE(defaults().hasStoredValue(key)) << key;
        // The seeded value is true for all seven keys; hasStoredValue above shows that it was
        // really written and isn't just a default standing in.
        EXPECT_TRUE(defaults().boolForKey(key)) << key;
    }
    EXPECT_TRUE(o.receiveCheckBox->checked());
    EXPECT_TRUE(o.popupCheckBox->checked());
    // This box is the inverse of its key: IS_RECEIVE_INTERNET_NOTI is true, so the box is
    // unchecked.
    EXPECT_FALSE(o.internetCheckBox->checked());  // the do-not-receive box
    EXPECT_TRUE(o.generalView->disableScreenSaverCheckBox->checked());
    EXPECT_EQ(defaults().integerForKey("VELOQUIN_MODE"), 0);
    // Tells a mode 0 that was written from a key that was never stored.
    EXPECT_TRUE(defaults().hasStoredValue("VELOQUIN_MODE"));
    EXPECT_EQ(o.modeRadios[0]->settingRadioState(), 1);
    EXPECT_EQ(controller.settingViewID(), 0);
    // 3 is the state of the chosen tab and 0 that of the other, as the click on the general tab in
    // TabsModesAndBlockedApps shows. View 0 therefore goes with the connections tab.
    EXPECT_EQ(o.connectionsTab->cell()->buttonState(), 3);
}

TEST_F(SettingsWindowTest, SeededKeyTurnedOffStaysOff)
{
    // Both keys are stored before the window opens, so seeding finds them present and has to leave
    // their false values alone.
    defaults().setBool("IS_SHOW_POPUP_NOTI", false);
    defaults().setBool("IS_RECEIVE_INTERNET_NOTI", false);
    const auto& o = open();
    EXPECT_FALSE(o.popupCheckBox->checked());
    EXPECT_TRUE(o.internetCheckBox->checked());
    EXPECT_FALSE(defaults().boolForKey("IS_SHOW_POPUP_NOTI"));
    EXPECT_FALSE(defaults().boolForKey("IS_RECEIVE_INTERNET_NOTI"));
}

TEST_F(SettingsWindowTest, BoxClickStoresAndTellsTheController)
{
    const auto& o = open();
    // Read after opening, so that updates caused by the opening itself aren't counted as the
    // click's.
    const int before = services.updateReceivedCount;
    clickBox(o.popupCheckBox);
    EXPECT_FALSE(defaults().boolForKey("IS_SHOW_POPUP_NOTI"));
    EXPECT_EQ(services.updateReceivedCount, before + 1);
    clickBox(o.internetCheckBox);
    // The inverse box again: it starts unchecked with the key true, and the click that checks it
    // stores false.
    EXPECT_FALSE(defaults().boolForKey("IS_RECEIVE_INTERNET_NOTI"));

    clickBox(o.generalView->disableScreenSaverCheckBox);
    EXPECT_FALSE(defaults().boolForKey("RegisterDisableScreenSaver"));
    // The box disables the screen saver while checked, so unchecking it has to call the service
    // that enables it again, besides storing the key.
    EXPECT_TRUE(services.calls.contains("enableScreenSaver"));
}

TEST_F(SettingsWindowTest, ReceiveOffDisablesItsOptions)
{
    const auto& o = open();
    // The box starts checked from the seeded true, so this click turns receiving off and has to
    // carry both options and their texts along.
    clickBox(o.receiveCheckBox);
    EXPECT_FALSE(defaults().boolForKey("IS_RECEIVED_NOTIFICATION"));
    EXPECT_FALSE(o.popupCheckBox->isEnabled());
    EXPECT_FALSE(o.internetCheckBox->isEnabled());
    EXPECT_TRUE(o.popupText->isDimText());
    EXPECT_TRUE(o.internetText->isDimText());
    clickText(o.popupText);  // does nothing now
    // Turning receiving off disables the options but doesn't clear their keys: the seeded true is
    // still here after the ignored click, ready for when receiving is turned on again.
    EXPECT_TRUE(defaults().boolForKey("IS_SHOW_POPUP_NOTI"));

    controller.CloseSettingPopup();  // shown again: both options still follow the receive box
    const auto& again = open();
    // The new window has to work out the disabled state from the stored false of the receive key,
    // since no click on the box happens this time.
    EXPECT_FALSE(again.receiveCheckBox->checked());
    EXPECT_FALSE(again.popupCheckBox->isEnabled());
    EXPECT_FALSE(again.internetCheckBox->isEnabled());
    EXPECT_TRUE(again.internetText->isDimText());

    clickText(again.receiveText);  // the text acts as the box
    EXPECT_TRUE(defaults().boolForKey("IS_RECEIVED_NOTIFICATION"));
    EXPECT_TRUE(again.popupCheckBox->isEnabled());
    // The same click was ignored while the text was dim; now it toggles the box and changes the
    // key from true to false.
    clickText(again.popupText);
    EXPECT_FALSE(defaults().boolForKey("IS_SHOW_POPUP_NOTI"));
}

TEST_F(SettingsWindowTest, TextsToggleWithTheBoxesSideEffects)
{
    // The last field is the phone's address; it has to be set for the auto-connect option to have
    // something to store.
    services.connection = SettingsConnectionInfo{true, 1, 1, 1, QStringLiteral("aa:bb:cc:dd:ee:ff")};
    const auto& o = open();
    clickText(o.startAtLoginText);
    EXPECT_TRUE(o.startAtLoginCheckBox->checked());
    EXPECT_TRUE(defaults().boolForKey("StartAtLogIn"));
    // The setting is stored and also passed on to the service; storing the key alone wouldn't be
    // enough for this check.
    EXPECT_TRUE(services.calls.contains("startAtLogin 1"));
    clickText(o.autoConnectText);
    EXPECT_TRUE(defaults().boolForKey("RegisterAutoConnectDevice"));
    // Turning auto-connect on copies the connected phone's address into the defaults beside the
    // flag.
    EXPECT_EQ(defaults().stringForKey("DeviceMacAddress"), QStringLiteral("aa:bb:cc:dd:ee:ff"));
    // The text turned the option on and the box now turns it off, which works only if both act on
    // one state.
    clickBox(o.autoConnectCheckBox);
    EXPECT_FALSE(defaults().boolForKey("RegisterAutoConnectDevice"));
    // The address is removed, not left behind or emptied, so no phone stays remembered once the
    // option is off.
    EXPECT_FALSE(defaults().hasStoredValue("DeviceMacAddress"));
}

TEST_F(SettingsWindowTest, ResolutionTextFollowsTheConnection)
{
    services.connection = SettingsConnectionInfo{false, 1, 2, 1, {}};  // USB
    services.state = 1;
    // Choice 2 stands for 1280x720, as the second opening shows. The 1920x1080 expected just below
    // therefore comes from the connection, which wins over the stored choice while a phone is
    // connected.
    defaults().setObject("PositionSlider", QStringLiteral("2"));
    const auto& o = open();
    EXPECT_EQ(o.generalView->resolutionText->text(), QStringLiteral("1920x1080"));
    EXPECT_FALSE(o.generalView->changeMirroredResolutionButton->isEnabled());
    // Closed before the services change, so the next opening works out its text from the
    // unconnected state.
    controller.close();

    services.connection.reset();  // not connected: the stored choice
    services.state = 0;
    const auto& again = open();
    EXPECT_EQ(again.generalView->resolutionText->text(), QStringLiteral("1280x720"));
    defaults().setObject("PositionSlider", QStringLiteral("7"));
    controller.updateResolutionText();  // an unknown value leaves the text
    EXPECT_EQ(again.generalView->resolutionText->text(), QStringLiteral("1280x720"));
    // With no stored choice the position is 1, the recommended 960x540. The text changes from
    // 1280x720, so the check can't pass on a leftover.
    defaults().removeObject("PositionSlider");
    // Goes through the notification and not through updateResolutionText, so it also checks that
    // the controller listens. The text is read at once: the update happens inside post.
    platform::NotificationCenter::defaultCenter().post("CHANGE_RESOLUTION_TEXT");
    EXPECT_EQ(again.generalView->resolutionText->text(),
              localizedString("NAS_RECOMMEND_RESOLUTION").arg("960", "540"));
}

TEST_F(SettingsWindowTest, FolderDeletedBeforeConfirmingKeepsTheOldOne)
{
    QTemporaryDir dir;
    const QString old = dir.filePath("old");
    QDir().mkpath(old);
    defaults().setObject("PreferenceSettingsCapturedImagePath", old);
    const auto& o = open();
    // filePath only builds the name and creates nothing, so the controller is handed a folder that
    // doesn't exist.
    services.folderAnswer = dir.filePath("gone");  // chosen, then deleted
    controller.didClickChangeCapturedImagePath();
    EXPECT_EQ(defaults().stringForKey("PreferenceSettingsCapturedImagePath"), old);
    EXPECT_TRUE(services.calls.contains("alert Error / The folder you chosen was deleted."));

    const QString chosen = dir.filePath("new");
    // The folder has to exist when the chooser answers, or this would end in the same alert as the
    // first try.
    QDir().mkpath(chosen);
    services.folderAnswer = chosen;
    controller.didClickChangeCapturedImagePath();
    EXPECT_EQ(defaults().stringForKey("PreferenceSettingsCapturedImagePath"), chosen);
    EXPECT_EQ(o.generalView->capturedImagePath->text(), chosen);
    clickText(o.generalView->capturedImagePath);
    EXPECT_TRUE(services.calls.contains("open " + chosen));
}

TEST_F(SettingsWindowTest, PassKeyShowsOnlyForAnAuthenticatedPhone)
{
    services.cryptoReady = true;
    services.passKey = QStringLiteral("123456");
    services.name = QStringLiteral("Meadow");
    const auto& o = open();
    EXPECT_FALSE(o.passKeyText->isHidden());
    // Name and pass key are joined as "name: key", here from the two values set on the double
    // before opening.
    EXPECT_EQ(o.passKeyText->toPlainText(), QStringLiteral("Meadow: 123456"));
    // A pass key of "0" means there is none to show; the title has to go with the text, or it
    // would stand alone.
    controller.updateConnectionViewWithPasskey(QStringLiteral("0"));
    EXPECT_TRUE(o.passKeyText->isHidden());
    EXPECT_TRUE(o.passKeyTitle->isHidden());
}

TEST_F(SettingsWindowTest, TabsModesAndBlockedApps)
{
    services.blockedApps = {QVariantMap{{"APP_NAME", "Mail"}}, QVariantMap{{"APP_NAME", "Chat"}}};
    const auto& o = open();
    EXPECT_EQ(o.blockedAppsTable->rowCount(), 2);
    controller.removeAppInBlockedListAtIndex(0);
    EXPECT_TRUE(services.calls.contains("removeBlockApp 0"));
    // The table drops the row some time after the call, so the event loop has to run until the
    // count falls from 2 to 1.
    ASSERT_TRUE(vqtest::spinUntil([&] { return o.blockedAppsTable->rowCount() == 1; }));
    services.blockedApps.append(QVariantMap{{"APP_NAME", "News"}});
    platform::NotificationCenter::defaultCenter().post("BLOCK_LIST_TABLE_RELOAD");
    // One app left after the removal plus News makes 2; had the removal not reached the services'
    // list, the reload would show 3.
    EXPECT_EQ(o.blockedAppsTable->rowCount(), 2);

    controller.genaralTabClick();
    // isVisibleTo asks whether the view would show whenever the window does, so the answer depends
    // on the chosen tab and not on the window's own state.
    EXPECT_TRUE(o.generalScrollView->isVisibleTo(controller.window()));
    EXPECT_FALSE(o.connectionsView->isVisibleTo(controller.window()));
    EXPECT_EQ(o.generalTab->cell()->buttonState(), 3);
    EXPECT_EQ(o.connectionsTab->cell()->buttonState(), 0);

    controller.updateSSModeSelection(2);
    EXPECT_EQ(defaults().integerForKey("VELOQUIN_MODE"), 2);
    EXPECT_EQ(o.modeRadios[2]->settingRadioState(), 1);
    // Choosing mode 2 also has to switch off the radio for mode 0, which was on from the seeding;
    // the radios are indexed by mode number.
    EXPECT_EQ(o.modeRadios[0]->settingRadioState(), 0);
}

TEST_F(SettingsWindowTest, OpeningAndClosingTogglesTheStatusItem)
{
    // Both counters are made before the window opens, so the post sent by the opening is counted.
    PostCounter disabled("DISABLE_STATTUS_ITEM");
    PostCounter enabled("ENABLE_STATTUS_ITEM");
    open();
    controller.showSettingWC();  // already visible: nothing
    EXPECT_EQ(disabled.count, 1);
    controller.CloseSettingPopup();
    EXPECT_EQ(enabled.count, 1);
    EXPECT_FALSE(controller.isWindowLoaded());

    // Closed by the desktop, not by its button: the same ending.
    open();
    controller.didClickChangeResolution();
    // A QPointer becomes null when its object is deleted, which lets the test see the chooser go
    // with the settings window.
    QPointer<ResolutionWindowController> chooser = controller.resolutionWindow();
    ASSERT_TRUE(chooser);
    controller.window()->close();
    EXPECT_EQ(enabled.count, 2);
    EXPECT_FALSE(controller.isWindowLoaded());
    // Objects given to deleteLater wait for the event loop, and none is running here, so their
    // deletion is sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(chooser);
    controller.showSettingWC();  // opens again from scratch
    // Three real openings: the first, the one closed by the desktop and this one. The repeated
    // call on a visible window added none.
    EXPECT_EQ(disabled.count, 3);
    EXPECT_TRUE(controller.window()->isVisible());
}

// A folder chooser whose loop is still running when the window closes.
class ModalChooserServices : public SettingsServicesDouble {
public:
    // Called from inside the chooser's own loop, so it has to be set before the chooser is asked
    // for.
    std::function<void()> whileOpen;
    bool returned = false;
    // Starts at a value that is neither Rejected (0) nor Accepted (1), so an exec that never
    // returned can't look like either.
    int result = -1;
    QString chooseFolder(QWidget* parent, const QString&) override
    {
        // The dialog is on the stack but has a parent, so the window has to outlive this call: a
        // parent deletes its children, and this one must not be deleted that way.
        QDialog chooser(parent);
        chooser.setWindowModality(Qt::WindowModal);
        // A delay of 0 runs the callback as soon as exec starts its loop. With the chooser as
        // context, it is dropped if the chooser is gone.
        QTimer::singleShot(0, &chooser, whileOpen);
        QTimer::singleShot(5000, &chooser, &QDialog::accept);  // bound: never hang the test
        result = chooser.exec();
        returned = true;
        // Ending by the time limit gives Accepted and a real folder, so that case would fail both
        // the Rejected check and the check that nothing was stored.
        return result == QDialog::Accepted ? QStringLiteral("/") : QString();
    }
};

TEST(SettingsWindowModal, ClosingTheWindowEndsTheChooserRunningOverIt)
{
    clearSettingsDefaults();
    ModalChooserServices services;
    SettingsWindowController controller;
    controller.showSettingWC();
    services.whileOpen = [&] { controller.CloseSettingPopup(); };
    // Returns after the chooser's loop has ended; the window is closed while this call is still on
    // the stack.
    controller.didClickChangeCapturedImagePath();
    EXPECT_TRUE(services.returned);
    EXPECT_EQ(services.result, QDialog::Rejected);  // ended by the close, not by the bound
    EXPECT_FALSE(controller.isWindowLoaded());
    EXPECT_FALSE(defaults().hasStoredValue("PreferenceSettingsCapturedImagePath"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The desktop's own folder dialog is no child of the window: a window closed
// while it runs (a lost connection closes the settings) is gone when it
// answers. The folder chosen is still stored.
class WindowClosingChooser : public SettingsServicesDouble {
public:
    std::function<void()> whileOpen;
    QString chooseFolder(QWidget*, const QString&) override
    {
        whileOpen();
        // Deletes the closed window before the answer is given, so the controller can't go on
        // using a window or control it looked up before asking.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return folderAnswer;
    }
};

TEST(SettingsWindowModal, FolderChosenAfterTheWindowClosedIsStored)
{
    clearSettingsDefaults();
    WindowClosingChooser services;
    SettingsWindowController controller;
    controller.showSettingWC();
    services.whileOpen = [&] { controller.close(); };
    QTemporaryDir dir;
    services.folderAnswer = dir.path();
    controller.didClickChangeCapturedImagePath();
    EXPECT_FALSE(controller.isWindowLoaded());
    // The controller stores the path without needing a window to show it in. absolutePath gives
    // the expected value the same normalized form.
    EXPECT_EQ(defaults().stringForKey("PreferenceSettingsCapturedImagePath"), QDir(dir.path()).absolutePath());

    controller.showSettingWC();  // the next opening shows it
    EXPECT_EQ(controller.outlets().generalView->capturedImagePath->text(), QDir(dir.path()).absolutePath());
}
