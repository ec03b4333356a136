// The phone's favourites through the main window: the held list on a new
// dashboard, a click on a favourite reaching the connection controller, the
// list stored per phone, and the bar's rows laid out under the header without
// covering its buttons.
#include "MainWindowTestUtil.h"

#include "QtTestUtil.h"
#include "common/UserDefaultUtil.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "ui/favorites/FavoriteAppBar.h"
#include "ui/mainwindow/VeloquinMainWindowController.h"
#include "ui/toolkit/ZRButton.h"

#include <gtest/gtest.h>

#include <QListView>

namespace {

// Drives a real main window controller through recorded service callbacks and checks what the
// favourites bar does with them. Fixture wires the callbacks to its own fields, so a test sets the
// held list or the phone's apps, calls connect() to bring up a dashboard, clicks items by index
// and reads the resulting calls. The user defaults are process-wide and outlive a fixture, which
// is why its constructor resets the keys that would carry state between tests. The bar belongs to
// the dashboard, so connect() has to come before use of bar().
platform::UserDefaults& defaults() { return platform::UserDefaults::standardUserDefaults(); }

// Builds one favourite in the map form the controller takes. The package key is left out
// altogether when there is no package, so built-in entries compare equal to entries without the
// key.
QVariantMap entry(const QString& name, int tag, const QString& package = {})
{
    QVariantMap app{{"name", name}, {"tag", tag}};
    if (!package.isEmpty())
        app.insert("PACKAGENAME", package);
    return app;
}

// Mirroring twice, file transfer, `apps` phone apps, then Add.
QVariantList favourites(int apps)
{
    // Three fixed entries come first, so app i sits at index 3 + i and Add at 3 + apps. With
    // favourites(1) that is App 0 at 3 and Add at 4, the indexes the click tests rely on.
    QVariantList list{entry("Phone Mirroring", 0), entry("Phone Mirroring", 0), entry("File_Transferor", 5)};
    for (int i = 0; i < apps; ++i)
        list << entry(QStringLiteral("App %1").arg(i), 2, QStringLiteral("com.example.app%1").arg(i));
    list << entry("Add", 1);
    return list;
}

// Members are destroyed in reverse order, so the controller goes first, while the front end and
// the fields its callbacks reach through this still exist. Keep it declared last.
struct Fixture {
    mwtest::RecordingFrontEnd frontEnd;
    QVariantList held;
    // The phone's app list once its icons are in; none before.
    std::optional<QVariantList> phoneApps;
    QStringList calls;
    std::unique_ptr<VeloquinMainWindowController> controller;

    Fixture()
    {
        // These records persist in the defaults, so a mode or window frame stored by an earlier
        // test would otherwise decide how this window starts.
        for (const char* key : {"VELOQUIN_MODE", "OPENED_MUSIC", "NSWindow Frame VeloquinMainWindow",
                                "NSWindow Frame VeloquinDashboardView"})
            defaults().removeObject(QString::fromLatin1(key));
        defaults().setBool(QStringLiteral("DID_CLICK_SCAN"), true);
        // No drop zone growing the window behind the tests' backs.
        defaults().setBool(QStringLiteral("SHOW_FILE_SHARING_FIELD"), false);
        VeloquinMainWindowControllerServices services;
        services.frontEnd = &frontEnd;
        controller = std::make_unique<VeloquinMainWindowController>(services);
        VeloquinMainWindowFavoritesServices favorites;
        // The callbacks read the fixture's fields when they are called, not when they are
        // installed. A test can therefore set held or phoneApps after construction, as long as it
        // does so before the controller asks.
        favorites.listFavoriteApps = [this] { return held; };
        // The default list has two apps, so it differs from the held lists of one and three apps
        // and an assertion can tell which source was used.
        favorites.defaultFavoriteApps = [] { return favourites(2); };
        favorites.favouriteAppInfo = [this] { return phoneApps; };
        favorites.handlePSSWindowState = [this] { calls << "mirroring"; };
        favorites.launchAppWithPackageName = [this](const QVariantMap& app) {
            calls << "launch " + app.value("PACKAGENAME").toString();
        };
        favorites.runFileTransferSelectedWithTag = [this](int tag) { calls << QStringLiteral("files %1").arg(tag); };
        favorites.closeToolBox = [this] { calls << "closeToolBox"; };
        controller->setFavoritesServices(favorites);
        controller->setTiming({0.01});
        controller->setCrossFadeTickerFactory([] { return std::make_unique<mwtest::ManualTicker>(); });
        mwtest::useScreens(*controller->window());
        controller->showWindow();
        // Sets a known frame after the window is shown, whatever placement showWindow() chose; the
        // layout test compares heights relative to its own starting point.
        controller->window()->setFrame(QRectF(100, 100, 344, 451));
    }

