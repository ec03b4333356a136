// The dashboard menu on a connected dashboard, its item actions, the battery
// popover and the signal bubble, the music strip and the drop zone, and the
// more-panel actions the main window controller carries.
#include "DashboardPart2Doubles.h"

#include "common/LocalExtensions.h"
#include "file_transfer/ui/DropHereView.h"
#include "platform/NotificationCenter.h"
#include "platform/StringTable.h"
#include "platform/UserDefaults.h"
#include "ui/dashboard/DashBoardViewController.h"
#include "ui/dashboard/MoreMenuViews.h"
#include "ui/dashboard/MorePanelActions.h"
#include "ui/toolkit/SignalWifiFirstLauchView.h"
#include "ui/toolkit/VeloquinSubViewBase.h"
#include "ui/toolkit/ZRTextField.h"

#include "QtTestUtil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QEnterEvent>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QWidgetAction>

namespace {

using namespace dashtest;
using dashboardmenu::Item;

// One store serves the whole process, so a value written by one test is there for the next. Tests
// that depend on a key set or remove it first.
platform::UserDefaults& defaults() { return platform::UserDefaults::standardUserDefaults(); }

// A dashboard with its doubles, shown in a real window. The controller is declared last because it
// works on the relay and the host, which must be there before it and outlast it. A test that needs
// another neighbour function replaces it in dashboard::neighbours() after building this.
struct Dashboard {
    NeighboursScope neighbours;
    ConnectedRelay relay;
    WindowHost host;
    std::unique_ptr<DashBoardViewController> controller;

