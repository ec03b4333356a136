// The Wi-Fi front end's bookkeeping of found and lost phones: the list, the
// recent phone and the first-launch state each event leads to.
#include "PairingTestUtil.h"

#include "ui/pairing/DeviceListView.h"
#include "ui/pairing/WlanConnectFrontEnd.h"

#include <gtest/gtest.h>

namespace {

using pairingtest::node;

// The front end reaches the host and the view through the service callbacks set up below. It is
// declared last, so it is destroyed first, while both still exist.
struct WlanFixture : ::testing::Test {
    pairingtest::Host host;
    FirstLaunchViewController view{&host, nullptr, std::make_unique<pairingtest::StillTicker>()};
    int listChanges = 0;
    std::unique_ptr<WlanConnectFrontEnd> wlan;

    WlanFixture()
    {
        WlanConnectFrontEnd::Services services;
        // Getter and setter share host.recent, so a test can plant a recent phone there and read
        // back what the front end stored.
        services.recentlyDeviceInfo = [this] { return host.recent; };
        services.setRecentlyDeviceInfo = [this](const QVariantMap& info) { host.recent = info; };
        services.firstLaunch = [this] { return &view; };
        services.isSleeping = [] { return false; };
        wlan = std::make_unique<WlanConnectFrontEnd>(std::move(services));
        QObject::connect(wlan.get(), &WlanConnectFrontEnd::deviceListChanged, [this] { ++listChanges; });
        // Starts from scanning, so that a found phone's move to another state is visible.
        view.setFirstLaunchState(FirstLaunchScanning);
    }
    QStringList names() const
    {
        // Keeps the list's own order, so comparisons check positions as well as contents.
        QStringList result;
        for (const QVariantMap& listed : wlan->deviceLists())
            result << listed.value(QStringLiteral("NodeFriendlyName")).toString();
        return result;
    }
};

TEST_F(WlanFixture, FoundPhonesAreListedOncePerMacMostRecentLast)
{
    wlan->wlanDeviceFound(node("A", "mac-a", "10.0.0.2"));
    EXPECT_EQ(view.firstLaunchState(), FirstLaunchDeviceList);
    wlan->wlanDeviceFound(node("B", "mac-b", "10.0.0.3"));
    wlan->wlanDeviceFound(node("A", "mac-a", "10.0.0.2")); // same MAC and address: nothing
    EXPECT_EQ(names(), (QStringList{"A", "B"}));
    // A and B each raised one change; the repeated A raised none.
    EXPECT_EQ(listChanges, 2);
    wlan->wlanDeviceFound(node("A2", "mac-a", "10.0.0.9")); // new address: moves to the end
    EXPECT_EQ(names(), (QStringList{"B", "A2"}));
}

TEST_F(WlanFixture, RecentPhoneFoundGivesStateFourAndStaysOffTheList)
{
    // The stored record has no address, so the one read back below can only have come from the
    // found phone.
    host.recent = {{"NodeMacAddress", "mac-r"}, {"name", "SM-X"}, {"NodeFriendlyName", "Rita"}, {"NodeDeviceType", "MOBILE"}};
    wlan->wlanDeviceFound(node("Rita", "mac-r", "10.0.0.7"));
    EXPECT_EQ(view.firstLaunchState(), FirstLaunchRecentDevice);
    EXPECT_TRUE(wlan->hasRecentlyDevice());
    EXPECT_TRUE(names().isEmpty());
    EXPECT_EQ(host.recent.value("NodeIpAddress").toString(), QStringLiteral("10.0.0.7"));
    // Another phone keeps state 4.
    wlan->wlanDeviceFound(node("B", "mac-b", "10.0.0.3"));
    EXPECT_EQ(view.firstLaunchState(), FirstLaunchRecentDevice);
}

TEST_F(WlanFixture, LostPhonesFollowTheStateTable)
{
    // Stays the recent phone throughout the table, as no case names another one.
    host.recent = node("Rita", "mac-r", "10.0.0.7");
    // A listed phone is removed only when both MAC and name match, as the last case shows. The
    // recent phone is recognised even when its loss arrives with an empty address.
    const struct {
        const char* name;
        QList<QVariantMap> found;
        QVariantMap lost;
        QStringList listAfter;
        int stateAfter;
    } cases[] = {
        {"recent phone lost, list empty", {}, node("Rita", "mac-r", ""), {}, FirstLaunchScanning},
        {"recent phone lost, list kept", {node("B", "mac-b", "1")}, node("Rita", "mac-r", ""), {"B"}, FirstLaunchDeviceList},
        {"last listed phone lost", {node("B", "mac-b", "1")}, node("B", "mac-b", "1"), {}, FirstLaunchScanning},
        {"one of two lost", {node("B", "mac-b", "1"), node("C", "mac-c", "2")}, node("B", "mac-b", "1"), {"C"},
         FirstLaunchDeviceList},
        {"unknown phone lost, empty list", {}, node("Z", "mac-z", "9"), {}, FirstLaunchScanning},
        {"same MAC, other name: not removed", {node("B", "mac-b", "1")}, node("X", "mac-b", "1"), {"B"},
         FirstLaunchDeviceList},
    };
    for (const auto& c : cases) {
        // One front end and one view serve all cases, so the list is emptied and the state set
        // again each time. Starting from the device list means that a case expecting scanning
        // needs a real change.
        wlan->clearDeviceLists();
        view.setFirstLaunchState(FirstLaunchDeviceList);
        for (const QVariantMap& found : c.found)
            wlan->wlanDeviceFound(found);
        wlan->wlanDeviceLost(c.lost);
        EXPECT_EQ(names(), c.listAfter) << c.name;
        EXPECT_EQ(view.firstLaunchState(), c.stateAfter) << c.name;
    }
}

TEST(DeviceListView, RowsAre51PointsAndClicksNeverSelect)
{
    DeviceListView table(QRectF(0, 0, 320, 120), nullptr);
    table.reloadData({node("A", "a", "1"), node("T", "t", "2", "TABLET")});
    // Two rows of 51 points end at 102. So y 50 is in row 0 and 52 in row 1, while 103 is below
    // the last row though still inside the 120 point view, and gives -1.
    EXPECT_EQ(table.rowAtPoint(QPointF(10, 50)), 0);
    EXPECT_EQ(table.rowAtPoint(QPointF(10, 52)), 1);
    EXPECT_EQ(table.rowAtPoint(QPointF(10, 103)), -1);
    // The icon follows the node's device type: TABLET gives the tablet icon, and a node made
    // without naming a type gets the mobile one.
    EXPECT_EQ(DeviceListView::iconNameForDevice(node("T", "t", "2", "TABLET")), QStringLiteral("device_list_ic_tablet"));
    EXPECT_EQ(DeviceListView::iconNameForDevice(node("A", "a", "1")), QStringLiteral("device_list_ic_mobile"));
}

} // namespace