    // Announces a connected phone the way the rest of the program hears of it, by notification.
    // The device code contains a slash and a backslash, so storing under it also tests that such
    // characters survive in a key.
    void connect()
    {
        platform::NotificationCenter::defaultCenter().post(
            QStringLiteral("MenuBarShowConnectedPopupNotification"), this,
            {{QStringLiteral("MenuBarDeviceNameKey"), QStringLiteral("Meadow")},
             {QStringLiteral("RegistryDeviceCode"), QStringLiteral("a/b\\c")}});
    }

    DashBoardViewController* dashboard() const { return controller->dashboardController(); }
    FavoriteAppBar* bar() const { return dashboard()->favoriteBar(); }
    // Runs the bar's item as a left click on it does.
    void click(int index)
    {
        bar()->clickItem(index);
        // Lets the event loop run for 20 ms after the click, so that work the click queues can
        // reach the recorded calls before the test looks at them.
        vqtest::spinFor(20);
    }
};

TEST(MainWindowFavorites, TheHeldListRunsAtOnceWhileDefaultsWaitForThePhone)
{
    {
        Fixture f;
        f.held = favourites(3);
        f.connect();
        ASSERT_TRUE(f.bar());
        // A held list is shown as it is and makes the bar usable at once: the icons equal held
        // entry for entry, and both flags below are already true.
        EXPECT_EQ(f.dashboard()->icons(), f.held);
        EXPECT_TRUE(f.bar()->canRunApp());
        EXPECT_TRUE(f.bar()->isLoaded());
    }
    {
        Fixture f;
        f.connect();
        ASSERT_TRUE(f.bar());
        // With held left empty the controller falls back to the default list, favourites(2). It is
        // only a display so far: the apps cannot be run and the bar does not count as loaded.
        EXPECT_EQ(f.dashboard()->icons(), favourites(2));
        EXPECT_FALSE(f.bar()->canRunApp());
        EXPECT_FALSE(f.bar()->isLoaded());
    }
}

TEST(MainWindowFavorites, ClicksReachTheConnectionControllerByKind)
{
    Fixture f;
    f.held = favourites(1);
    f.connect();
    ASSERT_TRUE(f.bar());
    // In favourites(1), index 2 is file transfer, 3 is App 0, and 0 and 1 are both mirroring. File
    // transfer and the app close the tool box before they act, while mirroring makes a single
    // call.
    f.click(2);
    f.click(3);
    f.click(0);
    // Again within the guard: nothing.
    f.click(1);
    // The transfer callback receives 0, not the 5 that the entry carries as its tag. The list
    // holds one "mirroring" although two mirroring items were clicked, because the second came
    // within the guard.
    EXPECT_EQ(f.calls,
              QStringList({"closeToolBox", "files 0", "closeToolBox", "launch com.example.app0", "mirroring"}));
    // The header's mirroring button is the same guarded favourite.
    f.dashboard()->actionPhoneMirroring();
    // Still one: the header's action shares the guard with the bar's items, so it cannot start
    // mirroring a second time right after the click on index 0.
    EXPECT_EQ(f.calls.count("mirroring"), 1);
}

TEST(MainWindowFavorites, ChangesAreStoredUnderThePhonesSerialOnly)
{
    Fixture f;
    f.held = favourites(2);
    f.connect();
    ASSERT_TRUE(f.bar());
    // deleteFavoriteApp() takes no index and acts on the item whose menu was shown last, so this
    // call has to come first. Index 3 is App 0.
    f.bar()->showFavoriteMenu(3, false);
    f.bar()->deleteFavoriteApp();
    // Reads back through the shared store with the raw device code, as posted by connect(), so
    // both sides must turn it into the same key.
    const auto stored = UserDefaultUtil::sharedInstance().getListFavoritesAppByDeviceCode(QStringLiteral("a/b\\c"));
    ASSERT_TRUE(stored);
    // favourites(2) has six entries; without App 0 five are left and App 1 moves from index 4 to
    // 3.
    ASSERT_EQ(stored->size(), 5);
    EXPECT_EQ(stored->at(3).toMap().value("name"), "App 1");

    // The connection gone: nothing is stored any more, the opening-app record is cleared.
    f.controller->checkThisOpeningAppIsOnDashBoard({{"PACKAGENAME", "com.example.app1"}, {"ACTIVITYNAME", "Main"}});
    // Shows that the record exists while connected, so the check after the disconnection proves a
    // clearing and not a record that was never made.
    ASSERT_TRUE(f.controller->favorites().openingAppInfo());
    f.controller->closeDashBoardByError();
    EXPECT_FALSE(f.controller->favorites().openingAppInfo());
    EXPECT_FALSE(f.controller->favorites().storeUserCustomize());
}

// A phone's apps never reach the next phone's picker: the picker of a
// connection goes with it.
TEST(MainWindowFavorites, TheNextPhonesPickerOffersNothingOfTheLastPhone)
{
    Fixture f;
    f.held = favourites(1);
    // The apps are set before the connection, so the first picker has them from the start and
    // lists both.
    f.phoneApps = QVariantList{entry("Atlas", 2, "com.a.atlas"), entry("Birch", 2, "com.a.birch")};
    f.connect();
    ASSERT_TRUE(f.bar());
    f.click(4);  // Add
    FavouritesAppWindowController* picker = f.controller->favorites().favoritesAppPopup();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->listApp().size(), 2);
    picker->didClickCancelButton();
    f.controller->closeDashBoardByError();

