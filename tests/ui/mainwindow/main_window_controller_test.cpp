// The main window controller: the connect front end, the two views, their
// more menus, keys and the window sizing rules.
#include "MainWindowTestUtil.h"

#include "PhoneNotificationDetail.h"
#include "common/LocalExtensions.h"
#include "QtTestUtil.h"
#include "UrlRecorder.h"
#include "phone_features/VQNotification.h"
#include "platform/KeyEvent.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "ui/dashboard/DashBoardViewController.h"
#include "ui/dashboard/popups/MLPopupManager.h"
#include "ui/dashboard/popups/MLPopupWindowController.h"
#include "ui/mainwindow/FirstLaunchViewController.h"
#include "ui/mainwindow/VeloquinMainWindowController.h"
#include "ui/toolkit/NASSequenceImageView.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRImageButtonCells.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// The store is shared by the whole process, so a value one test writes is still there for the next
// unless it is removed.
platform::UserDefaults& defaults() { return platform::UserDefaults::standardUserDefaults(); }

// Stands in for the recorded shortcuts: F5 counts as the mode switch, and any other key is an
// ordinary one.
class Shortcuts : public VQShortcutRecorder {
public:
    bool isModeSwitchShortcut(const platform::KeyEvent& event) const override { return event.qtKey == Qt::Key_F5; }
};

// Writes into a list owned by someone else, so that its entries fall in order among the front
// end's. The pointer has to be set before the controller can call the delegate, as it is used
// unchecked.
class Delegate : public VeloquinMainDelegate {
public:
    QStringList* calls = nullptr;
    void willBeStartDeviceNotify() override { *calls << "notify"; }
};

// Builds a shown controller over recording services. The service callbacks hold the fixture's own
// address, so a fixture must stay where it was made. The controller is declared last and so is
// destroyed first, while the front end, shortcuts and delegate it points to still exist.
struct Fixture {
    mwtest::RecordingFrontEnd frontEnd;
    Shortcuts shortcuts;
    Delegate delegate;
    bool driverInstalled = true;
    QList<int> mainStates;
    std::unique_ptr<VeloquinMainWindowController> controller;

    // The first flag chooses between the start screen and a controller that scans as soon as it
    // shows. The second is the answer the driver check gives.
    explicit Fixture(bool didClickScan, bool driver = true)
        : driverInstalled(driver)
    {
        // Cleared before the controller is made, so no mode, window frame or music flag left by an
        // earlier test is read. A test that wants one of these values has to write it after
        // constructing the fixture.
        for (const char* key : {"DID_CLICK_SCAN", "VELOQUIN_MODE", "OPENED_MUSIC", "NSWindow Frame VeloquinMainWindow",
                                "NSWindow Frame VeloquinDashboardView", "SHOW_FILE_SHARING_FIELD"})
            defaults().removeObject(QString::fromLatin1(key));
        // Has to be stored before showWindow below, because showing the window is what starts the
        // scan for a user who already pressed the start button.
        if (didClickScan)
            defaults().setBool(QStringLiteral("DID_CLICK_SCAN"), true);
        // One list takes the front end's calls, the delegate's and the driver check's, which is
        // what lets a test compare the order across the three.
        delegate.calls = &frontEnd.calls;
        VeloquinMainWindowControllerServices services;
        services.frontEnd = &frontEnd;
        services.shortcuts = &shortcuts;
        // Reads the flag at the moment of the call, and logs the check itself, so a test sees
        // where it falls in the start sequence as well as its effect.
        services.checkDriver = [this] {
            frontEnd.calls << "driver";
            return driverInstalled;
        };
        // Appends instead of overwriting, so a repeated or unexpected state change shows up in the
        // comparison.
        services.setMainState = [this](int state) { mainStates << state; };
        controller = std::make_unique<VeloquinMainWindowController>(services);
        controller->setDelegate(&delegate);
        controller->setTiming({0.01});
        // The ticker goes straight to the controller and the fixture keeps no hold on it. No test
        // here steps a cross fade, so what they expect has to hold without the fade being driven
        // to its end.
        controller->setCrossFadeTickerFactory([] { return std::make_unique<mwtest::ManualTicker>(); });
        mwtest::useScreens(*controller->window());
        // Comes last because showing already calls the front end and the delegate; anything set
        // after this would miss those first calls.
        controller->showWindow();
    }

    // Announces a connected phone by the notification the controller listens for. The switch to
    // the dashboard is done when the post returns, so callers can look at the dashboard straight
    // away. The serial number is fixed to SN1.
    void connect(const QString& name = QStringLiteral("Ana's phone"))
    {
        platform::NotificationCenter::defaultCenter().post(
            QStringLiteral("MenuBarShowConnectedPopupNotification"), this,
            {{QStringLiteral("MenuBarDeviceNameKey"), name}, {QStringLiteral("RegistryDeviceCode"), QStringLiteral("SN1")}});
    }

    // The window's height once the drop zone, which comes a moment after the
    // dashboard wakes, is in.
    double settledDashboardHeight() const
    {
        // Asked for afresh at each call, since a reconnection replaces the dashboard and an older
        // pointer would be stale. The drop zone counts as in once its parent is the dashboard's
        // content view. A timeout is recorded as a failure but a height is still returned.
        DashBoardViewController* dashboard = controller->dashboardController();
        EXPECT_TRUE(vqtest::spinUntil([&] { return dashboard->dragdropNewView->parent() == dashboard->contentView(); }));
        return controller->window()->frame().height();
    }
};

}  // namespace