    Dashboard() { make(); }
    // The host is made with no window, since the window is the controller's own content view and
    // exists only after construction. It is shown at a fixed place so that mapping to screen
    // coordinates gives usable points.
    void make()
    {
        controller = std::make_unique<DashBoardViewController>(host.make(nullptr), &relay);
        host.window = controller->contentView();
        host.window->move(300, 200);
        host.window->show();
    }
    // The controller goes first, while the relay, host and neighbours it may call during teardown
    // are still whole.
    ~Dashboard() { controller.reset(); }
    DashBoardViewController& c() { return *controller; }
    QWidget* content() { return controller->contentView(); }
};

// The row views of the open menu, in order.
QList<QWidget*> menuRows(MoreMenuController* menu)
{
    QList<QWidget*> rows;
    // The cast is unchecked: the menu may hold only widget actions, separators included. A plain
    // QAction here would be undefined behaviour.
    for (QAction* action : menu->actions())
        rows << static_cast<QWidgetAction*>(action)->defaultWidget();
    return rows;
}

TEST(DashboardMenu, OpensAtTheMoreButtonAndClosesOnTheSecondClick)
{
    Dashboard d;
    d.c().moreButtonClick();
    ASSERT_TRUE(d.c().moreMenu());
    EXPECT_TRUE(d.c().moreMenu()->isVisible());
    const QRectF button = platform::View::frameOf(d.c().moreButton);
    // The menu's place is reported from the button's frame, with the x unchanged and 140 added to
    // the y.
    EXPECT_TRUE(d.host.log.calls.contains(QStringLiteral("moreDropPosition %1,%2").arg(button.x()).arg(button.y() + 140)));
    EXPECT_TRUE(d.host.log.calls.contains("moreDropShow 3"));
    EXPECT_TRUE(d.host.log.showMoreDrop);

    // Closing hides the menu but keeps the object, so moreMenu() can still be asked afterwards.
    d.c().moreButtonClick();
    EXPECT_FALSE(d.c().moreMenu()->isVisible());
    EXPECT_FALSE(d.host.log.showMoreDrop);
}

TEST(DashboardMenu, OnlyClicksInTheMenuOrOnTheMoreButtonKeepItOpen)
{
    Dashboard d;
    d.c().moreButtonClick();
    MoreMenuController* menu = d.c().moreMenu();
    ASSERT_TRUE(menu && menu->isVisible());
    // The check takes screen coordinates. The menu is a window of its own, so its geometry is in
    // them already, while points in child widgets have to be mapped.
    d.c().checkMouseLocalToCloseMoreDrop(menu->geometry().center());
    d.c().checkMouseLocalToCloseMoreDrop(d.c().moreButton->mapToGlobal(QPoint(2, 2)));
    EXPECT_TRUE(menu->isVisible());
    d.c().checkMouseLocalToCloseMoreDrop(d.c().notificationsView->mapToGlobal(QPoint(5, 5)));
    EXPECT_FALSE(menu->isVisible());
    EXPECT_FALSE(d.host.log.showMoreDrop);
}

TEST(DashboardMenu, WifiWithoutSimHasNineRowsAndUsbHasAllEleven)
{
    Dashboard d;
    // Browse needs USB and the hotspot needs a SIM, so 11 - 2 = 9 rows are left, the separators
    // counted.
    d.relay.sim = 0;
    d.c().initMoreMenu();
    EXPECT_EQ(menuRows(d.c().moreMenu()).size(), 9);
    EXPECT_FALSE(d.c().moreMenuItems().contains(dashboardmenu::BrowseItem));
    EXPECT_FALSE(d.c().moreMenuItems().contains(dashboardmenu::HotspotItem));

    // Relay changes don't reach a menu that is already built; initMoreMenu has to run again to
    // read them.
    d.relay.usb = true;
    d.relay.sim = 1;
    d.c().initMoreMenu();
    EXPECT_EQ(menuRows(d.c().moreMenu()).size(), 11);
    EXPECT_TRUE(d.c().menuItemButton(dashboardmenu::HotspotItem)->isEnabled());

    // A hotspot switch in progress keeps the row but disables it, unlike a missing SIM, which
    // takes the row out.
    d.relay.hotspotWorking = true;
    d.c().initMoreMenu();
    EXPECT_FALSE(d.c().menuItemButton(dashboardmenu::HotspotItem)->isEnabled());
}

TEST(DashboardMenu, BothSeparatorRowsShowADividingLine)
{
    Dashboard d;
    // USB adds a row, so the separators are checked in both layouts.
    for (bool usb : {false, true}) {
        d.relay.usb = usb;
        d.c().moreButtonClick();
        MoreMenuController* menu = d.c().moreMenu();
        ASSERT_TRUE(menu && menu->isVisible());
        // Lets the pending layout and paint events run before the picture is taken.
        QApplication::processEvents();
        const QImage picture = menu->grab().toImage();
        int lines = 0;
        for (QWidget* row : menuRows(menu)) {
            if (!qobject_cast<SeparatorView*>(row))
                continue;
            // The line runs through the row's middle, and the row's top pixel shows the band. Both
            // points are mapped to the menu because the picture is of the whole menu.
            const QPoint middle = row->mapTo(menu, QPoint(row->width() / 2, row->height() / 2));
            const QPoint band = row->mapTo(menu, QPoint(row->width() / 2, 0));
            EXPECT_EQ(picture.pixelColor(middle), QColor(200, 200, 200)) << "the line, usb " << usb;
            EXPECT_EQ(picture.pixelColor(band), QColor(250, 250, 250)) << "the band around it";
            ++lines;
        }
        EXPECT_EQ(lines, 2);
        // Closes the menu; otherwise the click of the next pass would close it instead of opening
        // it with the new rows.
        d.c().moreButtonClick();
    }
}

// The menu has the drop-down panels' look: their bordered panel behind the
// rows, and entries coloured by their state.
TEST(DashboardMenu, RowsLookLikeTheDropDownPanelsEntries)
{
    Dashboard d;
    // A call on the computer over Wi-Fi: the hotspot row is disabled.
    dashboard::neighbours().isStartAE = [] { return true; };
    d.c().moreButtonClick();
    MoreMenuController* menu = d.c().moreMenu();
    ASSERT_TRUE(menu && menu->isVisible());
    ZRButton* settings = d.c().menuItemButton(dashboardmenu::SettingsItem);
    ZRButton* help = d.c().menuItemButton(dashboardmenu::HelpItem);
    ZRButton* hotspot = d.c().menuItemButton(dashboardmenu::HotspotItem);
    ASSERT_FALSE(hotspot->isEnabled());
    const QPoint centre = settings->rect().center();
    // The enter event is sent by hand, so the hover doesn't wait for the window system to deliver
    // one. The cursor is moved as well, so that its position agrees with the event.
    QCursor::setPos(settings->mapToGlobal(centre));
    QEnterEvent enter(centre, centre, settings->mapToGlobal(centre));
    QApplication::sendEvent(settings, &enter);
    QApplication::processEvents();

    const QImage picture = menu->grab().toImage();
    // Samples near the row's top right corner, 3 pixels in and 2 down, where no title is drawn.
    const auto background = [&](ZRButton* row) { return picture.pixelColor(row->mapTo(menu, QPoint(row->width() - 3, 2))); };
    // The title's colour: its most covered pixel, the one darkest of the row.
    const auto title = [&](ZRButton* row) {
        const QRect area(row->mapTo(menu, QPoint(0, 0)), row->size());
        // White is the lightest start there is, so the first pixel of the row already replaces it
        // unless it is white too.
        QColor darkest = Qt::white;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (picture.pixelColor(x, y).lightness() < darkest.lightness())
                    darkest = picture.pixelColor(x, y);
        return darkest;
    };
    // Smoothed glyph edges may leave no pixel with the pure text colour, so each channel may be
    // off by 24: for the hovered title's red of 22, up to 46 passes.
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) <= 24 && std::abs(a.green() - b.green()) <= 24
            && std::abs(a.blue() - b.blue()) <= 24;
    };
    EXPECT_EQ(background(settings), QColor(229, 229, 229)) << "hovered";
    EXPECT_TRUE(near(title(settings), QColor(22, 75, 102))) << "the hovered title " << qPrintable(title(settings).name());
    EXPECT_EQ(background(help), QColor(250, 250, 250));
    EXPECT_TRUE(near(title(help), QColor(0, 0, 0))) << "a title at rest " << qPrintable(title(help).name());
    // A disabled row keeps the resting background; only its title turns grey.
    EXPECT_EQ(background(hotspot), QColor(250, 250, 250));
    EXPECT_TRUE(near(title(hotspot), QColor(200, 200, 200))) << "the disabled title " << qPrintable(title(hotspot).name());

    // The panel: its border line down the side, no platform frame in its rounded corner.
    EXPECT_EQ(picture.pixelColor(0, menu->height() / 2), QColor(0xdc, 0xdc, 0xdc));
    // The corner pixel must be fully transparent. A frame or background painted by the platform
    // style would fill it.
    EXPECT_EQ(picture.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(picture.pixelColor(menu->width() / 2, 0), QColor(0xdc, 0xdc, 0xdc)) << "the top line above the rows";
    d.c().moreButtonClick();
}

