// The dashboard menu's composition, titles and tool tips, the hotspot
// routine's choice, the signal texts, the battery facts, the resize frames
// and the hit areas: decisions tested apart from the widgets.
#include "ui/dashboard/DashboardMenuRules.h"
#include "ui/dashboard/DashboardResizeGeometry.h"


#include <gtest/gtest.h>

namespace {

using namespace dashboardmenu;

// QList equality compares position by position, so a reordered menu fails a case just as a missing
// row does.
struct CompositionCase {
    const char* name;
    ConnectionFacts facts;
    QList<Item> items;
    bool hotspotDisabled;
};

// The call and the hotspot switch default to off, so a case spells them out just where they
// matter. The SIM state is passed through unchecked, which lets one case use 2, neither of the
// values for present and absent.
ConnectionFacts facts(bool usb, int sim, bool call = false, bool working = false)
{
    ConnectionFacts f;
    f.overUSB = usb;
    f.simState = sim;
    f.callOnComputer = call;
    f.hotspotWorking = working;
    return f;
}

// The full menu in its order, eleven entries. The cases derive their shorter lists from it by
// removal, so a change of order is made here once.
const QList<Item> kAll{SharingItem, HotspotItem,     BrowseItem, Separator1, SettingsItem, IncomingFilesItem,
                       InformationItem, HelpItem, TipsItem, Separator2, ScanItem};

// The list comes in by value, so kAll stays as it is. The remaining items keep their order, and an
// item that is not in the list is passed over: kAll without BrowseItem and HotspotItem leaves
// nine.
QList<Item> without(QList<Item> items, std::initializer_list<Item> removed)
{
    for (Item item : removed)
        items.removeOne(item);
    return items;
}

TEST(DashboardMenuRules, CompositionFollowsConnectionSimCallAndHotspotWork)
{
    // Browse needs USB, and SIM state 0 takes the hotspot row away. What greys that row depends on
    // the connection: over USB a running switch, on Wi-Fi a call. With SIM state 2 the row stays,
    // and the running switch does not grey it.
    const CompositionCase cases[] = {
        {"USB with SIM", facts(true, 1), kAll, false},
        {"USB without SIM", facts(true, 0), without(kAll, {HotspotItem}), false},
        {"USB during a hotspot switch", facts(true, 1, false, true), kAll, true},
        {"USB, unknown SIM state, switch running", facts(true, 2, false, true), kAll, false},
        {"Wi-Fi with SIM", facts(false, 1), without(kAll, {BrowseItem}), false},
        {"Wi-Fi during a call", facts(false, 1, true), without(kAll, {BrowseItem}), true},
        {"Wi-Fi without SIM", facts(false, 0), without(kAll, {BrowseItem, HotspotItem}), false},
    };
    for (const auto& c : cases) {
        const Composition result = compose(c.facts);
        EXPECT_EQ(result.items, c.items) << c.name;
        EXPECT_EQ(result.hotspotDisabled, c.hotspotDisabled) << c.name;
    }
    // Nine rows, the two separators included.
    EXPECT_EQ(compose(facts(false, 0)).items.size(), 9);
}

TEST(DashboardMenuRules, TitlesFollowTheManagerAndThePhone)
{
    // Of the three states tried, 2 alone offers to disable sharing; 3 belongs to another use of
    // the same manager, so the sharing row still offers to enable.
    EXPECT_EQ(sharingTitleKey(2), "NAS_KMS_DISABLE"); // sharing
    EXPECT_EQ(sharingTitleKey(3), "NAS_KMS_ENABLE");  // the dashboard
    EXPECT_EQ(sharingTitleKey(1), "NAS_KMS_ENABLE");
    // Manager state 3 or phone state 1 is enough for the disable title. Manager state 2 gives no
    // key at all, whatever the phone says, and the optional keeps that apart from an empty key.
    struct {
        int manager, phone;
        std::optional<QString> key;
    } const cases[] = {
        {3, 0, "NAS_INSTANT_HOTSPOT_DISABLE"}, {0, 1, "NAS_INSTANT_HOTSPOT_DISABLE"},
        {0, 0, "NAS_INSTANT_HOTSPOT_ENABLE"},  {1, 0, "NAS_INSTANT_HOTSPOT_ENABLE"},
        {2, 7, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hotspotTitleKey(c.manager, c.phone), c.key) << c.manager << "/" << c.phone;
}

TEST(DashboardMenuRules, OnlyTitlesOf34CharactersOrMoreAreTheirOwnToolTip)
{
    // The two lengths on either side of the limit: 33 characters give an empty tool tip, 34 give
    // the title itself, uncut.
    const QString thirtyThree(33, u'x');
    const QString thirtyFour(34, u'x');
    EXPECT_TRUE(toolTipForTitle(thirtyThree).isEmpty());
    EXPECT_EQ(toolTipForTitle(thirtyFour), thirtyFour);
}

TEST(DashboardMenuRules, HotspotActionByConnectionAndState)
{
    // Over USB the manager is asked first: 3 stops it, 1 and 2 do nothing, even with the phone at
    // 1. At manager state 0 the phone decides between switching its own hotspot off and starting.
    // Without USB the popup comes even when the manager is at 3.
    struct {
        bool usb;
        int manager, phone;
        HotspotAction action;
    } const cases[] = {
        {true, 3, 0, HotspotAction::Stop},
        {true, 0, 1, HotspotAction::SwitchPhoneHotspotOff},
        {true, 0, 0, HotspotAction::Start},
        {true, 1, 0, HotspotAction::Nothing},
        {true, 2, 1, HotspotAction::Nothing},
        {false, 3, 1, HotspotAction::ShowPopup},
        {false, 0, 0, HotspotAction::ShowPopup},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hotspotAction(c.usb, c.manager, c.phone), c.action) << c.usb << " " << c.manager << "/" << c.phone;
}

TEST(DashboardMenuRules, SignalTextsAtTheBandEdges)
{
    // A band includes its lower edge: -111 is still weak and -110 already fair, -56 is strong and
    // -55 very strong. The USB flag wins over the number, as the last line shows with the same
    // -55.
    EXPECT_EQ(signalTextKey(false, -111), "NAS_WIFI_SIGNAL_STRENGTH_WEAK");
    EXPECT_EQ(signalTextKey(false, -110), "NAS_WIFI_SIGNAL_STRENGTH_FAIR");
    EXPECT_EQ(signalTextKey(false, -100), "NAS_WIFI_SIGNAL_STRENGTH_GOOD");
    EXPECT_EQ(signalTextKey(false, -56), "NAS_WIFI_SIGNAL_STRENGTH_STRONG");
    EXPECT_EQ(signalTextKey(false, -55), "NAS_WIFI_SIGNAL_STRENGTH_VERY_STRONG");
    EXPECT_EQ(signalTextKey(true, -55), "NAS_TOOLTIP_CONNECTION_USB");
}

TEST(DashboardMenuRules, BatteryInfoReportsKnownQualitiesAndOneOtherwise)
{
    const QString wifiType = QStringLiteral("VeloquinConnectionTypeWifi");
    const QString usbType = QStringLiteral("VeloquinConnectionTypeUSB");
    // The numbers are read back as text. Quality 2 passes through, while 3 and -1, just outside
    // the known range, both come back as 1, and so does the USB case with 0.
    const QVariantMap wifi = batteryInfo("Ana's phone", 57, wifiType, false, 2);
    EXPECT_EQ(wifi.value("DeviceName").toString(), "Ana's phone");
    EXPECT_EQ(wifi.value("Percent").toString(), "57");
    EXPECT_EQ(wifi.value("ConnectionType").toString(), wifiType);
    EXPECT_EQ(wifi.value("WifiQuality").toString(), "2");
    EXPECT_EQ(batteryInfo("p", 1, wifiType, false, 3).value("WifiQuality").toString(), "1");
    EXPECT_EQ(batteryInfo("p", 1, wifiType, false, -1).value("WifiQuality").toString(), "1");
    EXPECT_EQ(batteryInfo("p", 1, usbType, true, 0).value("WifiQuality").toString(), "1");
}

TEST(DashboardResize, FrameWithResizeAreaKeepsWidthMinimumAndTopEdge)
{
    using namespace dashboardresize;
    // The y axis points up here: y is the bottom edge and y plus height the top, so this frame
    // reaches from 200 to 500.
    const QRectF frame(100, 200, 344, 300);
    struct {
        const char* name;
        int area;
        // A positive y means upward. The x part is ignored: a delta of 5 by 40 on the top strip
        // leaves x at 100 and the width at 344.
        QPointF delta;
        // The minimum bounds the height, and the bottom strip then derives y from it. Up 50 would
        // leave 250, below 260, so the height becomes 260 and y becomes 500 - 260 = 240.
        double minHeight;
        QRectF expected;
    } const cases[] = {
        {"top strip up grows", TopStrip, {5, 40}, 145, {100, 200, 344, 340}},
        {"top strip down to the minimum", TopStrip, {0, -250}, 145, {100, 200, 344, 145}},
        {"bottom strip down grows, top stays", BottomStrip, {0, -30}, 145, {100, 170, 344, 330}},
        {"bottom strip up 50 with 40 to spare stops at the minimum", BottomStrip, {0, 50}, 260, {100, 240, 344, 260}},
        {"fractional deltas cut toward zero", BottomStrip, {0, -10.7}, 145, {100, 189, 344, 310}},
        {"fractional top delta", TopStrip, {0, 0.9}, 145, {100, 200, 344, 300}},
        {"title moves nothing here", Title, {30, 30}, 145, frame},
        {"elsewhere moves nothing here", Elsewhere, {30, 30}, 145, frame},
    };
    // The y and the height are cut separately after the delta is applied: down 10.7 gives 189.3
    // and 310.7, hence 189 and 310.
    for (const auto& c : cases)
        EXPECT_EQ(frameWithResizeArea(c.area, frame, c.delta, c.minHeight), c.expected) << c.name;
    // A fractional frame is cut toward zero, a negative y too.
    EXPECT_EQ(frameWithResizeArea(BottomStrip, QRectF(0, -0.5, 344, 200.6), QPointF(0, 0), 145),
              QRectF(0, 0, 344, 200));
}

TEST(DashboardResize, HitAreasOfTheStripsAndTitle)
{
    using namespace dashboardresize;
    // The points are y-up as well, so the top strip lies near 330 and the bottom strip near 0.
    // Both strips start at x 8 inclusive and end before 352; the bottom one spans y from 8 up to,
    // but not including, 18.
    const double height = 330;
    // The title covers x from 40 to 220 and y from 301 to 319, so a point at x 30 misses it
    // although its height fits.
    const QRectF title(40, 301, 180, 18);
    struct {
        QPointF point;
        Area area;
    } const cases[] = {
        {{8, 327}, TopStrip},      {{7.9, 327}, Elsewhere}, {{351.9, 329}, TopStrip}, {{352, 327}, Elsewhere},
        {{8, 8}, BottomStrip},     {{200, 17.9}, BottomStrip}, {{200, 18}, Elsewhere}, {{200, 7}, Elsewhere},
        {{100, 310}, Title},       {{30, 310}, Elsewhere},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resizeAreaWithPoint(c.point, height, title), c.area) << c.point.x() << "," << c.point.y();
}

}  // namespace