// Without the stored flag, showing the window asks for the QR code and nothing more. The press
// then runs the remaining steps in a fixed order: the waiting state, the delegate, the driver
// check, and USB before Wi-Fi.
TEST(VeloquinMainWindowController, TheFirstRunStartsNothingUntilTheStartButton)
{
    Fixture f(false);
    EXPECT_EQ(f.controller->currentViewTitle(), "FirstLaunchViewController");
    EXPECT_EQ(f.frontEnd.calls, QStringList{"qr"});
    f.controller->firstLaunchController()->didClickScanButton();
    EXPECT_EQ(f.frontEnd.calls, (QStringList{"qr", "waiting", "notify", "driver", "usb", "wlan"}));
}

// The stored flag makes the scan start on showing, with no press. The driver is still asked about,
// but its false answer drops the USB step and leaves the Wi-Fi one in place.
TEST(VeloquinMainWindowController, WithoutUSBSupportOnlyWifiDiscoveryStarts)
{
    Fixture f(true, false);
    EXPECT_EQ(f.frontEnd.calls, (QStringList{"qr", "waiting", "notify", "driver", "wlan"}));
}

TEST(VeloquinMainWindowController, TheWindowLoadsWithTheFirstLaunchSize)
{
    Fixture f(true);
    VeloquinMainWindow* window = f.controller->window();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->frame().size(), QSizeF(344, 451));
    // The fixture removed this key, so a value here was written while the window loaded. Its eight
    // fields are the window's x, y, width and height, then the same four for the screen.
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("NSWindow Frame VeloquinMainWindow")).split(' ').size(), 8);
}

TEST(VeloquinMainWindowController, KeysGoToThePhoneUnlessTheyAreTheModeShortcut)
{
    Fixture f(true);
    // The list's address also serves as the observer's identity for the notification center, so
    // the same address must be used to remove it.
    QList<platform::Notification> posted;
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const char* name : {platform::kSendKeyDownNotification, platform::kSendKeyUpNotification})
        center.addObserver(&posted, QString::fromLatin1(name), [&](const platform::Notification& n) { posted << n; });

    // Both events are handed to the controller directly, so the outcome does not depend on which
    // window has the keyboard focus.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    f.controller->keyDown(&down);
    f.controller->keyUp(&up);
    ASSERT_EQ(posted.size(), 2);
    EXPECT_EQ(posted[0].name, "PSS_SEND_KEY_DOWN");
    EXPECT_EQ(posted[0].sender, f.controller.get());
    // The key event travels packed in a variant. Unpacking can fail, hence the assertion before
    // the key is read.
    const auto key = platform::KeyEvent::fromVariant(posted[0].userInfo.value(QStringLiteral("KeyDownScanCode")));
    ASSERT_TRUE(key);
    EXPECT_EQ(key->qtKey, Qt::Key_A);
    EXPECT_EQ(posted[1].name, "PSS_SEND_KEY_UP");
    EXPECT_TRUE(posted[1].userInfo.contains(QStringLiteral("KeyUpScanCode")));

    // The mode shortcut posts nothing, so the count stays at the two notifications from the plain
    // key.
    QKeyEvent shortcut(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    f.controller->keyDown(&shortcut);
    EXPECT_EQ(posted.size(), 2);
    // The callback refers to the local list, so it has to be gone before the list is.
    center.removeObserver(&posted);
}

TEST(VeloquinMainWindowController, TheSavedModeAppliesAfterTheDashboardShows)
{
    for (int mode : {0, 1, 2}) {
        Fixture f(true);
        // Written after the fixture, whose constructor clears this key, and before the connection
        // that reads it.
        defaults().setInteger(QStringLiteral("VELOQUIN_MODE"), mode);
        f.connect();
        EXPECT_EQ(f.controller->currentViewTitle(), "DashBoardViewController");
        EXPECT_TRUE(f.controller->isDashBoardAppear());
        // The first-launch controller is gone once the dashboard shows, so code that runs in
        // either view has to check it for null.
        EXPECT_FALSE(f.controller->firstLaunchController());
        EXPECT_EQ(f.controller->serialNumber(), "SN1");
        EXPECT_EQ(f.controller->minSize(), 145);
        EXPECT_EQ(f.controller->dashboardController()->deviceName(), "Ana's phone");
        if (mode == 0) {
            // The condition never holds, so this runs the event loop for the full time limit. A
            // state change that came late would be caught, which a check made at once could not
            // do.
            vqtest::spinUntil([] { return false; }, 100);
            EXPECT_TRUE(f.mainStates.isEmpty());
        }
        else
            EXPECT_TRUE(vqtest::spinUntil([&] { return f.mainStates == QList<int>{mode}; })) << mode;
    }
}

// Covers the error close in both places it can come: with the dashboard open, and while a phone is
// still connecting. Each ends on the scanning state, and the first also drops the dashboard and
// forgets the serial number.
TEST(VeloquinMainWindowController, ALostConnectionReturnsToScanning)
{
    Fixture f(true);
    f.connect();
    f.controller->closeDashBoardByError();
    EXPECT_EQ(f.controller->currentViewTitle(), "FirstLaunchViewController");
    ASSERT_TRUE(f.controller->firstLaunchController());
    EXPECT_EQ(f.controller->firstLaunchController()->firstLaunchState(), FirstLaunchScanning);
    EXPECT_TRUE(f.controller->dashboardReleased());
    EXPECT_FALSE(f.controller->hasDashboard());
    EXPECT_TRUE(f.controller->serialNumber().isEmpty());
    EXPECT_TRUE(f.controller->window()->isVisible());

    // Ended before the dashboard showed: scanning again with discovery restarted.
    f.frontEnd.calls.clear();
    // The calls were cleared just before, so the Wi-Fi entry looked for below must come from the
    // second close, not from the start of the test.
    f.controller->connectingToDeviceVia(QStringLiteral("Ana's phone"), QStringLiteral("Wifi"));
    EXPECT_EQ(f.controller->firstLaunchController()->firstLaunchState(), FirstLaunchConnecting);
    f.controller->closeDashBoardByError();
    EXPECT_EQ(f.controller->firstLaunchController()->firstLaunchState(), FirstLaunchScanning);
    EXPECT_TRUE(f.frontEnd.calls.contains("wlan"));
}