TEST(DashboardMenu, TitlesFollowSharingAndHotspotState)
{
    Dashboard d;
    // The titles name what a click would do, not the present state: while sharing, the row offers
    // to disable it. Hotspot state 3 offers to stop and 0 to start.
    d.relay.state = 2; // sharing
    d.neighbours.hotspot.state = 3;
    d.c().initMoreMenu();
    EXPECT_EQ(d.c().menuItemButton(dashboardmenu::SharingItem)->title(), localizedString("NAS_KMS_DISABLE"));
    EXPECT_EQ(d.c().menuItemButton(dashboardmenu::HotspotItem)->title(),
              localizedString("NAS_INSTANT_HOTSPOT_DISABLE"));
    d.relay.state = 3; // the dashboard
    d.neighbours.hotspot.state = 0;
    // The titles are set when the menu is built, so the new states show only after another build.
    d.c().initMoreMenu();
    EXPECT_EQ(d.c().menuItemButton(dashboardmenu::SharingItem)->title(), localizedString("NAS_KMS_ENABLE"));
    EXPECT_EQ(d.c().menuItemButton(dashboardmenu::HotspotItem)->title(), localizedString("NAS_INSTANT_HOTSPOT_ENABLE"));
}

// The routine both the dashboard's item and the main window's button run.
TEST(DashboardMenu, LongRowTitlesAreTheRowsToolTips)
{
    // Titles of a translation longer than the rows show.
    QTemporaryDir resources;
    // The string table is looked for in a strings folder under the resource directory.
    ASSERT_TRUE(QDir(resources.path()).mkpath("strings"));
    const struct {
        Item item;
        const char* key;
    } rows[] = {
        {dashboardmenu::InformationItem, "NAS_VELOQUIN_INFO"},
        {dashboardmenu::BrowseItem, "NAS_OPEN_DEVICE_MEMORY"},
        {dashboardmenu::ScanItem, "NAS_SCAN_FOR_DEVICES"},
        {dashboardmenu::SettingsItem, "NAS_SETTINGS"},
    };
    QByteArray table;
    // Each pass adds one line in the form "KEY" = "KEY in words long enough to be cut";. The
    // shortest title, for NAS_SETTINGS, has 12 + 31 = 43 characters, well over the 33 asked for
    // below.
    for (const auto& row : rows)
        table += QByteArray("\"") + row.key + "\" = \"" + row.key + " in words long enough to be cut\";\n";
    QFile file(resources.path() + "/strings/en.strings");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(table);
    file.close();
    // Has to come before the menu is built, because the rows look their titles up then.
    platform::StringTable::setResourceDir(resources.path());
    // Puts the resource directory back even when an assertion ends the test early. It is declared
    // after the temporary folder, so the table stops pointing there before the folder is deleted.
    const struct Restore {
        ~Restore() { platform::StringTable::setResourceDir({}); }
    } restore;

    Dashboard d;
    // Over Wi-Fi the browse row would be missing and its button null.
    d.relay.usb = true;
    d.c().initMoreMenu();
    for (const auto& row : rows) {
        ZRButton* button = d.c().menuItemButton(row.item);
        // Ends the test on a missing row, since the next lines go through the pointer.
        ASSERT_TRUE(button) << row.key;
        EXPECT_GT(button->title().size(), 33) << row.key;
        EXPECT_EQ(button->heldToolTip(), button->title()) << row.key;
    }
}

