// The menu's composition and its texts by connection, SIM, call and hotspot state.
#include "ui/dashboard/DashboardMenuRules.h"

#include "ui/toolkit/SignalWifiFirstLauchView.h"

namespace dashboardmenu {

// Starts from all eleven items and only takes some away, so the fixed order holds and both
// separators stay. Over Wi-Fi without a SIM nine are left.
Composition compose(const ConnectionFacts& facts)
{
    Composition result;
    for (int i = 0; i < kItemCount; ++i)
        result.items << Item(i);
    if (!facts.overUSB) {
        // A call on the computer disables the hotspot item over Wi-Fi only; a hotspot switch in
        // progress does so over USB only.
        result.hotspotDisabled = facts.callOnComputer;
        // The phone's storage is browsed over USB only; no SIM, no hotspot.
        result.items.removeOne(BrowseItem);
        if (facts.simState == 0)
            result.items.removeOne(HotspotItem);
        return result;
    }
    // A SIM state other than 0 or 1 keeps the hotspot item, enabled.
    if (facts.simState == 0)
        result.items.removeOne(HotspotItem);
    else if (facts.simState == 1)
        result.hotspotDisabled = facts.hotspotWorking;
    return result;
}

QString sharingTitleKey(int mainState)
{
    // Main state 2 is keyboard-and-mouse sharing (3 is the dashboard itself).
    return mainState == 2 ? QStringLiteral("NAS_KMS_DISABLE") : QStringLiteral("NAS_KMS_ENABLE");
}

std::optional<QString> hotspotTitleKey(int hotspotState, int deviceHotspotStatus)
{
    // Either source reporting an active hotspot is enough, and this is tested first: manager 0
    // with phone 1 gives the disable title, manager 1 with phone 0 the enable title.
    if (hotspotState == 3 || deviceHotspotStatus == 1)
        return QStringLiteral("NAS_INSTANT_HOTSPOT_DISABLE");
    if (hotspotState == 0 || deviceHotspotStatus == 0)
        return QStringLiteral("NAS_INSTANT_HOTSPOT_ENABLE");
    return std::nullopt;
}

// A title of 33 characters gives an empty string, which means no tool tip; one of 34 is returned
// whole.
QString toolTipForTitle(const QString& title) { return title.size() >= 34 ? title : QString(); }

QString fixedTitleKey(Item item)
{
    switch (item) {
    case SharingItem:
        return QStringLiteral("NAS_KMS_ENABLE");
    case HotspotItem:
        return QStringLiteral("NAS_INSTANT_HOTSPOT_ENABLE");
    case BrowseItem:
        return QStringLiteral("NAS_OPEN_DEVICE_MEMORY");
    case SettingsItem:
        return QStringLiteral("NAS_SETTINGS");
    case IncomingFilesItem:
        return QStringLiteral("NAS_OPT_FILE_TRANSFER_HISTORY_ABB");
    case InformationItem:
        return QStringLiteral("NAS_VELOQUIN_INFO");
    case HelpItem:
        return QStringLiteral("NAS_MENU_HELP");
    case TipsItem:
        return QStringLiteral("NAS_MORE_FAQ_AND_TIPS");
    case ScanItem:
        return QStringLiteral("NAS_SCAN_FOR_DEVICES");
    case Separator1:
    case Separator2:
        break;
    }
    return {};
}

HotspotAction hotspotAction(bool overUSB, int hotspotState, int deviceHotspotStatus)
{
    // Over Wi-Fi the popup is the answer whatever the two states are.
    if (!overUSB)
        return HotspotAction::ShowPopup;
    if (hotspotState == 3)
        return HotspotAction::Stop;
    // With the manager off, the phone's own status decides: 1 switches its hotspot off, 0 starts
    // one. Manager states 1 and 2 fall through to Nothing, so a click during a change has no
    // effect.
    if (hotspotState == 0) {
        if (deviceHotspotStatus == 1)
            return HotspotAction::SwitchPhoneHotspotOff;
        if (deviceHotspotStatus == 0)
            return HotspotAction::Start;
    }
    return HotspotAction::Nothing;
}

QString signalTextKey(bool overUSB, int dBm)
{
    if (overUSB)
        return QStringLiteral("NAS_TOOLTIP_CONNECTION_USB");
    return SignalWifiFirstLauchView::signalStrengthTextKey(dBm);
}

QVariantMap batteryInfo(const QString& deviceName, int percent, const QString& connectionType, bool overUSB,
                        int wifiQuality)
{
    // A quality outside 0 to 2 is replaced by 1, so 5 becomes 1. Over USB the map carries 1
    // whatever was measured. The numbers travel as strings, and receivers have to parse them.
    const int quality = wifiQuality >= 0 && wifiQuality <= 2 ? wifiQuality : 1;
    return {
        {QStringLiteral("DeviceName"), deviceName},
        {QStringLiteral("Percent"), QString::number(percent)},
        {QStringLiteral("ConnectionType"), connectionType},
        {QStringLiteral("WifiQuality"), QString::number(overUSB ? 1 : quality)},
    };
}

}  // namespace dashboardmenu