// Each row puts the controller in one state, asks for the first-launch view again and compares the
// calls made. A view that is idle is replaced by a new one; a connection under way or an open
// dashboard is left untouched.
TEST(VeloquinMainWindowController, TheWakeRestartRenewsOnlyAnIdleFirstLaunchView)
{
    // A renewed scan is the usual start sequence with the known Wi-Fi devices forgotten first. The
    // start screen's row stops after the QR code, because the user has not yet asked for a scan.
    const QStringList renewedScan{"forgetWlan", "qr", "waiting", "notify", "driver", "usb", "wlan"};
    const struct {
        const char* name;
        bool didClickScan;
        int state;  // -1: the dashboard shows
        // Not read for the dashboard row, which leaves the loop before this is compared.
        bool renewed;
        QStringList calls;
        int stateAfter;
    } cases[] = {
        {"phones listed", true, FirstLaunchDeviceList, true, renewedScan, FirstLaunchScanning},
        {"recent phone shown", true, FirstLaunchRecentDevice, true, renewedScan, FirstLaunchScanning},
        {"start screen", false, FirstLaunchFirstStart, true, {"forgetWlan", "qr"}, FirstLaunchFirstStart},
        {"connecting", true, FirstLaunchConnecting, false, {}, FirstLaunchConnecting},
        {"connecting by PIN", true, FirstLaunchConnectingByPin, false, {}, FirstLaunchConnectingByPin},
        {"dashboard", true, -1, false, {}, -1},
    };
    for (const auto& c : cases) {
        Fixture f(c.didClickScan);
        if (c.state < 0)
            f.connect();
        else
            f.controller->firstLaunchController()->setFirstLaunchState(c.state);
        // The guarded pointer turns null when the view is destroyed. That tells a replaced view
        // from a kept one, which comparing addresses could not do reliably, since a new object may
        // land at the old address.
        const QPointer<FirstLaunchViewController> before = f.controller->firstLaunchController();
        // Drops the calls made by the fixture and by the connection, so that what follows is down
        // to the restart alone.
        f.frontEnd.calls.clear();
        f.controller->initializeFirstLaunchView();
        EXPECT_EQ(f.frontEnd.calls, c.calls) << c.name;
        // With the dashboard open there is no first-launch controller to look at, so the remaining
        // checks do not apply.
        if (c.state < 0) {
            EXPECT_EQ(f.controller->currentViewTitle(), "DashBoardViewController") << c.name;
            continue;
        }
        EXPECT_EQ(before.isNull(), c.renewed) << c.name;
        FirstLaunchViewController* view = f.controller->firstLaunchController();
        ASSERT_TRUE(view) << c.name;
        EXPECT_EQ(f.controller->currentViewTitle(), "FirstLaunchViewController") << c.name;
        // The new view must also be the one in the window; a controller that was replaced without
        // its view being swapped in would fail here.
        EXPECT_EQ(f.controller->window()->contentView(), view->view()) << c.name;
        EXPECT_EQ(view->firstLaunchState(), c.stateAfter) << c.name;
    }
}

// The saved height is 600. With the music flag off it is taken as it is; with the flag on, 100 is
// taken off and the window settles at 500, leaving room for the area when it returns.
TEST(VeloquinMainWindowController, ASavedTallerDashboardFrameIsTakenLessTheMusicArea)
{
    for (bool music : {false, true}) {
        Fixture f(true);
        // The first four numbers are the window's frame and the last four the screen it was saved
        // on. Stored after the fixture, which removes this key.
        defaults().setObject(QStringLiteral("NSWindow Frame VeloquinDashboardView"),
                             QStringLiteral("100 100 344 600 0 0 1440 875"));
        defaults().setBool(QStringLiteral("OPENED_MUSIC"), music);
        f.controller->window()->setFrame(QRectF(100, 200, 344, 451));
        f.connect();
        EXPECT_EQ(f.settledDashboardHeight(), music ? 500 : 600) << music;
    }
}

// The drop zone comes back by itself a moment after each dashboard wakes; a
// saved frame that held it (any move or resize saves one) must not grow the
// window by it again on every connection.
TEST(VeloquinMainWindowController, TheDashboardKeepsItsSavedHeightOverReconnections)
{
    Fixture f(true);
    VeloquinMainWindow* window = f.controller->window();
    // Closing first matters: it releases the dashboard, so each connection builds a new one that
    // reads the saved frame again. The height is taken after the drop zone has returned.
    const auto reconnect = [&] {
        f.controller->closeDashBoardByError();
        f.connect();
        return f.settledDashboardHeight();
    };
    f.connect();
    // This height already includes the drop zone, so a saved copy of it is exactly the kind of
    // frame that could be counted twice.
    const double natural = f.settledDashboardHeight();
    const struct {
        const char* name;
        double saved;  // 0: the dashboard as it stands
    } cases[] = {{"the natural height", 0}, {"a taller height", natural + 150}};
    for (const auto& c : cases) {
        if (c.saved > 0) {
            QRectF frame = window->frame();
            frame.setHeight(c.saved);
            window->setFrame(frame);
        }
        // As the release of a move or a resize does.
        window->saveFrameUsingName(QStringLiteral("VeloquinDashboardView"));
        // Read back from the window and not from the table, as the first case names no height of
        // its own.
        const double expected = window->frame().height();
        // Repeated because the error adds up: a drop zone counted twice would make the window
        // taller by its height at every connection.
        for (int connection = 1; connection <= 3; ++connection)
            EXPECT_EQ(reconnect(), expected) << c.name << ", connection " << connection;
    }
}