TEST(DashboardMenu, HotspotRoutineFromBothCallers)
{
    // Over USB the manager's state decides: 3 stops the hotspot, and 0 starts it, or resets it
    // when the phone's own hotspot is on already. State 1 calls nothing on the manager. Over Wi-Fi
    // a popup opens instead, whatever the two states in that case say.
    struct {
        bool usb;
        int manager, phone;
        const char* hotspotCall;
        bool popup;
    } const cases[] = {
        {true, 3, 0, "stop", false},  {true, 0, 1, "reset", false}, {true, 0, 0, "start", false},
        {true, 1, 0, nullptr, false}, {false, 3, 1, nullptr, true},
    };
    for (int caller = 0; caller < 2; ++caller) {
        for (const auto& c : cases) {
            // New doubles for each pass, so the call lists compared below start empty.
            Dashboard d;
            d.relay.usb = c.usb;
            d.relay.phoneHotspot = c.phone;
            d.neighbours.hotspot.state = c.manager;
            MorePanelActions actions({.relay = [&] { return &d.relay; },
                                      .dashboard = [&] { return d.controller.get(); },
                                      .hidePanel = [&] { d.host.log.calls << "hidePanel"; }});
            // Caller 0 is the dashboard's row, which closes the drop-down menu; caller 1 is the
            // main window's button, which hides its panel. What follows for the hotspot must be
            // the same.
            if (caller == 0) {
                d.c().initMoreMenu();
                d.c().enableHotspotClick();
                EXPECT_FALSE(d.host.log.showMoreDrop);
            }
            else {
                actions.enableHotspotClick();
                EXPECT_TRUE(d.host.log.calls.contains("hidePanel"));
            }
            const QString where = QStringLiteral("caller %1, usb %2, %3/%4").arg(caller).arg(c.usb).arg(c.manager).arg(c.phone);
            EXPECT_EQ(d.neighbours.hotspot.calls, c.hotspotCall ? QStringList{c.hotspotCall} : QStringList())
                << where.toStdString();
            EXPECT_EQ(d.neighbours.opened.contains("hotspotPopup"), c.popup) << where.toStdString();
            // The relay is told about the switch in each USB case, even where the manager gets no
            // call.
            EXPECT_EQ(d.relay.calls.contains("hotspot 1"), c.usb) << where.toStdString();
        }
    }
}

// The main window's hotspot item (the status menu's) is the dashboard's row.
TEST(MorePanelActions, TheHotspotItemIsTheDashboardMenusRow)
{
    // Without a SIM there is no item, even over USB with the manager in state 3. A call over Wi-Fi
    // or a switch in progress disables the item, but the title still follows the states: manager
    // 3, or the phone's hotspot on over USB, offers to disable.
    struct {
        bool usb;
        int sim, manager, phone;
        bool working, call;
        std::optional<std::pair<const char*, bool>> item;
    } const cases[] = {
        {false, 0, 0, 0, false, false, std::nullopt},
        {true, 0, 3, 0, false, false, std::nullopt},
        {false, 1, 0, 0, false, false, std::pair{"NAS_INSTANT_HOTSPOT_ENABLE", true}},
        {false, 1, 3, 0, false, true, std::pair{"NAS_INSTANT_HOTSPOT_DISABLE", false}},
        {true, 1, 0, 1, false, false, std::pair{"NAS_INSTANT_HOTSPOT_DISABLE", true}},
        {true, 1, 1, 0, true, false, std::pair{"NAS_INSTANT_HOTSPOT_ENABLE", false}},
    };
    for (const auto& c : cases) {
        NeighboursScope neighbours;
        ConnectedRelay relay;
        relay.usb = c.usb;
        relay.sim = c.sim;
        relay.phoneHotspot = c.phone;
        relay.hotspotWorking = c.working;
        neighbours.hotspot.state = c.manager;
        // The lambda refers to the case of this pass, so nothing may call it after the pass ends.
        dashboard::neighbours().isStartAE = [&c] { return c.call; };
        // Only the relay is given: the item is worked out without a dashboard or a panel.
        MorePanelActions actions({.relay = [&] { return &relay; }});
        const auto item = actions.hotspotItem();
        const std::string where = QStringLiteral("usb %1, sim %2, %3/%4").arg(c.usb).arg(c.sim).arg(c.manager).arg(c.phone).toStdString();
        // Ending the test on a mismatch matters here: past this line an item that is present has
        // an expected value to be compared with.
        ASSERT_EQ(item.has_value(), c.item.has_value()) << where;
        if (item) {
            EXPECT_EQ(item->titleKey, QString::fromLatin1(c.item->first)) << where;
            EXPECT_EQ(item->enabled, c.item->second) << where;
        }
    }
    EXPECT_FALSE(MorePanelActions({}).hotspotItem()) << "no connection controller";
}

TEST(DashboardMenu, ScanOverUsbEndsTheConnectionWithoutTheWifiFlag)
{
    for (bool usb : {true, false}) {
        // Both flags outlive a pass in the shared defaults. Without the removal, a flag left by an
        // earlier test or pass could satisfy the checks or break them.
        defaults().removeObject("SCANNING_OTHER_DEVICES");
        defaults().removeObject("ScanForOtherDevices");
        Dashboard d;
        d.relay.usb = usb;
        d.c().scanForDevicesClick();
        EXPECT_TRUE(defaults().boolForKey("ScanForOtherDevices"));
        // Over USB this flag has to stay unset, while ScanForOtherDevices is set either way.
        EXPECT_EQ(defaults().boolForKey("SCANNING_OTHER_DEVICES"), !usb);
        // The connected device is noted as one to ignore, so the scan for others has its address
        // to leave out.
        EXPECT_EQ(defaults().stringForKey("DEVICE_WILL_BE_IGNORE"), "aa:bb:cc:dd:ee:ff");
        EXPECT_TRUE(d.relay.calls.contains("gracefulStop 1"));
        // An exact list: the type is set before the state, and nothing else is asked of the
        // hotspot manager.
        EXPECT_EQ(d.neighbours.hotspot.calls, (QStringList{"type 2", "state 0"}));
    }
}

