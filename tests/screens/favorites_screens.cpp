// Screens of the favourites and the small windows around them: the
// dashboard's favourite bar with 3, 7, 8 and 15 items and in reorder mode,
// the picker loading and with picks, the quick input window, the
// transparency panel at 100 and 15 % (skin ratio 0.8), About, help and the
// open-source notice.
#include "AppIconTile.h"
#include "ScreenRegistry.h"

#include "common/UserDefaultUtil.h"
#include "platform/UserDefaults.h"
#include "platform/View.h"
#include "ui/about/HelpAddress.h"
#include "ui/about/HelpPopupWindowController.h"
#include "ui/about/LicenseInfoWindowController.h"
#include "ui/about/ZRAboutVeloquinWindowController.h"
#include "ui/dashboard/popups/MLPopupManager.h"
#include "ui/favorites/FavoriteAppBar.h"
#include "ui/favorites/FavoriteAppsKeeper.h"
#include "ui/favorites/FavouritesAppWindowController.h"
#include "ui/quickpanel/QuickInputWindowController.h"
#include "ui/quickpanel/WinTransparencyView.h"
#include "ui/toolkit/ZRButton.h"

#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QPainter>
#include <QTextEdit>

namespace {

using screens::appIconTile;

// Any index from 0 up works, since names and colours wrap round. There are 12 names and 6 colours,
// and 12 is a multiple of 6, so a name keeps its colour: 1 and 13 both give Notes in green, with
// the package com.example.notes.
QVariantMap phoneApp(int i)
{
    static const QStringList names{"Maps", "Notes", "Clock", "Camera", "Weather", "Mail", "Books", "Radio",
                                   "Fitness", "Wallet", "Files", "Chat"};
    static const QList<QColor> colours{QColor("#e5534b"), QColor("#3aa675"), QColor("#f0a030"), QColor("#6f5bd6"),
                                       QColor("#2ca3e1"), QColor("#d05ca2")};
    const QString name = names.value(i % names.size());
    return {{"name", name}, {"tag", 2}, {"PACKAGENAME", "com.example." + name.toLower()}, {"IDENTIFIER", "Main"},
            {"icon", appIconTile(colours.value(i % colours.size()), name.left(1))}};
}

// count entries: the fixed ones, phone apps, then Add.
QVariantList favourites(int count)
{
    // A count of 3 has two fixed entries, a higher one has three. So 3 gives the two and Add,
    // while 8 gives three fixed entries, four phone apps and Add. A count below 3 still yields
    // three entries.
    QVariantList list{QVariantMap{{"name", "Phone Mirroring"}}, QVariantMap{{"name", "File_Transferor"}, {"tag", 5}}};
    if (count > 3)
        list.insert(0, QVariantMap{{"name", "Phone Mirroring"}});
    // Stops one short of count to leave the last place to Add. For 15 it runs with i from 0 to 10.
    for (int i = 0; list.size() < count - 1; ++i)
        list << phoneApp(i);
    list << QVariantMap{{"name", "Add"}, {"tag", 1}};
    return list;
}

// The bar on a dashboard-coloured strip; editing shows the reorder mode.
std::unique_ptr<QWidget> barScreen(int count, bool editing = false)
{
    auto canvas = std::make_unique<QWidget>();
    canvas->setStyleSheet(QStringLiteral("background: #ededed;"));
    // The container starts with no height; the bar gives it one once it has its icons.
    auto* container = new platform::View(QRectF(14, 0, 315, 0), canvas.get());
    auto* veil = new QWidget(container);
    auto* menu = new QMenu(canvas.get());
    // The menu, its actions and the container with the veil all hang below the canvas, so they go
    // when the caller deletes it.
    auto* bar = new FavoriteAppBar(container, nullptr, nullptr, veil, menu, menu->addAction("reorder"),
                                   menu->addAction("delete"), {}, canvas.get());
    bar->setIcons(favourites(count));
    // Read after setIcons, because the canvas takes its height from the result. A container 80
    // high gives a canvas of 90, with 5 above and 5 below.
    const QRectF frame = platform::View::frameOf(container);
    canvas->resize(344, int(frame.height()) + 10);
    platform::View::setFrameOf(container, QRectF(14, 5, frame.width(), frame.height()));
    // Reorder mode is switched on last, over a bar that is already filled and placed.
    if (editing)
        bar->setCanEditItem();
    return canvas;
}

class ScreenFavouritesHost : public FavoriteAppsHost {
public:
    // Three fixed entries, the phone apps 0 and 1, and Add.
    QVariantList dashboardIcons() const override { return favourites(6); }
    void setDashboardIcons(const QVariantList&) override {}
    QString serialNumber() const override { return {}; }
    QVariantList phoneAppList() const override
    {
        // Eight apps, Weather to Chat. They begin at 4, so none of them is among the apps that
        // dashboardIcons() already has on the bar.
        QVariantList apps;
        for (int i = 4; i < 12; ++i)
            apps << phoneApp(i);
        return apps;
    }
    std::optional<QVariantList> favouriteAppInfo() override
    {
        // No value means that the list has not arrived yet, which differs from an empty list. It
        // goes together with isLoadedIcon(), as both follow the same flag.
        return loaded ? std::optional<QVariantList>(phoneAppList()) : std::nullopt;
    }
    bool isLoadedIcon() const override { return loaded; }
    void handlePSSWindowState() override {}
    void launchAppWithPackageName(const QVariantMap&) override {}
    void runFileTransferSelectedWithTag(int) override {}
    // pickerScreen sets this anew for each screen, as the host is shared between them.
    bool loaded = true;
};

std::unique_ptr<QWidget> pickerScreen(bool loaded, const QList<int>& selected)
{
    // These three are static because the keeper is built on the host and the store and outlives
    // this call. The store works on /dev/null, which reads as empty, so favourites saved by the
    // user do not show up in the picture.
    static ScreenFavouritesHost host;
    static platform::UserDefaults scratch(QStringLiteral("/dev/null"));
    static UserDefaultUtil store(scratch);
    // Has to be set before the keeper asks the host for anything; otherwise the value from the
    // previous screen would count.
    host.loaded = loaded;
    auto* keeper = screens::keep(new FavoriteAppsKeeper(host, store));
    // Opens the picker, so it comes before favoritesAppPopup() is asked for it.
    keeper->addFavouriteAppToDashBoard();
    FavouritesAppWindowController* picker = keeper->favoritesAppPopup();
    picker->setSelectedIndexes(selected);
    // The caller owns the window from here on, while the keeper stays with screens::keep.
    return std::unique_ptr<QWidget>(picker->window());
}

std::unique_ptr<QWidget> transparencyScreen(int value)
{
    auto canvas = std::make_unique<QWidget>();
    canvas->setStyleSheet(QStringLiteral("background: #5a5a5a;"));
    // The value reaches the panel through the standard defaults, stored as a string, so it must be
    // there before the panel is built and its slider is set up.
    platform::UserDefaults::standardUserDefaults().setObject(WinTransparencyView::kTransparencyValueKey,
                                                             QString::number(value));
    auto* panel = new WinTransparencyView(0.8, nullptr, canvas.get());
    // The panel sets its own size from the skin ratio; the canvas adds 10 on each side.
    const QSizeF size = platform::View::frameOf(panel).size();
    canvas->resize(int(size.width()) + 20, int(size.height()) + 20);
    platform::View::setFrameOf(panel, QRectF(QPointF(10, 10), size));
    panel->initSliderView();
    panel->updateSliderView();
    // Taken out again so that the value does not carry over to a later screen.
    platform::UserDefaults::standardUserDefaults().removeObject(WinTransparencyView::kTransparencyValueKey);
    return canvas;
}

// The screens program never starts a browser.
class NoBrowser : public QObject {
    Q_OBJECT
public slots:
    // QDesktopServices calls this slot by its name, which needs Q_OBJECT and the moc file included
    // at the end of the source.
    void open(const QUrl&) {}
};

}  // namespace