// A connection takes the music area's height off the saved frame when the
// area was open in it, as the area comes back by itself: however the area
// came and went, and whatever saved the frame since, the next connection
// gives back the height the user left.
TEST(VeloquinMainWindowController, TheDashboardKeepsTheHeightLeftWithTheMusicAreaOpenOrClosed)
{
    Fixture f(true);
    VeloquinMainWindow* window = f.controller->window();
    // A function and not a stored pointer, because each reconnection replaces the dashboard.
    const auto dashboard = [&] { return f.controller->dashboardController(); };
    const auto reconnect = [&] {
        f.controller->closeDashBoardByError();
        f.connect();
        return f.settledDashboardHeight();
    };
    // Presses and releases at one point, so the window does not move and the height under test is
    // left alone. It goes through the real mouse handling instead of calling the save directly.
    const auto releaseADrag = [&] {
        QWidget* content = dashboard()->contentView();
        const QPoint middle = content->rect().center();
        QTest::mousePress(content, Qt::LeftButton, {}, middle);
        QTest::mouseRelease(content, Qt::LeftButton, {}, middle);
    };
    f.connect();
    const double left = f.settledDashboardHeight() + 150;
    const struct {
        const char* name;
        bool closedAfterTheSave;
    } cases[] = {{"saved with the area open, which does not come back", false},
                 {"saved with the area open, then closed", true}};
    for (const auto& c : cases) {
        // Each case starts again from the same height, whatever the one before left behind.
        QRectF frame = window->frame();
        frame.setHeight(left);
        window->setFrame(frame);
        releaseADrag();
        // The drag before this is released with the area closed and the one after it with the area
        // open, so the last saved frame is the taller one.
        dashboard()->setupPlayMusicView(true);
        releaseADrag();
        // Closing the area shrinks the window back at once, but no drag follows, so the saved
        // frame still dates from when the area was open.
        if (c.closedAfterTheSave) {
            dashboard()->setupPlayMusicView(false);
            ASSERT_EQ(window->frame().height(), left) << c.name;
        }
        // The second round catches a deduction made twice: the first connection takes the music
        // area off the saved height, and the next must not take it off again.
        for (int connection = 1; connection <= 2; ++connection)
            EXPECT_EQ(reconnect(), left) << c.name << ", connection " << connection;
    }
}

// Frames here are y-up, so growing at the bottom means a lower y and an unchanged top. Adding 120
// takes y from 300 to 180 and the height from 400 to 520: the top stays at 700. The minimum size
// moves by the same 120, from 145 to 265, and removing the view undoes both.
TEST(VeloquinMainWindowController, SubViewsGrowAndShrinkTheWindowAtItsBottom)
{
    Fixture f(true);
    VeloquinMainWindow* window = f.controller->window();
    f.controller->setMinSize(145);
    window->setFrame(QRectF(100, 300, 344, 400));
    QWidget music;
    platform::View::setFrameOf(&music, QRectF(0, 0, 344, 120));
    f.controller->addOwnSubView(&music);
    EXPECT_EQ(window->frame(), QRectF(100, 180, 344, 520));
    EXPECT_EQ(f.controller->minSize(), 265);
    f.controller->removeOwnSubView(&music);
    EXPECT_EQ(window->frame(), QRectF(100, 300, 344, 400));
    EXPECT_EQ(f.controller->minSize(), 145);
    // Near the bottom of the screen the window goes up instead, staying on it.
    window->setFrame(QRectF(100, 30, 344, 400));
    // Growing downwards by 120 from y 30 would put the bottom at -90. It stops at 0 instead, and
    // the top rises from 430 to 520.
    f.controller->addOwnSubView(&music);
    EXPECT_EQ(window->frame(), QRectF(100, 0, 344, 520));
    f.controller->removeOwnSubView(&music);
    // Put back by hand, so the drop zone checks start from a known height of 400.
    window->setFrame(QRectF(100, 300, 344, 400));

    // The drop zone reports after changing its own height.
    QWidget drop;
    // The view already has its new height when the controller is told, so the change has to be
    // worked out from the zone's known heights. At 20 the window loses 90, from 400 to 310, and
    // the zone counts as hidden; at 110 it gains the 90 back.
    platform::View::setFrameOf(&drop, QRectF(0, 0, 344, 20));
    f.controller->resizeDragDropSubView(&drop);
    EXPECT_EQ(window->frame().height(), 310);
    EXPECT_FALSE(f.controller->isShowDragDropView());
    platform::View::setFrameOf(&drop, QRectF(0, 0, 344, 110));
    f.controller->resizeDragDropSubView(&drop);
    EXPECT_EQ(window->frame().height(), 400);
    EXPECT_TRUE(f.controller->isShowDragDropView());

    QWidget apps;
    platform::View::setFrameOf(&apps, QRectF(0, 0, 344, 60));
    // Here the new frame is passed in while the view still has the old one. The difference is 95.7
    // - 60 = 35.7, of which the window and the minimum size take the whole 35: 400 becomes 435 and
    // 145 becomes 180. The view itself keeps the fraction.
    f.controller->updateSubView(&apps, QRectF(0, 0, 344, 95.7), -1);
    EXPECT_EQ(window->frame().height(), 435);
    EXPECT_EQ(f.controller->minSize(), 180);
    EXPECT_EQ(platform::View::frameOf(&apps), QRectF(0, 0, 344, 95.7));
}

