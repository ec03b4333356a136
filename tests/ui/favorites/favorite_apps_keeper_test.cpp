// Per-phone storing, merging picks, the opening-app checks, click dispatch
// and the picker released with its connection.
#include "FavoritesTestUtil.h"

#include "common/UserDefaultUtil.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QImage>
#include <QPointer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace favtest;

namespace {

// Exercises the keeper against a recording host, a defaults store in a temporary folder and a
// clock the tests move by hand. Picks and saves go from the host's icon list through the keeper
// into the store under the current serial, and `stored` reads them back by the same serial. The
// opening-app checks leave their answers in the keeper, and clicks show up in the host's `calls`.
// Members are declared in order of dependency: the store needs the defaults, and the keeper needs
// host, store and clock, so the keeper is destroyed first.
class KeeperTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path = dir.filePath("defaults.conf");
    std::unique_ptr<platform::UserDefaults> defaults = std::make_unique<platform::UserDefaults>(path);
    UserDefaultUtil store{*defaults};
    RecordingHost host;
    std::chrono::steady_clock::time_point now{};
    FavoriteAppsKeeper keeper{host, store, [this] { return now; }};

    // Looks under the serial the host has now, so a test that changes `host.serial` also changes
    // where this reads. No value means that no list is held for that serial.
    std::optional<QVariantList> stored() const { return store.getListFavoritesAppByDeviceCode(host.serial); }
};

TEST_F(KeeperTest, PicksGoBeforeAddUntilTheRowIsFull)
{
    host.icons = dashboard(14);
    // Fourteen entries leave one place. The entry marked ON is passed over, Taken goes in at row
    // 13 and pushes Add to 14, and Late finds the row full.
    keeper.addFavoriteApps({app("Skipped", "com.x.on", "M", true), app("Taken", "com.x.t", "M"), app("Late", "com.x.l", "M")});
    ASSERT_EQ(host.icons.size(), 15);
    EXPECT_EQ(names(host.icons).at(13), "Taken");
    EXPECT_EQ(names(host.icons).last(), "Add");
    EXPECT_FALSE(names(host.icons).contains("Late"));
    EXPECT_EQ(names(*stored()), names(host.icons));
}

