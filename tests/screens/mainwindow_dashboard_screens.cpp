// Screens of the main window with a phone connected: the dashboard with its
// favourite bar under the header, in one row and in two.
#include "AppIconTile.h"
#include "ScreenRegistry.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "ui/mainwindow/VeloquinMainWindow.h"
#include "ui/mainwindow/VeloquinMainWindowController.h"

#include <QLabel>
#include <QPainter>

namespace {

using screens::appIconTile;

// Mirroring twice, file transfer, `apps` phone apps, then Add.
QVariantList favourites(int apps)
{
    // Five names and five colours, matched by position. From the sixth app on, value(i) would
    // return an empty name and an invalid colour, so apps should stay at 5 or below.
    static const QStringList names{"Maps", "Notes", "Clock", "Camera", "Weather"};
    static const QList<QColor> colours{QColor("#e5534b"), QColor("#3aa675"), QColor("#f0a030"), QColor("#6f5bd6"),
                                       QColor("#2ca3e1")};
    // Three fixed entries here and Add at the end make apps + 4 favourites: 3 apps give 7, and 4
    // give 8.
    QVariantList list{QVariantMap{{"name", "Phone Mirroring"}}, QVariantMap{{"name", "Phone Mirroring"}},
                      QVariantMap{{"name", "File_Transferor"}, {"tag", 5}}};
    for (int i = 0; i < apps; ++i)
        list << QVariantMap{{"name", names.value(i)},
                            {"tag", 2},
                            {"PACKAGENAME", "com.example.app" + QString::number(i)},
                            {"icon", appIconTile(colours.value(i), names.value(i).left(1))}};
    list << QVariantMap{{"name", "Add"}, {"tag", 1}};
    return list;
}

// The main window's picture after a connection with these favourites.
std::unique_ptr<QWidget> connectedWindow(int apps)
{
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setBool(QStringLiteral("DID_CLICK_SCAN"), true);
    defaults.setBool(QStringLiteral("SHOW_FILE_SHARING_FIELD"), false);
    // Forgets a saved window frame, so the size doesn't depend on a screen rendered earlier.
    defaults.removeObject(QStringLiteral("NSWindow Frame VeloquinDashboardView"));
    // The controller is local and ends with this function, so a picture of its window is returned
    // instead of the window.
    VeloquinMainWindowController controller({});
    VeloquinMainWindowFavoritesServices services;
    services.listFavoriteApps = [apps] { return favourites(apps); };
    controller.setFavoritesServices(services);
    controller.showWindow();
    // Stands in for a real connection. It is posted once the favourites are in place and the
    // window is shown.
    platform::NotificationCenter::defaultCenter().post(
        QStringLiteral("MenuBarShowConnectedPopupNotification"), nullptr,
        {{QStringLiteral("MenuBarDeviceNameKey"), QStringLiteral("Meadow")},
         {QStringLiteral("RegistryDeviceCode"), QStringLiteral("SCREEN-1")}});
    // Turned off before the grab, so the window is painted on an opaque background.
    controller.window()->setAttribute(Qt::WA_TranslucentBackground, false);
    auto picture = std::make_unique<QLabel>();
    picture->setPixmap(controller.window()->grab());
    // The label takes exactly the picture's size, so rendering it adds no margin and cuts nothing
    // off.
    picture->resize(picture->pixmap().size());
    return picture;
}

}  // namespace

VQ_SCREEN(mwDashboardFavourites7, "mainwindow_dashboard_favorites_7",
          "main window, dashboard with seven favourites in one row under the header")
{
    // Three apps and the four fixed entries give seven favourites; the next screen's fourth app is
    // the one that starts a second row.
    return connectedWindow(3);
}

VQ_SCREEN(mwDashboardFavourites8, "mainwindow_dashboard_favorites_8",
          "main window, dashboard with eight favourites in two rows")
{
    return connectedWindow(4);
}
