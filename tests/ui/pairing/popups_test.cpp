// The pass-key popup's texts, geometry and answers, and the USB switch
// popup's question and change kinds.
#include "PairingTestUtil.h"
#include "QtTestUtil.h"

#include "MainChannel/CryptoppUtil.h"
#include "common/LocalExtensions.h"
#include "platform/UserDefaults.h"
#include "platform/View.h"
#include "platform/WindowLevels.h"
#include "ui/mainwindow/VQWindow.h"
#include "ui/pairing/AuthenticationWindowController.h"
#include "ui/pairing/PermissionHintWindowController.h"
#include "ui/pairing/ScanForOtherDevicesWindowController.h"
#include "ui/toolkit/TextField.h"
#include "ui/toolkit/ZRButton.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

namespace {

// Keeps the answers in the order they arrive, so a test can see repeated ones as well. OK reports
// 1 and Cancel reports 2.
struct Answers : AuthenticationWindowControllerDelegate {
    QList<int> tags;
    void popUpDidCloseWithTag(int tag) override { tags << tag; }
};

// Up to 15 characters the name stands inside the sentence. From 16 on it gets a line of its own,
// and the text field starts 6 lower and is 18 taller.
TEST(AuthenticationWindowController, NameLengthPicksTheMessageLayout)
{
    Answers answers;
    const QString fifteen = QStringLiteral("Ana's Meadow 15");
    // The test stands on the exact limit, so the literal's length is checked before anything is
    // built on it.
    ASSERT_EQ(fifteen.size(), 15);
    AuthenticationWindowController inlineName(&answers, QStringLiteral("123456"), fifteen);
    EXPECT_EQ(inlineName.passKeyText->text(),
              localizedString(QStringLiteral("NAS_CONFIRM_KEY_POPUP")).arg(fifteen, QStringLiteral("30")));
    EXPECT_EQ(platform::View::frameOf(inlineName.passKeyText), QRectF(18, 66, 284, 36));
    EXPECT_EQ(platform::View::frameOf(inlineName.passkeyLabel).topLeft(), QPointF(18, 49));
    EXPECT_EQ(inlineName.passkeyLabel->text(), localizedString(QStringLiteral("NAS_PASS_KEY")) + QStringLiteral(":123456"));

    const QString sixteen = QStringLiteral("Ana's Meadow 16!");
    AuthenticationWindowController ownLine(&answers, QStringLiteral("654321"), sixteen);
    EXPECT_TRUE(ownLine.passKeyText->text().contains(QStringLiteral("\n") + sixteen));
    EXPECT_EQ(platform::View::frameOf(ownLine.passKeyText), QRectF(18, 72, 284, 54));

    // A name with placeholders in it stays text.
    AuthenticationWindowController odd(&answers, QStringLiteral("1"), QStringLiteral("%1 %2"));
    // The name must not be searched for placeholders after it has been put in. With chained arg()
    // calls, the "%1" in the name would be replaced by the next argument.
    EXPECT_TRUE(odd.passKeyText->text().contains(QStringLiteral("%1 %2")));
}

// The first answer closes the popup, and later presses report nothing. The close icon closes it
// without any answer, so the delegate is not told.
TEST(AuthenticationWindowController, ButtonsAnswerOnceAndTheCloseIconNever)
{
    Answers answers;
    AuthenticationWindowController ok(&answers, QStringLiteral("111111"), QStringLiteral("Phone"));
    ok.showWindow();
    EXPECT_EQ(platform::WindowLevels::sharedInstance().level(ok.window()), platform::WindowLevel::Status);
    pairingtest::click(ok.okButton);
    // Called directly, because the click has already closed the window. Neither a second OK nor a
    // late Cancel may add a tag.
    ok.okButtonPressed();
    ok.cancelPressed();
    EXPECT_EQ(answers.tags, QList<int>{1});
    EXPECT_FALSE(ok.isOpen());
    // Nothing of the pass key is left once it closed.
    EXPECT_FALSE(ok.passkeyLabel->text().contains(QStringLiteral("111111")));

    AuthenticationWindowController cancel(&answers, QStringLiteral("222222"), QStringLiteral("Phone"));
    cancel.showWindow();
    pairingtest::click(cancel.CancelButton);
    // The tags add up over the three popups, as they share one delegate. The outer parentheses
    // keep the macro from splitting its arguments at the comma inside the braces.
    EXPECT_EQ(answers.tags, (QList<int>{1, 2}));

    AuthenticationWindowController closed(&answers, QStringLiteral("333333"), QStringLiteral("Phone"));
    closed.showWindow();
    pairingtest::click(closed.closeIcon);
    EXPECT_FALSE(closed.isOpen());
    EXPECT_EQ(answers.tags.size(), 2);
}

TEST(AuthenticationWindowController, OpensCentredOverTheMainWindowAndKeptOnItsScreen)
{
    // First case: x is 600 + (344 - 320) / 2 = 612 and y is 100 + (451 - 150) / 2 = 250, rounded
    // down. Second case: centring gives (1140, -65), so x is pulled back to 1280 - 320 = 960 and y
    // is raised to 0.
    const QRect screen(0, 0, 1280, 800);
    // Centred over the window: a 320 by 150 popup over a 344 by 451 window at (600, 100).
    EXPECT_EQ(AuthenticationWindowController::centredOrigin(QSize(320, 150), QRect(600, 100, 344, 451), screen),
              QPoint(612, 250));
    // A window at the screen's right edge: the popup stays on the screen.
    EXPECT_EQ(AuthenticationWindowController::centredOrigin(QSize(320, 150), QRect(1200, -40, 200, 100), screen),
              QPoint(960, 0));

    Answers answers;
    QWidget main;
    main.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    main.setGeometry(300, 200, 344, 451);
    main.show();
    AuthenticationWindowController popup(&answers, QStringLiteral("123456"), QStringLiteral("Phone"));
    popup.showWindow(&main);
    // Centres are whole pixels, and an odd size such as the height of 451 has to be rounded, so a
    // distance of up to two pixels in total is accepted.
    EXPECT_LE((popup.window()->frameGeometry().center() - main.frameGeometry().center()).manhattanLength(), 2);
}

// The popup acts through callbacks that write to the log and to changeKind, so a test can check
// which calls were made and in what order. It is declared last and therefore destroyed before the
// members those callbacks use.
struct SwitchFixture : ::testing::Test {
    ScanForOtherDevicesWindowController::SavedConnection saved;
    QStringList log;
    // Kinds 0, 1 and 2 are all real results, so -1 is what shows that the callback has not run.
    int changeKind = -1;
    std::unique_ptr<ScanForOtherDevicesWindowController> popup;