// In the corner the shorter content leaves the bottom at 0, so the window stays seated there.
// Anywhere else the top is what holds: 200 + 451 = 651, and 651 - 300 gives the new y of 351.
TEST(VeloquinMainWindowController, AContentSwapKeepsTheBottomLeftOnlyInTheCorner)
{
    Fixture f(true);
    VeloquinMainWindow* window = f.controller->window();
    QWidget content;
    platform::View::setFrameOf(&content, QRectF(0, 0, 344, 300));

    window->setFrame(QRectF(1096, 0, 344, 451));  // the bottom-right corner of the visible area
    f.controller->updateContentView(&content);
    EXPECT_EQ(window->frame(), QRectF(1096, 0, 344, 300));

    window->setFrame(QRectF(500, 200, 344, 451));
    // The window's content follows its size; the view comes back at its own.
    platform::View::setFrameOf(&content, QRectF(0, 0, 344, 300));
    f.controller->updateContentView(&content);
    EXPECT_EQ(window->frame(), QRectF(500, 351, 344, 300));
    // A parent widget deletes its children, and this one lives on the stack, so it is taken out of
    // the window before either of them goes.
    content.setParent(nullptr);
}

// Closing the more menu while the window's bottom lies below the screen hides
// the notification list; the list comes back once the bottom is on the screen
// again, whether the window moves back or the menu closes there.
TEST(VeloquinMainWindowController, TheMoreMenuClosingLowHidesTheNotificationListUntilTheWindowIsBack)
{
    Fixture f(true);
    f.connect();
    VeloquinMainWindow* window = f.controller->window();
    window->setScreenSources([] { return QList<placement::ScreenRecord>{}; },
                             [] { return std::optional(mwtest::mainScreenRecord()); });
    QWidget* list = f.controller->dashboardController()->notificationsTableView;
    // Places the window's bottom at the given height, marks the menu as open and then closes it.
    // The position is set first because it is judged at the moment of closing. The flag must be
    // cleared by the close.
    auto closeMenuAt = [&](double y) {
        window->setFrame(QRectF(100, y, 344, 145));
        f.controller->setShowMoreDrop(true);
        f.controller->ShowMoreDrop(false);
        EXPECT_FALSE(f.controller->showMoreDrop());
    };

    // Zero is the boundary: a bottom level with the screen's edge leaves the list showing, while
    // 10 below it hides the list.
    closeMenuAt(0);
    EXPECT_FALSE(list->isHidden()) << "a bottom on the screen's edge is not below it";
    closeMenuAt(-10);
    EXPECT_TRUE(list->isHidden());

    // The window moves back up.
    window->setFrame(QRectF(100, 200, 344, 145));
    // The list returns a little after the move, not within it, so the test waits for it.
    EXPECT_TRUE(vqtest::spinUntil([&] { return !list->isHidden(); }));

    // Still low, the menu opening and closing again keeps it hidden; the
    // window growing upwards out of the low place brings it back.
    closeMenuAt(-10);
    ASSERT_TRUE(list->isHidden());
    f.controller->setShowMoreDrop(true);
    f.controller->setShowMoreDrop(false);
    // Since the list comes back with a delay, it must be given time to do so wrongly before its
    // staying hidden means anything.
    vqtest::spinFor(20);
    EXPECT_TRUE(list->isHidden());
    // Both the bottom and the height change here: the bottom goes from -10 to 0, which is enough
    // to bring the list back.
    window->setFrame(QRectF(100, 0, 344, 300));
    EXPECT_TRUE(vqtest::spinUntil([&] { return !list->isHidden(); }));
}