TEST_F(KeeperTest, AFullRowTakesNothingAndStoresNothing)
{
    host.icons = dashboard(15);
    keeper.addFavoriteApps({app("New", "com.x.n", "M")});
    EXPECT_EQ(host.icons.size(), 15);
    EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(KeeperTest, NothingIsStoredWithoutSerialOrList)
{
    host.serial.clear();
    host.icons = dashboard(5);
    EXPECT_FALSE(keeper.storeUserCustomize());
    host.serial = "SN-1";
    host.icons.clear();
    EXPECT_FALSE(keeper.storeUserCustomize());
    EXPECT_EQ(stored(), std::nullopt);
}

// A serial is peer input: it must land in its own key and nowhere else.
TEST_F(KeeperTest, SerialsRoundTripWithoutTouchingOtherKeys)
{
    // Two values outside the favourites group, one under a name later used as a serial, show
    // whether a save strays into another key.
    defaults->setObject("TRANSPARENCY_VALUE", "40");
    defaults->setObject("SN0001", "keep");
    QImage icon(8, 8, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    for (const QString& serial : {QStringLiteral("a/b\\c"), QStringLiteral("%41"), QStringLiteral("TRANSPARENCY_VALUE"),
                                 QStringLiteral("line\nbreak")}) {
        SCOPED_TRACE(serial.toStdString());
        host.serial = serial;
        host.icons = dashboard(5);
        QVariantMap withIcon = host.icons[3].toMap();
        withIcon.insert("icon", icon);
        host.icons[3] = withIcon;
        ASSERT_TRUE(keeper.storeUserCustomize());
        const auto back = stored();
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(names(*back), names(host.icons));
        EXPECT_EQ(back->at(3).toMap().value("icon").value<QImage>().pixelColor(1, 1), QColor(Qt::red));
    }
    // A second object reads the same file below, so pending writes must reach the disk first; the
    // first object's own values would prove nothing about the file.
    defaults->waitUntilWritten();
    platform::UserDefaults reread(path);
    EXPECT_EQ(reread.stringForKey("TRANSPARENCY_VALUE"), "40");
    EXPECT_EQ(reread.stringForKey("SN0001"), "keep");
    EXPECT_EQ(UserDefaultUtil::favoriteAppsKey("a/b\\c"), "FavoriteApps/a%2Fb%5Cc");
    // The percent sign is escaped too: otherwise the serial `%41` could be decoded to A and share
    // that serial's key.
    EXPECT_EQ(UserDefaultUtil::favoriteAppsKey("%41"), "FavoriteApps/%2541");
    EXPECT_NE(UserDefaultUtil::favoriteAppsKey("%41"), UserDefaultUtil::favoriteAppsKey("A"));
}

TEST_F(KeeperTest, OpeningAppChecks)
{
    const QVariantMap contactsOther = app("Contacts", "com.android.contacts", "Dialer");
    host.phoneApps = {app("Contacts", "com.android.contacts", "People"), app("Maps", "com.x.maps", "M"),
                      app("Recents", "com.android.systemui", "com.android.systemui.recents.RecentsActivity")};
    host.icons = dashboard(5);
    // Row 3 gets contacts with the Dialer activity while the phone's list has People, so the
    // package alone cannot decide whether the opening app is on the dashboard.
    host.icons.insert(3, contactsOther);

    struct Case {
        const char* what;
        QVariantMap opening;
        int icons;
        bool supportAdd;
        bool onDashboard;
    };
    const QList<Case> cases{
        {"the recent-apps screen is never offered",
         {{"PACKAGENAME", "com.android.systemui"}, {"ACTIVITYNAME", "com.android.systemui.recents.RecentsActivity"}}, 6,
         false, false},
        {"contacts with another activity is offered",
         {{"PACKAGENAME", "com.android.contacts"}, {"ACTIVITYNAME", "People"}}, 6, true, false},
        {"contacts with the same activity is there (removal offered)",
         {{"PACKAGENAME", "com.android.contacts"}, {"ACTIVITYNAME", "Dialer"}}, 6, true, true},
        {"an app missing from the phone's list is not offered", {{"PACKAGENAME", "com.x.none"}, {"ACTIVITYNAME", "M"}}, 6,
         false, false},
        {"a full row offers no adding", {{"PACKAGENAME", "com.x.maps"}, {"ACTIVITYNAME", "M"}}, 15, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The list is shared by the cases and only grows, so a case with more icons must come
        // after those with fewer. The first four cases keep the six entries; the last adds nine
        // fillers to reach 15.
        while (host.icons.size() < c.icons)
            host.icons.insert(4, app("Filler", "com.x.filler", "F"));
        keeper.checkAppIsOnListAll(c.opening);
        keeper.checkThisOpeningAppIsOnDashBoard(c.opening);
        keeper.checkNumberAppOnDashBoard();
        EXPECT_EQ(keeper.isAppSupportAdd(), c.supportAdd);
        EXPECT_EQ(keeper.isAppExistedOnDashboard(), c.onDashboard);
        EXPECT_EQ(keeper.openingAppInfo(), c.opening);
    }
    EXPECT_TRUE(host.calls.contains("refresh"));
}

TEST_F(KeeperTest, ClicksDispatchByKindAndMirroringIsGuardedForThreeSeconds)
{
    keeper.setSelectedApp(FavoriteAppsKeeper::PhoneMirroring);
    // The clock starts at zero and the first click still counts. At 2999 ms the second is ignored,
    // and at 3000 ms the third toggles again, so an ignored click does not restart the wait.
    keeper.handleSelectedFavouriteAppWithPackage({});
    now += std::chrono::milliseconds(2999);
    keeper.handleSelectedFavouriteAppWithPackage({});
    EXPECT_EQ(host.calls.count("toggle"), 1);
    now += std::chrono::milliseconds(1);
    keeper.handleSelectedFavouriteAppWithPackage({});
    EXPECT_EQ(host.calls.count("toggle"), 2);

    host.calls.clear();
    keeper.setSelectedApp(FavoriteAppsKeeper::PhoneApp);
    keeper.handleSelectedFavouriteAppWithPackage(app("Maps", "com.x.maps", "M"));
    keeper.setSelectedApp(FavoriteAppsKeeper::FileTransfer);
    keeper.handleSelectedFavouriteAppWithPackage({});
    keeper.setSelectedApp(9);
    keeper.handleSelectedFavouriteAppWithPackage({});
    EXPECT_EQ(host.calls, (QStringList{"closeToolBox", "launch com.x.maps", "closeToolBox", "files 0"}));
}

}  // namespace

namespace {

// The connection ends while its picker is open, and the icons' notice of
// the old download arrives before the picker is gone: nothing reaches the
// keeper, and the next connection's picker starts empty.
TEST_F(KeeperTest, APickerReleasedWhileOpenHearsNothingMore)
{
    host.icons = dashboard(5);
    host.phoneApps = {app("Atlas", "com.a.atlas", "Main")};
    keeper.addFavouriteAppToDashBoard();
    QPointer<FavouritesAppWindowController> first = keeper.favoritesAppPopup();
    ASSERT_TRUE(first && first->window()->isVisible());

    keeper.releasePicker();
    keeper.releasePicker();
    EXPECT_EQ(keeper.favoritesAppPopup(), nullptr);
    ASSERT_TRUE(first) << "deleted under a caller that may be one of its own";
    EXPECT_FALSE(first->window()->isVisible());
    // With the icons unloaded the host gives no list, so a picker still listening would lose its
    // one entry on this notice.
    host.iconsLoaded = false;
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("DOWNLOADED_ICON"));
    EXPECT_EQ(first->listApp().size(), 1) << "the released picker still took the keeper's list";
    // No event loop runs in this test, so the deferred deletion happens only when its event is
    // sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);

    keeper.addFavouriteAppToDashBoard();
    ASSERT_TRUE(keeper.favoritesAppPopup());
    EXPECT_TRUE(keeper.favoritesAppPopup()->listApp().isEmpty());
    keeper.releasePicker();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