TEST(DashboardMenu, ItemsReachTheirTargets)
{
    Dashboard d;
    // Gives the menu its browse row, the first one used below.
    d.relay.usb = true;
    d.c().initMoreMenu();
    d.c().browDeviceClick();
    d.c().openInformationClick();
    d.c().openHelpClick();
    // The whole list is compared, so the order of the clicks counts and an extra window would fail
    // the test.
    EXPECT_EQ(d.neighbours.opened, (QStringList{"mtp", "about", "help"}));
    d.c().openIcomingFileClick();
    EXPECT_TRUE(d.relay.calls.contains("runFileTransfer 1"));
    d.c().openSettingsClick();
    d.c().openFaqsandTips();
    EXPECT_TRUE(d.host.log.calls.contains("openSettings"));
    EXPECT_TRUE(d.host.log.calls.contains("faq"));
}

TEST(DashboardIndicators, BatteryPopoverPostsTheFactsOnce)
{
    Dashboard d;
    d.relay.quality = 3;
    d.neighbours.music.calls.clear();
    // The content is made without a parent and the test keeps no pointer to it, so its release is
    // left to the popover.
    dashboard::neighbours().makeBatteryPopoverContent = [] {
        auto* content = new QWidget;
        content->resize(180, 60);
        return content;
    };
    QList<QVariantMap> infos;
    // The address of the list serves as the observer's key, the same one the removal below needs.
    platform::NotificationCenter::defaultCenter().addObserver(
        &infos, "BatteryInfo", [&](const platform::Notification& note) { infos << note.userInfo; });
    d.c().ShowPopOver();
    d.c().ShowPopOver();
    // Removed before the first assertion: that may return early, and the observer would be left
    // with a reference to a list that is gone.
    platform::NotificationCenter::defaultCenter().removeObserver(&infos);
    // The second call finds the popover open and neither posts again nor builds another.
    ASSERT_EQ(infos.size(), 1);
    EXPECT_EQ(infos[0].value("DeviceName").toString(), "Ana's phone");
    EXPECT_EQ(infos[0].value("Percent").toString(), "57");
    // The relay's quality of 3 goes out as "1": the value is converted on the way, not copied.
    EXPECT_EQ(infos[0].value("WifiQuality").toString(), "1");
    ASSERT_TRUE(d.c().popOverBattery());
    EXPECT_TRUE(d.c().popOverBattery()->isVisible());
    // Hiding lets the popover go altogether, so the accessor gives null and the next opening
    // starts afresh.
    d.c().HiddenPopOver();
    EXPECT_FALSE(d.c().popOverBattery());
}

TEST(DashboardIndicators, SignalBubbleShowsTheStrengthOrTheUsbText)
{
    Dashboard d;
    // A reading of -56 dBm falls in the range that is shown as strong.
    dashboard::neighbours().wifiSignalDbm = [] { return std::optional<int>(-56); };
    d.c().ShowWifiSignal();
    ASSERT_TRUE(d.c().wifiMattachWindow());
    // Kept for comparison: a second request while the bubble is open must reuse this window.
    platform::AttachedWindow* first = d.c().wifiMattachWindow();
    EXPECT_EQ(d.c().signalStrengthView()->signalLabel()->text(), localizedString("NAS_WIFI_SIGNAL_STRENGTH_STRONG"));
    EXPECT_EQ(d.c().signalStrengthView()->height(), 33);
    d.c().ShowWifiSignal();
    EXPECT_EQ(d.c().wifiMattachWindow(), first);
    d.c().HiddenWifiSignal();
    EXPECT_FALSE(d.c().wifiMattachWindow());

    // The signal reading of -56 is still available here, so the USB text has to win over it.
    d.relay.usb = true;
    d.c().ShowWifiSignal();
    EXPECT_EQ(d.c().signalStrengthView()->signalLabel()->text(), localizedString("NAS_TOOLTIP_CONNECTION_USB"));
    d.c().HiddenWifiSignal();
}

// ---- music strip and drop zone ----------------------------------------------------

QMimeData* filesMime(const QList<QUrl>& urls)
{
    // Has no parent, so the caller owns it and must delete it.
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    return mime;
}

