// The decisions behind the dashboard menu and its indicators, apart from the
// widgets: which items the menu holds for a connection, their titles and tool
// tips, what the hotspot item does, the signal bubble's text and the battery
// popover's facts.
#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace dashboardmenu {

// The menu's items in their fixed order.
enum Item {
    SharingItem = 0,
    HotspotItem,
    BrowseItem,
    Separator1,
    SettingsItem,
    IncomingFilesItem,
    InformationItem,
    HelpItem,
    TipsItem,
    Separator2,
    ScanItem,
};
constexpr int kItemCount = 11;

// What the menu depends on at the moment it opens.
struct ConnectionFacts {
    bool overUSB = false;
    int simState = 1;             // 0 no usable SIM, 1 SIM ready
    int mainState = 0;            // 3 while sharing
    int hotspotState = 0;         // instant-hotspot manager: 0 off, 1 enabling, 2 disabling, 3 enabled
    int deviceHotspotStatus = 0;  // the phone's own hotspot: 1 on, 0 off
    bool callOnComputer = false;  // a call's audio runs here
    bool hotspotWorking = false;  // a hotspot switch over USB is in progress
};

struct Composition {
    QList<Item> items;
    // The hotspot item, when present, is disabled.
    bool hotspotDisabled = false;
};

Composition compose(const ConnectionFacts& facts);

QString sharingTitleKey(int mainState);
// None when neither the manager nor the phone gives a settled state: the
// item keeps the title it had.
std::optional<QString> hotspotTitleKey(int hotspotState, int deviceHotspotStatus);
// Long titles are cut by the menu's width: they carry themselves as tool tip.
QString toolTipForTitle(const QString& title);

// The title key of an item, empty for separators; the sharing and hotspot
// items take theirs from the functions above.
QString fixedTitleKey(Item item);

// What the hotspot routine does; the main window's and the dashboard's items share it.
enum class HotspotAction { Nothing, Stop, SwitchPhoneHotspotOff, Start, ShowPopup };
HotspotAction hotspotAction(bool overUSB, int hotspotState, int deviceHotspotStatus);

// The signal bubble's text key: the Wi-Fi strength in dBm, or the USB text.
QString signalTextKey(bool overUSB, int dBm);

// The user info of "BatteryInfo".
QVariantMap batteryInfo(const QString& deviceName, int percent, const QString& connectionType, bool overUSB,
                        int wifiQuality);

}  // namespace dashboardmenu
