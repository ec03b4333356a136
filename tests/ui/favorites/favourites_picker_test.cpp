// The picker: what it offers, when Add is allowed, the busy indicator and
// its frame after a move.
#include "FavoritesTestUtil.h"

#include "common/UserDefaultUtil.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "ui/favorites/FavouritesAppWindowController.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

using namespace favtest;

namespace {

// Opens the picker through the keeper and checks what it offers and what its buttons do. The
// phone's list less the dashboard's entries becomes the picker's list; selected rows index that
// list, and OK passes the picks through the keeper into the host's icons. Host fields must be set
// before `openPicker`, since opening works from their values at that moment. Defaults in a
// temporary folder keep the saves away from the user's own settings.
class PickerTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<platform::UserDefaults> defaults = std::make_unique<platform::UserDefaults>(dir.filePath("d.conf"));
    UserDefaultUtil store{*defaults};
    RecordingHost host;
    FavoriteAppsKeeper keeper{host, store};

    FavouritesAppWindowController& openPicker()
    {
        keeper.addFavouriteAppToDashBoard();
        return *keeper.favoritesAppPopup();
    }
};

TEST_F(PickerTest, OffersOnlyAppsMissingFromTheDashboardAndAddsThePicks)
{
    host.icons = dashboard(5); // holds A0
    host.phoneApps = {host.icons[3], app("Maps", "com.x.maps", "M"), app("Notes", "com.x.notes", "N")};
    FavouritesAppWindowController& picker = openPicker();
    EXPECT_TRUE(picker.window()->isVisible());
    EXPECT_EQ(names(picker.listApp()), (QStringList{"Maps", "Notes"}));
    // Five of the 15 places are taken, which leaves 10 to pick; the title counts against that
    // number.
    EXPECT_EQ(picker.itemsLimit(), 10);
    EXPECT_EQ(picker.titleText(), "Add favourites    0/10");

    // Row 1 is an index into the offered list, where it means Notes, and not into the phone's
    // list, where it would mean Maps.
    picker.setSelectedIndexes({1});
    EXPECT_EQ(picker.titleText(), "Add favourites    1/10");
    ASSERT_TRUE(picker.isAddEnabled());
    picker.didClickOkButton();
    EXPECT_FALSE(picker.window()->isVisible());
    EXPECT_EQ(names(host.icons),
              (QStringList{"Phone Mirroring", "Phone Mirroring", "File_Transferor", "A0", "Notes", "Add"}));
}

TEST_F(PickerTest, ThePhonesListMarkingAnAppAsOnTheDashboardStillHidesIt)
{
    host.icons = dashboard(5); // holds A0, without the phone list's mark
    QVariantMap marked = host.icons[3].toMap();
    // Only the phone's copy carries the mark, so comparing whole maps would miss the match and
    // offer A0 a second time.
    marked.insert("ON", true);
    host.phoneApps = {marked, app("Maps", "com.x.maps", "M")};
    EXPECT_EQ(names(openPicker().listApp()), QStringList{"Maps"});
}

TEST_F(PickerTest, AnAppAddedWhileThePickerShowsIsOfferedAndPicked)
{
    host.icons = dashboard(5);
    host.phoneApps = {app("Maps", "com.x.maps", "M")};
    FavouritesAppWindowController& picker = openPicker();
    picker.setSelectedIndexes({0});
    QVariantList grown = picker.listApp();
    grown.append(app("Notes", "com.x.notes", "N"));
    picker.setListApp(grown);
    EXPECT_EQ(names(picker.listApp()), (QStringList{"Maps", "Notes"}));
    EXPECT_TRUE(picker.selectedIndexes().isEmpty()) << "rows may have moved: the selection starts again";
    picker.setSelectedIndexes({1});
    picker.didClickOkButton();
    EXPECT_EQ(names(host.icons),
              (QStringList{"Phone Mirroring", "Phone Mirroring", "File_Transferor", "A0", "Notes", "Add"}));
}

TEST_F(PickerTest, AddIsEnabledOnlyForAPickCountThatFits)
{
    host.phoneApps = {app("P0", "com.p0", "M"), app("P1", "com.p1", "M"), app("P2", "com.p2", "M")};
    struct Case {
        int icons;
        QList<int> selected;
        bool enabled;
    };
    // With 13 icons two places are free, so two picks pass and three do not. With 15 even one is
    // too many, and an empty selection does not enable Add.
    for (const Case& c : QList<Case>{{15, {0}, false},
                                     {15, {0, 1, 2}, false},
                                     {13, {0, 1, 2}, false},
                                     {13, {0, 1}, true},
                                     {13, {}, false}}) {
        SCOPED_TRACE(c.icons);
        // The dashboard changes between openings, so the number of free places has to be worked
        // out again when the picker opens.
        host.icons = dashboard(c.icons);
        FavouritesAppWindowController& picker = openPicker();
        picker.setSelectedIndexes(c.selected);
        EXPECT_EQ(picker.isAddEnabled(), c.enabled);
    }
}

TEST_F(PickerTest, BusyUntilTheIconsArrive)
{
    host.icons = dashboard(5);
    // The host now answers with no list, so the picker opens empty and busy until the notice makes
    // it ask again.
    host.iconsLoaded = false;
    host.phoneApps = {app("Maps", "com.x.maps", "M")};
    FavouritesAppWindowController& picker = openPicker();
    EXPECT_TRUE(picker.isBusy());
    EXPECT_TRUE(picker.listApp().isEmpty());

    host.iconsLoaded = true;
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("DOWNLOADED_ICON"));
    EXPECT_FALSE(picker.isBusy());
    EXPECT_EQ(names(picker.listApp()), QStringList{"Maps"});
}

TEST_F(PickerTest, ReopensAtItsLoadTimeFrameAndCloseIconCancels)
{
    host.icons = dashboard(5);
    FavouritesAppWindowController& picker = openPicker();
    const QRect home = picker.centerFrame();
    // Placed at load, not left to the window system's corner.
    EXPECT_EQ(home.center(), QGuiApplication::primaryScreen()->availableGeometry().center());
    picker.window()->move(home.topLeft() + QPoint(120, 80));
    // A move lasts only until the window closes: closing already puts back the frame chosen at
    // load, before any reopening.
    picker.didClickCloseButton();
    EXPECT_TRUE(picker.wasCanceled());
    EXPECT_EQ(picker.window()->geometry(), home);
    // The keeper shows the same controller again, so `picker` stays valid and its cancelled mark
    // has to be cleared on opening.
    openPicker();
    EXPECT_FALSE(picker.wasCanceled());
    EXPECT_EQ(picker.window()->geometry(), home);
}

}  // namespace