    SwitchFixture()
    {
        // The defaults are one shared store that outlives a single test. Both keys are removed so
        // that a value left by an earlier test cannot pass for one written by this popup.
        auto& defaults = platform::UserDefaults::standardUserDefaults();
        defaults.removeObject(QStringLiteral("SwitchToUSBDevice"));
        defaults.removeObject(QStringLiteral("CurrentDeviceInfo"));
        ScanForOtherDevicesWindowController::Services services;
        services.savedConnection = [this] { return saved; };
        services.closeDashboard = [this] { log << QStringLiteral("closeDashboard"); };
        services.setIsSwitchToUSB = [this](bool v) { log << QStringLiteral("switchToUSB %1").arg(v); };
        services.setChangeConnectionType = [this](int kind) { changeKind = kind; };
        services.gracefullyStopWithTimeout = [this](double s) { log << QStringLiteral("stop %1").arg(s); };
        popup = std::make_unique<ScanForOtherDevicesWindowController>(std::move(services));
        popup->setUsbDeviceName(QStringLiteral("Ben's phone"));
        popup->setSerialNumber(QStringLiteral("R58M1234"));
        popup->setModelName(QStringLiteral("SM-X"));
        popup->setLocationId(0x14100000);
    }
};

// Over Wi-Fi the serial number decides: the same phone gives kind 1 and another phone kind 2. With
// a saved USB connection the kind is 0 and the question names the other device, even when the
// serial number matches.
TEST_F(SwitchFixture, ChangeKindAndQuestionFollowTheSavedConnection)
{
    // The saved connection holds the serial number as a hash while the popup is given the plain
    // one, so the two match only after the popup's number has been hashed.
    const QString hashed = CryptoppUtil::generateHashFromMacAddress(QStringLiteral("R58M1234"));
    const QString otherQuestion =
        localizedString(QStringLiteral("NAS_SWITCH_CONNECTION_TO_OTHER_DEVICE")).arg(QStringLiteral("Ben's phone"));
    const struct {
        const char* name;
        bool overWifi;
        QString serial;
        int kind;
        QString question;
    } cases[] = {
        {"same phone on Wi-Fi", true, hashed, 1,
         localizedString(QStringLiteral("NAS_SWITCH_CONNECTION_VIA_USB"))},
        {"another phone on Wi-Fi", true, QStringLiteral("other"), 2, otherQuestion},
        {"any phone on USB", false, hashed, 0, otherQuestion},
    };
    for (const auto& c : cases) {
        saved.overWifi = c.overWifi;
        saved.serialNumber = c.serial;
        // The same popup is used for every case, so it has to read the saved connection again each
        // time it is shown.
        popup->showWindow();
        EXPECT_TRUE(popup->isShowWindow()) << c.name;
        EXPECT_EQ(popup->inforTextField->text(), c.question) << c.name;
        pairingtest::click(popup->okButton);
        EXPECT_EQ(changeKind, c.kind) << c.name;
        EXPECT_FALSE(popup->isShowWindow()) << c.name;
    }
    // The log is not emptied between the cases, so its first entries come from the first OK. The
    // order matters: the dashboard closes and the switch is marked before the connection is
    // stopped.
    EXPECT_EQ(log.mid(0, 3), (QStringList{"closeDashboard", "switchToUSB 1", "stop 1"}));
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("SwitchToUSBDevice")));
    // The serial number is stored in its hashed form, the same form the saved connection uses.
    EXPECT_EQ(defaults.dictionaryForKey(QStringLiteral("CurrentDeviceInfo")),
              (QVariantMap{{"DeviceName", "Ben's phone"}, {"SerialNumber", hashed}, {"ModelName", "SM-X"}}));
}