// While the menu is open, points inside its rectangle are reported as covered, so the rows beneath
// can ignore the pointer. The same centre point is asked about again after the close, to show that
// the answer follows the menu's visibility and not just its last position.
TEST(VeloquinMainWindowController, TheOpenDashboardMenuHoldsThePointerUntilItMovesOnTheWindow)
{
    Fixture f(true);
    f.connect();
    DashBoardViewController* dashboard = f.controller->dashboardController();
    dashboard->moreButtonClick();
    MoreMenuController* menu = dashboard->moreMenu();
    ASSERT_TRUE(menu);
    // The menu may appear after the click has returned, and its geometry is read only once it is
    // visible.
    ASSERT_TRUE(vqtest::spinUntil([&] { return menu->isVisible(); }));
    // Rows under the open menu take no hover.
    const QRect area = menu->geometry();
    EXPECT_TRUE(dashboard->isInShownMoreDropArea(area.center()));
    EXPECT_FALSE(dashboard->isInShownMoreDropArea(area.bottomRight() + QPoint(20, 20)));

    // A move on the window's own view closes it.
    QWidget* content = f.controller->window()->contentView();
    const QPointF at(20, 20);
    QMouseEvent move(QEvent::MouseMove, at, content->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // Sent directly, so it is handled before the call returns and the menu can be checked on the
    // next line. No button is held: plain movement is enough to close it.
    QCoreApplication::sendEvent(content, &move);
    EXPECT_FALSE(menu->isVisible());
    EXPECT_FALSE(f.controller->showMoreDrop());
    EXPECT_FALSE(dashboard->isInShownMoreDropArea(area.center()));
}

// Minimising empties the button's tooltip, and restoring the window has to put the text back, or
// the button would stay without one.
TEST(VeloquinMainWindowController, TheMinimiseButtonExplainsItselfAgainWhenTheWindowComesBack)
{
    Fixture f(true);
    f.connect();
    DashBoardViewController* dashboard = f.controller->dashboardController();
    ASSERT_NE(dashboard, nullptr);
    dashboard->minimizeDashboard();
    EXPECT_TRUE(dashboard->minimizeButton->heldToolTip().isEmpty());
    f.controller->window()->showNormal();
    EXPECT_EQ(dashboard->minimizeButton->heldToolTip(), localizedString(QStringLiteral("NAS_BUTTON_MINIMIZE")));
}

// The major number alone decides. It is the part before the dot in 5.1, and the whole string when
// there is no dot, as in 9.
TEST(VeloquinMainWindowController, PlatformVersionsFromSixOnContinueVideo)
{
    Fixture f(true);
    f.controller->checkPlatformVersion(QStringLiteral("5.1"));
    EXPECT_FALSE(f.controller->isSupportContinuePlayVideo());
    EXPECT_EQ(f.controller->deviceAndroidVersion(), 5);
    f.controller->checkPlatformVersion(QStringLiteral("9"));
    EXPECT_TRUE(f.controller->isSupportContinuePlayVideo());
    EXPECT_EQ(f.controller->deviceAndroidVersion(), 9);
}

// Follows the shared controller through its life: made on first use, the same object on later
// uses, and made anew after a release.
TEST(VeloquinMainWindowController, OneSharedControllerPerProcessUntilReleased)
{
    VeloquinMainWindowController& first = VeloquinMainWindowController::sharedInstance();
    EXPECT_EQ(&VeloquinMainWindowController::sharedInstance(), &first);
    ASSERT_NE(first.window(), nullptr);
    // Services handed in later are the ones it uses.
    mwtest::RecordingFrontEnd frontEnd;
    VeloquinMainWindowControllerServices services;
    services.frontEnd = &frontEnd;
    // Given before the window shows, because showing makes the first front end call; the QR
    // request must land in this list.
    first.setServices(services);
    mwtest::useScreens(*first.window());
    first.showWindow();
    EXPECT_EQ(frontEnd.calls.value(0), QStringLiteral("qr"));
    // Released while the local front end still exists, as the controller has been given a pointer
    // to it.
    VeloquinMainWindowController::releaseSharedInstance();
    // A controller is made again on the next use.
    EXPECT_FALSE(VeloquinMainWindowController::sharedInstance().window()->isVisible());
    // The line above made another shared controller, which would otherwise live on into later
    // tests.
    VeloquinMainWindowController::releaseSharedInstance();
}

TEST(VeloquinMainWindowController, ThePointerEnteringShowsThePlainCursorOnlyWhileViewsMaySetIt)
{
    struct Case {
        bool loaded;
        bool allowed;
        Qt::CursorShape expected;
    } cases[] = {
        {false, false, Qt::PointingHandCursor},  // before load no view may set the cursor
        {true, true, Qt::ArrowCursor},
        {true, false, Qt::PointingHandCursor},  // another window of the application owns it
    };
    for (const Case& c : cases) {
        // Built with no services at all, so loading and pointer handling have to work when each of
        // them is missing.
        VeloquinMainWindowController controller({});
        mwtest::useScreens(*controller.window());
        controller.setCrossFadeTickerFactory([] { return std::make_unique<mwtest::ManualTicker>(); });
        // Without this call the window exists but is not loaded, which is the first case. Loading
        // allows cursor changes by default, and the third case then withdraws that.
        if (c.loaded) {
            controller.showWindow();
            EXPECT_TRUE(controller.isAllowUpdateCursor());
            controller.setIsAllowUpdateCursor(c.allowed);
        }
        VeloquinMainWindow* window = controller.window();
        // Set to something other than the arrow beforehand, so an arrow afterwards can only have
        // come from the enter event.
        window->setCursor(Qt::PointingHandCursor);
        const QPointF at(10, 10);
        QEnterEvent enter(at, at, window->mapToGlobal(at));
        QCoreApplication::sendEvent(window, &enter);
        EXPECT_EQ(window->cursor().shape(), c.expected) << c.loaded << c.allowed;
    }
}

namespace {

// A registry popup that only counts how often it was made.
class CountedPopup : public MLPopupWindowController {
public:
    // Counts in the constructor, so the number is of popups made, not of requests to show one. The
    // counter is held by reference and has to outlive the making of the popup.
    explicit CountedPopup(int& made) : MLPopupWindowController(QStringLiteral("CountedPopup")) { ++made; }
};

} // namespace

TEST(VeloquinMainWindowController, WhatTheConnectionRelaysReachesTheOpenDashboard)
{
    Fixture f(true);
    f.connect();
    DashBoardViewController* dashboard = f.controller->dashboardController();
    ASSERT_TRUE(dashboard);

    // A notification arriving while the dashboard is open joins its list.
    VQNotification::setPhoneHttpPort(0);
    phonesim::PhoneNotificationDetail detail;
    detail.type = 3;
    detail.package = QStringLiteral("com.example.chat");
    detail.title = QStringLiteral("Chat");
    detail.description = QStringLiteral("See you at eight");
    detail.identifier = QStringLiteral("c-1");
    detail.iconUrlOrSnooze = QStringLiteral("none");
    // Builds the record from the field list that the phone's text splits into at this separator,
    // so the test also relies on the parser accepting these fields.
    const VQNotification::Ptr record = VQNotification::initWithArrayDetail(detail.text().split(QStringLiteral("/&%")));
    ASSERT_TRUE(record);
    f.controller->dashboardSetNotifies({record});
    // Asserted, not just expected, because the next line reads the first entry and an empty list
    // has none.
    ASSERT_EQ(dashboard->notifies().size(), 1);
    EXPECT_EQ(dashboard->notifies().front(), record);

    // The mirroring button and its loading animation follow the mirroring window.
    auto* cell = dashboard->phoneMirroringButton->cellAs<ZRDashBoardButtonCell>();
    // Drives the two relays separately: the first starts and stops the loading animation, the
    // second sets the button's loaded mark, on for 1 and off for 0.
    f.controller->pssScreenLoadingAnimation(true);
    EXPECT_TRUE(dashboard->loadingPSSScreenAnimate->isCycling());
    f.controller->pssScreenLoadingAnimation(false);
    f.controller->updatePhoneMirroringButtonState(1);
    EXPECT_FALSE(dashboard->loadingPSSScreenAnimate->isCycling());
    EXPECT_TRUE(cell->isLoaded());
    f.controller->updatePhoneMirroringButtonState(0);
    EXPECT_FALSE(cell->isLoaded());

    // The resolution notice comes from the popup registry, once while it shows.
    int made = 0;
    MLPopupManager& popups = MLPopupManager::sharedInstance();
    popups.registerPopupClass(QStringLiteral("ZRStopWhenChangeResolutionWindowController"),
                              [&made] { return new CountedPopup(made); });
    // The second request finds the first popup still showing and makes no other, so the counter
    // stays at one.
    f.controller->showCloseWhenChangeResolutionPopUp();
    f.controller->showCloseWhenChangeResolutionPopUp();
    EXPECT_EQ(made, 1);
    popups.closeAllPopups();
    // The registry is shared by the process and its factory refers to the local counter, so the
    // entry is removed before the test ends.
    popups.unregisterPopupClass(QStringLiteral("ZRStopWhenChangeResolutionWindowController"));
}

TEST(VeloquinMainWindowController, TheFirstLaunchMoreMenuOpensAboutAndHelpFromThePopupRegistry)
{
    Fixture f(false);
    FirstLaunchViewController* view = f.controller->firstLaunchController();
    ASSERT_TRUE(view);
    int abouts = 0;
    int helps = 0;
    MLPopupManager& popups = MLPopupManager::sharedInstance();
    popups.registerPopupClass(QStringLiteral("ZRAboutVeloquinWindowController"), [&abouts] { return new CountedPopup(abouts); });
    popups.registerPopupClass(QStringLiteral("HelpPopupWindowController"), [&helps] { return new CountedPopup(helps); });
    // Sends the pointer in before clicking, as a real user's would arrive, because the click
    // helper sends just a press and a release.
    const auto press = [](ZRButton* item) {
        const QPointF inside(item->width() / 2.0, item->height() / 2.0);
        QEnterEvent enter(inside, inside, item->mapToGlobal(inside));
        QApplication::sendEvent(item, &enter);
        QTest::mouseClick(item, Qt::LeftButton, {}, inside.toPoint());
    };
    view->didClickMoreButton();
    press(view->infoButton);
    EXPECT_EQ(abouts, 1);
    EXPECT_EQ(view->infoButton->cell()->buttonState(), 0) << "the item returns to normal";
    // The menu is opened afresh for the second item, as it cannot be counted on to remain open
    // after a choice.
    view->didClickMoreButton();
    press(view->helpButton);
    EXPECT_EQ(helps, 1);
    EXPECT_EQ(view->helpButton->cell()->buttonState(), 0);
    // The popups are closed before their classes are unregistered, and both are done while the
    // counters still exist.
    popups.closeAllPopups();
    popups.unregisterPopupClass(QStringLiteral("ZRAboutVeloquinWindowController"));
    popups.unregisterPopupClass(QStringLiteral("HelpPopupWindowController"));
}

// Received files stay in the Documents folder after their connection: the
// first-launch menu opens that folder too, making it first when missing.
TEST(VeloquinMainWindowController, TheFirstLaunchMoreMenuOpensTheReceivedFilesFolder)
{
    QTemporaryDir documents;
    // Qt finds the Documents folder through this file in the user's configuration folder. Pointing
    // it at the temporary folder keeps the test out of the real one.
    QFile userDirs(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(userDirs).path()));
    ASSERT_TRUE(userDirs.open(QIODevice::WriteOnly));
    userDirs.write(QStringLiteral("XDG_DOCUMENTS_DIR=\"%1\"\n").arg(documents.path()).toUtf8());
    // Closing writes the text out to disk, so it is there when the folder is looked up.
    userDirs.close();
    // Takes over opening file addresses for the test, so no file manager starts and the address
    // can be checked.
    vqtest::UrlRecorder fileManager({QStringLiteral("file")});

    Fixture f(false);
    FirstLaunchViewController* view = f.controller->firstLaunchController();
    ASSERT_TRUE(view);
    view->didClickMoreButton();
    ASSERT_TRUE(view->incomingFileButton->isVisible());
    EXPECT_EQ(view->incomingFileButton->title(), localizedString(QStringLiteral("NAS_OPT_FILE_TRANSFER_HISTORY_ABB")));
    ZRButton* item = view->incomingFileButton;
    const QPointF inside(item->width() / 2.0, item->height() / 2.0);
    QEnterEvent enter(inside, inside, item->mapToGlobal(inside));
    QApplication::sendEvent(item, &enter);
    QTest::mouseClick(item, Qt::LeftButton, {}, inside.toPoint());
    const QString folder = documents.path() + QStringLiteral("/Veloquin/Download");
    // The test never makes this folder itself, so its presence shows that the press did.
    EXPECT_TRUE(QFileInfo(folder).isDir());
    vqtest::UrlRecorder::settle();
    // Compares the whole list, so opening the folder twice would fail as well.
    EXPECT_EQ(fileManager.opened(), QStringList{QUrl::fromLocalFile(folder).toString()});
    EXPECT_FALSE(view->firstLaunchMenuView->isVisible()) << "the menu closes";

    // The file names a folder that is deleted with this test, so later lookups must not find it.
    userDirs.remove();
}