    // Phone B, its icons still on their way.
    f.phoneApps.reset();
    // phoneApps is none here, not an empty list: the second phone has not answered yet. The picker
    // must show that as no apps and not fall back on what it listed before.
    f.connect();
    ASSERT_TRUE(f.bar());
    f.click(4);
    picker = f.controller->favorites().favoritesAppPopup();
    ASSERT_TRUE(picker);
    EXPECT_TRUE(picker->listApp().isEmpty()) << "the last phone's apps are offered";
    // Selecting row 0 of an empty list must not enable Add, or the dialog could confirm an app
    // that does not exist.
    picker->setSelectedIndexes({0});
    EXPECT_FALSE(picker->isAddEnabled());

    // The new list alone changes nothing in the open picker; the notification posted next makes it
    // read the list again, and then exactly the second phone's one app appears.
    f.phoneApps = QVariantList{entry("Cedar", 2, "com.b.cedar")};
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("DOWNLOADED_ICON"));
    ASSERT_EQ(picker->listApp().size(), 1);
    EXPECT_EQ(picker->listApp().first().toMap().value("name"), "Cedar");
    picker->didClickCancelButton();
}

TEST(MainWindowFavorites, TheBarSitsUnderTheHeaderAndASecondRowGrowsTheWindow)
{
    Fixture f;
    f.held = favourites(3);
    f.connect();
    ASSERT_TRUE(f.bar());
    VeloquinMainWindow* window = f.controller->window();
    QWidget* content = f.dashboard()->contentView();
    QWidget* container = f.dashboard()->favoriteAppContainer;
    QWidget* header = f.dashboard()->dashboardHeaderView;
    // The same checks run for one row, two rows and one row again; the state text is what tells a
    // failure in one pass from the others.
    const auto checkLayout = [&](const char* state) {
        EXPECT_EQ(content->size(), window->size()) << state;
        // Right under the header, above the notification area.
        EXPECT_EQ(container->geometry().top(), header->geometry().bottom() + 1) << state;
        EXPECT_LE(container->geometry().bottom(), f.dashboard()->notificationsView->geometry().top()) << state;
        // The border keeps its sides and bottom whatever the header shows.
        EXPECT_EQ(f.dashboard()->contentView()->leftFrame().width(), 10) << state;
        EXPECT_EQ(f.dashboard()->contentView()->rightFrame().width(), 10) << state;
        EXPECT_EQ(f.dashboard()->contentView()->botFrame().height(), 10) << state;
        // The picture is rendered from the widget, so the pixel test covers what is painted at the
        // left edge halfway down and not only the frame's geometry.
        const QImage picture = content->grab().toImage();
        EXPECT_EQ(picture.pixelColor(0, content->height() / 2), QColor(0xdc, 0xdc, 0xdc)) << state << ": left edge";
        // The header's buttons take their clicks.
        for (ZRButton* button :
             {f.dashboard()->moreButton, f.dashboard()->minimizeButton, f.dashboard()->closeButton}) {
            // The button's centre is mapped to window coordinates because childAt() looks there
            // for the topmost child. A bar row lying over the header would be returned in place of
            // the button.
            const QPoint centre = button->mapTo(window, button->rect().center());
            EXPECT_EQ(window->childAt(centre), button) << state;
        }
    };
    checkLayout("one row");

    const int oneRow = window->height();
    // The notification area's height is kept for comparison: a second row has to be paid for by
    // the window and must not squeeze this area.
    const int notifications = f.dashboard()->notificationsView->height();
    // favourites(4) has eight entries against the seven of favourites(3). That one more entry
    // expands the bar, and the window gains 45 pixels for the row.
    f.controller->setDashboardIcons(favourites(4));
    EXPECT_TRUE(f.bar()->isExpanded());
    EXPECT_EQ(window->height(), oneRow + 45);
    EXPECT_EQ(f.dashboard()->notificationsView->height(), notifications);
    checkLayout("two rows");

    f.controller->setDashboardIcons(favourites(3));
    // Going back to seven entries must take off the same 45 pixels; otherwise the window would
    // grow a little with each change of the list.
    EXPECT_EQ(window->height(), oneRow);
    checkLayout("one row again");
}

}  // namespace