// Enters and drops at a point of the content view the way the window system
// delivers it: to the deepest widget there that takes drops.
void dropAt(QWidget* content, const QPoint& point, const QList<QUrl>& urls)
{
    // The events hold only a pointer to the data, so it has to live until both have been handled.
    std::unique_ptr<QMimeData> mime(filesMime(urls));
    // childAt gives null where no child lies. The loop then doesn't run and the content view
    // itself gets the events, just as when no widget on the way up takes drops.
    QWidget* target = content->childAt(point);
    while (target && !target->acceptDrops())
        target = target->parentWidget();
    if (!target)
        target = content;
    // Drag and drop events carry positions in the receiver's own coordinates.
    const QPoint local = target->mapFrom(content, point);
    QDragEnterEvent enter(local, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    // A refused enter ends the drag here, as the window system sends no drop to a widget that
    // turned it down.
    if (!enter.isAccepted())
        return;
    QDropEvent drop(QPointF(local), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
}

// Collects the file list of each drop notification while it lives. It is registered under its own
// address, so it must not be copied or moved, and the destructor has to remove it because the
// handler writes through that address.
struct DropLog {
    QList<QVariantList> drops;
    DropLog()
    {
        platform::NotificationCenter::defaultCenter().addObserver(
            this, "SendFileToDashBoardNotification", [this](const platform::Notification& note) {
                drops << note.userInfo.value("VQFileURLsKey").toList();
            });
    }
    ~DropLog() { platform::NotificationCenter::defaultCenter().removeObserver(this); }
};

TEST(DashboardDropZone, TwoFilesMakeOneNotificationInOrderAnywhereOnTheDashboard)
{
    Dashboard d;
    d.c().addDragDropViewToDashboard();
    DropLog log;
    // The names are out of alphabetical order, so a list sorted on the way would be noticed.
    const QList<QUrl> files{QUrl::fromLocalFile("/tmp/b.txt"), QUrl::fromLocalFile("/tmp/a.txt")};
    const QPoint onStrip = d.c().dragdropNewView->geometry().center();
    dropAt(d.content(), onStrip, files);
    const QPoint onNotifications = d.c().notificationsView->geometry().center();
    dropAt(d.content(), onNotifications, files);
    // One notification for each drop, not for each file: four files in two drops make two entries.
    ASSERT_EQ(log.drops.size(), 2);
    for (const QVariantList& urls : log.drops)
        EXPECT_EQ(urls, (QVariantList{files[0], files[1]}));

    // The transfer state is looked at when the drop arrives, so the views need no new setup, and
    // the count stays at 2.
    d.relay.transferring = true;
    dropAt(d.content(), onStrip, files);
    EXPECT_EQ(log.drops.size(), 2) << "a running transfer ignores drops";
}

TEST(DashboardDropZone, TheExpandedStripShowsItsTranslucentPanelOnTheColouredBox)
{
    Dashboard d;
    d.c().addDragDropViewToDashboard();
    DragDropDashBoardView* strip = d.c().dragdropNewView;
    ASSERT_TRUE(strip->dropHereView);
    EXPECT_EQ(strip->dropHereView->geometry(), strip->rect());
    // 0.7 white over the box's 197, 225, 240, clear of the picture and the prompt.
    const QImage image = strip->grab().toImage();
    // For red, 0.7 * 255 + 0.3 * 197 = 178.5 + 59.1 = 237.6, so 238, with 3 either way for
    // rounding.
    EXPECT_NEAR(image.pixelColor(20, 40).red(), 238, 3);
    // The view covers the whole strip, but the panel it paints ends above the bottom edge, where
    // the box keeps its plain colour.
    EXPECT_EQ(image.pixelColor(20, strip->height() - 8), QColor(197, 225, 240)) << "the box below the panel";

    d.c().didClickShowAndHideButton();
    EXPECT_TRUE(strip->dropHereView->isHidden()) << "collapsed, only the arrow shows";
}

TEST(DashboardDropZone, ACollapsedStripIgnoresADrop)
{
    Dashboard d;
    d.c().addDragDropViewToDashboard();
    d.c().didClickShowAndHideButton();
    ASSERT_FALSE(d.c().dragdropNewView->isExpanded());
    DropLog log;
    // The strip's geometry is read after the collapse, so the point lies on the low strip that is
    // left and not where the expanded one reached.
    dropAt(d.content(), d.c().dragdropNewView->geometry().center(), {QUrl::fromLocalFile("/tmp/a.txt")});
    EXPECT_TRUE(log.drops.isEmpty());
}

TEST(DashboardDropZone, CollapseAndExpandKeepTheTopEdgeAndMoveAnOpenMusicStrip)
{
    Dashboard d;
    d.c().addDragDropViewToDashboard();
    d.c().setupPlayMusicView(true);
    // Measured with both strips open; the values after collapsing and expanding are compared with
    // these.
    const int windowHeight = d.content()->height();
    // Screen coordinates are used because the window changes its height, and a position inside it
    // could stay equal while the strip moves on the screen.
    const int stripTop = d.c().dragdropNewView->mapToGlobal(QPoint(0, 0)).y();
    const int musicTop = d.c().playMusicView->mapToGlobal(QPoint(0, 0)).y();
    const int windowTop = d.content()->geometry().top();

    d.c().didClickShowAndHideButton();
    EXPECT_EQ(d.c().dragdropNewView->height(), 20);
    // The strip shrinks from 110 to 20, so the window loses 90. Its top stays, its bottom edge
    // comes up, and the music strip moves up by the same 90.
    EXPECT_EQ(d.content()->height(), windowHeight - 90);
    EXPECT_EQ(d.content()->geometry().top(), windowTop);
    EXPECT_EQ(d.c().dragdropNewView->mapToGlobal(QPoint(0, 0)).y(), stripTop);
    EXPECT_EQ(d.c().playMusicView->mapToGlobal(QPoint(0, 0)).y(), musicTop - 90);

    // Expanding must undo the collapse exactly; any drift would add up with each pair of clicks.
    d.c().didClickShowAndHideButton();
    EXPECT_EQ(d.c().dragdropNewView->height(), 110);
    EXPECT_EQ(d.content()->height(), windowHeight);
    EXPECT_EQ(d.c().dragdropNewView->mapToGlobal(QPoint(0, 0)).y(), stripTop);
    EXPECT_EQ(d.c().playMusicView->mapToGlobal(QPoint(0, 0)).y(), musicTop);
}

TEST(DashboardDropZone, TurningTheStripOffAndOnKeepsItsCollapsedState)
{
    Dashboard d;
    d.c().addDragDropViewToDashboard();
    const int expandedHeight = d.content()->height();
    d.c().didClickShowAndHideButton();
    d.c().removeDragDropViewToDashboard();
    // Collapsing took 90 and removing the low strip takes its 20, which makes 110. Taking off the
    // full 110 here would leave the window 90 too short.
    EXPECT_EQ(d.content()->height(), expandedHeight - 110);
    d.c().addDragDropViewToDashboard();
    // The strip comes back collapsed and adds only its 20: -110 + 20 = -90 from the expanded
    // height.
    EXPECT_FALSE(d.c().dragdropNewView->isExpanded());
    EXPECT_EQ(d.content()->height(), expandedHeight - 90);
}

TEST(DashboardMusicStrip, OpensOnceClosesOnceAndLeavesTheDropViewInFront)
{
    Dashboard d;
    const int height = d.content()->height();
    d.c().setupPlayMusicView(true);
    d.c().setupPlayMusicView(true);
    // The second opening changes nothing: the 100 for the strip is added once.
    EXPECT_EQ(d.content()->height(), height + 100);
    EXPECT_TRUE(d.c().isOpenMusicPlayer);
    // The drop view has to grow with the window, or a drop on the new part would miss it. Being
    // the last child puts it in front of its siblings.
    EXPECT_EQ(d.c().dragDropDashBoardView->geometry(), d.content()->rect());
    EXPECT_EQ(d.content()->children().last(), d.c().dragDropDashBoardView);

    // Set by hand, so that reading false below shows that closing the strip cleared it.
    defaults().setBool("OPENED_MUSIC", true);
    d.c().setupPlayMusicView(false);
    d.c().setupPlayMusicView(false);
    EXPECT_EQ(d.content()->height(), height);
    EXPECT_FALSE(d.c().isOpenMusicPlayer);
    EXPECT_FALSE(defaults().boolForKey("OPENED_MUSIC"));
    // Closing twice stops the player once and takes the height back once.
    EXPECT_EQ(d.neighbours.music.calls, QStringList{"stop"});
}

// ---- more-panel actions -------------------------------------------------------------

TEST(MorePanelActions, MusicDataIsRoutedByKind)
{
    Dashboard d;
    MorePanelActions actions({.relay = [&] { return &d.relay; }, .dashboard = [&] { return d.controller.get(); }});
    // A position is divided by 1000 and the rest cut, so 1999 gives 1; 0 and -1 call nothing. With
    // the flag off, a session state first brings a noAlbumClick. An empty map and an unknown kind
    // are ignored.
    struct {
        QVariant data;
        const char* kind;
        bool flag;
        QStringList calls;
    } const cases[] = {
        {1999, "MusicPositionInfo", true, {"time 1"}},
        {0, "MusicPositionInfo", true, {}},
        {-1, "MusicPositionInfo", true, {}},
        {2, "MusicSessionState", false, {"noAlbumClick", "session 2"}},
        {2, "MusicSessionState", true, {"session 2"}},
        {3, "MusicPlaybackState", true, {"playback 3"}},
        {QVariantMap{{"MusicCurUri", "content://1"}, {"MusicTitle", "Song"}}, "VeloquinMusicData", true, {"setup Song"}},
        {QVariantMap{}, "VeloquinMusicData", true, {}},
        {5, "SomethingElse", true, {}},
    };
    for (const auto& c : cases) {
        d.neighbours.music.calls.clear();
        actions.setPlayMusicView(c.data, c.kind, c.flag);
        EXPECT_EQ(d.neighbours.music.calls, c.calls) << c.kind << " " << c.data.toString().toStdString();
    }
    // The strip must be open for its closing to show. An address that is present but empty closes
    // it, while a map without one, as in the cases above, does nothing.
    d.c().setupPlayMusicView(true);
    actions.setPlayMusicView(QVariantMap{{"MusicCurUri", ""}}, "VeloquinMusicData", true);
    EXPECT_FALSE(d.c().isOpenMusicPlayer) << "an empty track address closes the strip";
}

TEST(MorePanelActions, ASecondChangeModeDuringThePopupOpensNothing)
{
    Dashboard d;
    defaults().setBool("SHOW_CHANGE_MODE_POPUP", true);
    int made = 0;
    QList<QWidget*> popups;
    // The popups have no parent, so the test keeps them in a list and deletes them at its end.
    dashboard::neighbours().makeChangeModePopup = [&] {
        ++made;
        auto* popup = new QWidget;
        popups << popup;
        return popup;
    };
    QStringList modal;
    // The callback shows the popup as the main window would. That matters: the second changeMode
    // is to find it visible.
    MorePanelActions actions({.relay = [&] { return &d.relay; },
                              .dashboard = [&] { return d.controller.get(); },
                              .addModalChild = [&](QWidget* w) {
                                  modal << "modal";
                                  w->show();
                              }});
    d.relay.state = 1;
    d.c().enableKMSClick();
    actions.changeMode();
    actions.changeMode();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(modal.size(), 1);
    // With the popup hidden it can no longer be the reason for refusing, so the next check rests
    // on the disconnection popup alone.
    popups[0]->hide();
    d.relay.disconnectPopup = true;
    actions.changeMode();
    EXPECT_EQ(made, 1) << "nothing over the disconnection popup";

    // With the setting off no popup is asked for and the mode is switched directly, even though
    // disconnectPopup is still true.
    defaults().setBool("SHOW_CHANGE_MODE_POPUP", false);
    actions.changeMode();
    EXPECT_TRUE(d.relay.calls.contains("switchMode"));
    qDeleteAll(popups);
}

TEST(MorePanelActions, OneSettingsWindowPerProcess)
{
    Dashboard d;
    int made = 0;
    // Lives on the stack and is handed out by address, so the code that receives it must not
    // delete it. It is declared before the actions and outlives them.
    SettingsWindowDouble settings;
    dashboard::neighbours().makeSettingsWindow = [&] {
        ++made;
        return &settings;
    };
    QList<QWidget*> modal;
    MorePanelActions actions({.relay = [&] { return &d.relay; },
                              .addModalChild = [&](QWidget* w) { modal << w; }});
    // The first call makes, shows and attaches the window; the second finds it visible and does
    // none of that.
    actions.showSettingWC();
    actions.showSettingWC();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(settings.shows, 1) << "a visible window is left alone";
    EXPECT_EQ(modal, QList<QWidget*>{settings.window()});
    // A hidden window is shown again and attached again, but not made again: made stays at 1 while
    // shows goes to 2.
    settings.window()->hide();
    actions.showSettingWC();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(settings.shows, 2);
    // Each opening makes the (possibly rebuilt) window the main window's modal child.
    EXPECT_EQ(modal, (QList<QWidget*>{settings.window(), settings.window()}));
}

TEST(MorePanelActions, FaqOpensOnlyAnHttpsBase)
{
    // Supplies the base address the first opening uses, with nothing stored under the key.
    MorePanelActions::registerDefaults();
    QList<QUrl> opened;
    // Records the address instead of opening a browser, and reports success.
    MorePanelActions actions({.openUrl = [&](const QUrl& url) {
        opened << url;
        return true;
    }});
    // The default locale, from which the language and territory at the end of the address are
    // expected, for example en-US.
    const QLocale locale;
    actions.faqsandtipsShow();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].host(), "faq.veloquin.invalid");
    EXPECT_EQ(opened[0].toString(), "https://faq.veloquin.invalid/veloquin/Faq/FaqContent/?lang="
                                        + QLocale::languageToCode(locale.language()) + "-"
                                        + QLocale::territoryToCode(locale.territory()));
    // The first two have a scheme other than https and the last has none. Each is stored over the
    // registered base in turn.
    for (const char* base : {"http://faq.example.org", "file:///etc", "not a url"}) {
        defaults().setObject(MorePanelActions::kFAQBaseKey, QString::fromLatin1(base));
        actions.faqsandtipsShow();
    }
    // Takes the stored value away, so that later tests get the registered base again.
    defaults().removeObject(MorePanelActions::kFAQBaseKey);
    EXPECT_EQ(opened.size(), 1);
}

TEST(MorePanelActions, ReceivedFilesFolderIsCreatedThenOpened)
{
    QTemporaryDir documents;
    QList<QUrl> opened;
    // The documents folder is replaced by a temporary one, so the test creates nothing among the
    // user's own documents.
    MorePanelActions actions({.openUrl =
                                  [&](const QUrl& url) {
                                      opened << url;
                                      return true;
                                  },
                              .documentsFolder = [&] { return documents.path(); }});
    // Asking for the path is separate from creating it: the folder is made when openIncomingFile
    // runs.
    EXPECT_EQ(actions.downloadFolder(), documents.path() + "/Veloquin/Download");
    EXPECT_TRUE(actions.openIncomingFile());
    EXPECT_TRUE(QFileInfo(actions.downloadFolder()).isDir());
    // Opened once, as a file URL and not as a bare path.
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(actions.downloadFolder())});
}

}  // namespace