// Pointer positions here are y-down and window frames y-up. Moving from (225, 6) to (255, -14) is
// 30 right and 20 up, so the frame goes from (100, 300) to (130, 320) with its size unchanged.
TEST(VeloquinMainWindowController, TheDashboardsHeaderDragsTheWindowUntilTheSharingChannelDropsIt)
{
    Fixture f(true);
    f.connect();
    VeloquinHeaderView* header = f.controller->dashboardController()->dashboardHeaderView;
    QWidget* content = f.controller->dashboardController()->contentView();
    // The header takes the presses under the top resize strip, not the strip's.
    EXPECT_EQ(content->childAt(225, 10), header);
    EXPECT_NE(content->childAt(225, 2), header);

    VeloquinMainWindow* window = f.controller->window();
    window->setFrame(QRectF(100, 300, 344, 400));
    QTest::mousePress(header, Qt::LeftButton, {}, QPoint(225, 6));
    QTest::mouseMove(header, QPoint(255, -14));
    EXPECT_TRUE(f.controller->isDashboardDragging());
    EXPECT_EQ(window->frame(), QRectF(130, 320, 344, 400)) << "y-up: the pointer went up";
    QTest::mouseRelease(header, Qt::LeftButton, {}, QPoint(255, -14));
    EXPECT_FALSE(f.controller->isDashboardDragging());
    EXPECT_EQ(window->frame(), QRectF(130, 320, 344, 400));

    // Dragged half off the screen, the pointer reaches the phone: the drag
    // ends and the window comes back inside the screen.
    QTest::mousePress(header, Qt::LeftButton, {}, QPoint(225, 6));
    // 1200 to the right takes x from 130 to 1330, leaving 110 of the window's 344 on a screen 1440
    // wide.
    QTest::mouseMove(header, QPoint(1425, 6));
    ASSERT_TRUE(f.controller->isDashboardDragging());
    ASSERT_EQ(window->frame().x(), 1330);
    // Ends the drag with the button still down. The window is moved just far enough to fit, to
    // 1440 - 344 = 1096, and its height on the screen stays as it was.
    f.controller->shouldDropDashboard();
    EXPECT_FALSE(f.controller->isDashboardDragging());
    EXPECT_EQ(window->frame(), QRectF(1096, 320, 344, 400));
    // Balances the press, so the simulated button is up again for the tests that follow.
    QTest::mouseRelease(header, Qt::LeftButton, {}, QPoint(1425, 6));
}