VQ_SCREEN(favoriteBar3, "favorite_bar_3", "favourite bar, three fixed items") { return barScreen(3); }
// Three fixed entries, three phone apps and Add.
VQ_SCREEN(favoriteBar7, "favorite_bar_7", "favourite bar, seven items in one row") { return barScreen(7); }
VQ_SCREEN(favoriteBar8, "favorite_bar_8", "favourite bar, eight items in two rows") { return barScreen(8); }
VQ_SCREEN(favoriteBar15, "favorite_bar_15", "favourite bar, fifteen items with the last one hidden")
{
    // Eleven phone apps between the three fixed entries and Add.
    return barScreen(15);
}
VQ_SCREEN(favoriteBarReorder, "favorite_bar_reorder", "favourite bar, reorder mode") { return barScreen(8, true); }

VQ_SCREEN(favoritesPickerLoading, "favorites_picker_loading", "favourites picker, icons still loading")
{
    // With loaded false the host gives no list at all, and nothing is picked.
    return pickerScreen(false, {});
}
VQ_SCREEN(favoritesPickerSelected, "favorites_picker_selected", "favourites picker, two apps picked")
{
    // The picks are indexes counted from 0, not package names.
    return pickerScreen(true, {1, 3});
}

VQ_SCREEN(quickInputWindow, "quick_input_window", "quick input window, two lines typed")
{
    auto* controller = new QuickInputWindowController([](const QString&) {});
    controller->inputTextView()->setPlainText(QStringLiteral("See you at six,\nat the station"));
    // The controller becomes a child of its own window, so deleting the window, which the caller
    // owns, deletes the controller as well.
    controller->setParent(controller->window());
    return std::unique_ptr<QWidget>(controller->window());
}

VQ_SCREEN(transparency100, "transparency_100", "transparency panel, 100 % at skin ratio 0.8")
{
    return transparencyScreen(100);
}
VQ_SCREEN(transparency15, "transparency_15", "transparency panel, 15 % at skin ratio 0.8")
{
    return transparencyScreen(15);
}

VQ_SCREEN(aboutWindow, "about_window", "About window")
{
    // Static, because the controller is given the registry by reference and its window is used
    // after this function has returned.
    static MLPopupManager registry;
    auto* about = new ZRAboutVeloquinWindowController(registry, nullptr);
    return std::unique_ptr<QWidget>(about->window());
}

VQ_SCREEN(helpPopup, "help_popup", "help popup, the page handed to the browser")
{
    static NoBrowser browser;
    // The handler has to be in place before window() is called, as the page is opened there. It
    // catches https only. The browser object is static, so it exists as long as it is registered.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
    // Registers the defaults before the controller is made, so that the help address can be looked
    // up.
    HelpAddress::registerDefaults();
    auto* help = new HelpPopupWindowController;
    QWidget* window = help->window();
    // Removed at once, so that the handler does not affect later screens.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    return std::unique_ptr<QWidget>(window);
}

VQ_SCREEN(licenseNotice, "license_notice", "open-source notice window, the bundled page")
{
    // The window builds its page itself and is handed over whole, not as a picture.
    auto* notice = new LicenseInfoWindowController;
    return std::unique_ptr<QWidget>(notice->window());
}

#include "favorites_screens.moc"