// Cancel, the close button and closePopup all hide the popup without calling a service that
// changes something or writing to the defaults.
TEST_F(SwitchFixture, CancelCloseAndUnplugChangeNothing)
{
    saved.overWifi = true;
    popup->showWindow();
    pairingtest::click(popup->cancelButton);
    popup->showWindow();
    pairingtest::click(popup->closeButton);
    popup->showWindow();
    popup->closePopup();
    EXPECT_FALSE(popup->isShowWindow());
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(changeKind, -1);
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    // Asks whether a value is stored at all, since even a stored false would be a change.
    EXPECT_FALSE(defaults.hasStoredValue(QStringLiteral("SwitchToUSBDevice")));
    EXPECT_FALSE(defaults.hasStoredValue(QStringLiteral("CurrentDeviceInfo")));
}

TEST_F(SwitchFixture, ModalRunEndsWhenThePopupCloses)
{
    saved.overWifi = false;
    popup->showWindow();
    // Set up before runModal because that call does not return until the popup closes; the timer
    // fires while it is running. With the popup as its context object, the timer is dropped if the
    // popup is destroyed first.
    QTimer::singleShot(20, popup.get(), [this] { popup->didClickCancelButton(); });
    popup->runModal();
    EXPECT_FALSE(popup->isShowWindow());
}

// The hint needs three things: the key, version 6 or later, and an app other than 1. Each refused
// row differs from the "mirroring" row in just one of them, so each condition is tested alone.
TEST(PermissionHintWindowController, ShowsOnceForVersionSixAndTheRightApps)
{
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    const QString key = QStringLiteral("THEFIRSTOPENPSS");
    PermissionHintWindowController hint;
    const struct {
        const char* name;
        bool keySet;
        int version;
        int app;
        bool shows;
    } cases[] = {
        {"platform 5", true, 5, 0, false},
        {"key not set", false, 6, 0, false},
        {"adding favourites", true, 6, 1, false},
        {"a phone app", true, 7, 2, true},
        {"file transfer", true, 6, 5, true},
        {"mirroring", true, 6, 0, true},
    };
    for (const auto& c : cases) {
        // Both branches are needed because the store carries over from one case to the next, and a
        // showing removes the key.
        if (c.keySet)
            defaults.setBool(key, true);
        else
            defaults.removeObject(key);
        EXPECT_EQ(hint.actionTheFirstOpenPSS(c.version, c.app), c.shows) << c.name;
        EXPECT_EQ(hint.isShown(), c.shows) << c.name;
        // Shown once: the key goes with the showing, and stays otherwise.
        EXPECT_EQ(defaults.hasStoredValue(key), c.keySet && !c.shows) << c.name;
        // One controller serves all the cases, so an open hint is closed here; otherwise the next
        // case would begin with it already showing.
        if (hint.isShown())
            pairingtest::click(hint.confirmButton);
        EXPECT_FALSE(hint.isShown()) << c.name;
    }
}

} // namespace