TEST(VeloquinMainWindowController, ACriticalAlertAnswersTheButtonPressed)
{
    Fixture f(true);
    for (int pressed : {0, 1}) {
        QString shownText;
        // The alert runs its own loop; the user answers from inside it.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            shownText = box->text() + u'|' + box->informativeText();
            // The button is found by its text, so the test does not depend on how the box orders
            // its buttons. The answer is the position in the list handed in: 0 for Enable, 1 for
            // Cancel.
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == (pressed == 0 ? QStringLiteral("Enable") : QStringLiteral("Cancel")))
                    button->click();
            }
        });
        EXPECT_EQ(f.controller->runCriticalAlert(QStringLiteral("Input is not allowed"), QStringLiteral("Allow it"),
                                                 {QStringLiteral("Enable"), QStringLiteral("Cancel")}),
                  pressed);
        EXPECT_EQ(shownText, "Input is not allowed|Allow it");
    }
}

// The change-mode confirmation opens over the main window as its modal child,
// and lets it go when it closes.
TEST(VeloquinMainWindowController, TheChangeModePopupIsAModalChildOverTheMainWindow)
{
    Fixture f(true);
    // Empty until the controller asks for the popup, so a filled pointer shows that the factory
    // was used.
    QPointer<QWidget> popup;
    VeloquinMainWindowControllerServices services;
    services.frontEnd = &f.frontEnd;
    services.shortcuts = &f.shortcuts;
    services.makeChangeModePopup = [&] {
        popup = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
        popup->resize(360, 150);
        return popup.data();
    };
    // A second controller is needed because the fixture's own was built without a popup factory;
    // the two share the recording front end and the shortcuts.
    VeloquinMainWindowController controller(services);
    mwtest::useScreens(*controller.window());
    controller.showWindow();
    controller.window()->move(300, 100);

    controller.showChangeModePopup(false);
    ASSERT_TRUE(popup);
    EXPECT_TRUE(controller.window()->isDisable());
    // The popup is 360 wide and the window 344, so it sticks out on both sides; the centres are
    // compared instead of the edges. Vertically the popup's centre just has to lie within the
    // window.
    EXPECT_EQ(popup->frameGeometry().center().x(), controller.window()->frameGeometry().center().x());
    EXPECT_TRUE(controller.window()->frameGeometry().contains(popup->frameGeometry().center()));

    // Destroying the popup is how it closes here, and that alone must make the window usable
    // again.
    delete popup.data();
    EXPECT_FALSE(controller.window()->isDisable());
}
