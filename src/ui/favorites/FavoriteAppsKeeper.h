// The connected phone's favourite apps as the main window keeps them: stored
// per phone after every change, the picker's picks merged before the add
// entry, the app open on the phone checked against the dashboard for the
// mirroring tool box, and a click on a favourite dispatched by its kind.
#pragma once

#include "ui/favorites/FavouritesAppWindowController.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class UserDefaultUtil;

// What the keeper needs of the dashboard, the connection controller, the
// mirroring window and the main window; the application fills it in.
class FavoriteAppsHost {
public:
    virtual ~FavoriteAppsHost() = default;
    // The dashboard's favourites in display order (the last is the add entry).
    virtual QVariantList dashboardIcons() const = 0;
    virtual void setDashboardIcons(const QVariantList& icons) = 0;
    virtual void clearDashboardSelection() {}
    // The connected phone's serial number; empty when none is known.
    virtual QString serialNumber() const = 0;
    // The phone's app list as the main channel keeps it.
    virtual QVariantList phoneAppList() const = 0;
    // The phone's app list once the icons are in; none (and the download
    // started) before.
    virtual std::optional<QVariantList> favouriteAppInfo() { return std::nullopt; }
    virtual bool isLoadedIcon() const { return false; }
    virtual void handlePSSWindowState() = 0;
    virtual void launchAppWithPackageName(const QVariantMap& app) = 0;
    virtual void runFileTransferSelectedWithTag(int tag) = 0;
    virtual void closeToolBox() {}
    // The tool box's items and the skin follow the opening-app flags.
    virtual void refreshToolBox() {}
    virtual void changeTrayIconNormal() {}
};

class FavoriteAppsKeeper : public FavouriteAppWindowDelegate {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Favourite kinds ("tag" of an entry, `selectedApp`).
    enum Kind { PhoneMirroring = 0, AddFavorites = 1, PhoneApp = 2, FileTransfer = 5 };
    // More arranged icons than this: the row is full.
    static constexpr int kFullRow = 14;
    static constexpr std::chrono::milliseconds kMirroringClickGuard{3000};

    FavoriteAppsKeeper(FavoriteAppsHost& host, UserDefaultUtil& store, Clock clock = &std::chrono::steady_clock::now);
    ~FavoriteAppsKeeper() override;

    // Stores the dashboard's list under the phone's serial; false when there
    // is no list or no serial.
    bool storeUserCustomize();
    void reloadFavoriteApps(const QVariantList& apps) { m_host.setDashboardIcons(apps); }
    // Inserts each pick not already on the dashboard before the add entry
    // while the row has room, then stores.
    void addFavoriteApps(const QVariantList& picks) override;
    std::optional<QVariantList> getFavourtieAppInfor() override { return m_host.favouriteAppInfo(); }
    std::optional<QVariantList> getOldFavoriteApps() override { return m_host.dashboardIcons(); }
    bool isLoadedIcon() const override { return m_host.isLoadedIcon(); }

    // The home screen and the recent-apps screen are never offered.
    static bool isExceptionApp(const QVariantMap& openingApp);
    // The three checks run in this order on each opening-app report
    // ({"PACKAGENAME", "ACTIVITYNAME"}).
    void checkAppIsOnListAll(const QVariantMap& openingApp);
    void checkThisOpeningAppIsOnDashBoard(const QVariantMap& openingApp);
    void checkNumberAppOnDashBoard();
    // The connection ended: the opening-app record and its flags go.
    void clearOpeningApp();

    // A click on a favourite entry, acted on by `selectedApp`.
    void setSelectedApp(int kind) { m_selectedApp = kind; }
    int selectedApp() const { return m_selectedApp; }
    void handleSelectedFavouriteAppWithPackage(const QVariantMap& entry);
    void runSelectedAppWithPackage(const QVariantMap& entry);
    void openFileTransferBrowser();
    void addFavouriteAppToDashBoard();
    // Repeated mirroring clicks within the guard are ignored.
    bool canClickPSS() const;
    // True lets the mirroring favourite be clicked again at once (a cancelled
    // mode switch); false starts the guard now.
    void setCanClickPSS(bool can);

    bool isAppSupportAdd() const { return m_isAppSupportAdd; }
    bool isAppExistedOnDashboard() const { return m_isAppExistedOnDashboard; }
    std::optional<QVariantMap> openingAppInfo() const { return m_openingAppInfo; }
    std::optional<QVariantMap> currentApp() const { return m_currentApp; }

    // The picker, made on first use; tests and the bar's menu look at it.
    FavouritesAppWindowController* favoritesAppPopup() const { return m_picker.get(); }
    // The connection ended: its picker closes and goes, so that nothing of
    // this phone's app list is offered to the next one.
    void releasePicker();
    void setPickerFactory(std::function<std::unique_ptr<FavouritesAppWindowController>()> factory)
    {
        m_pickerFactory = std::move(factory);
    }

private:
    FavoriteAppsHost& m_host;
    UserDefaultUtil& m_store;
    Clock m_clock;
    // Mirroring until the dashboard reports another click.
    int m_selectedApp = PhoneMirroring;
    std::optional<std::chrono::steady_clock::time_point> m_lastMirroringClick;
    bool m_isAppSupportAdd = false;
    bool m_isAppExistedOnDashboard = false;
    std::optional<QVariantMap> m_openingAppInfo;
    std::optional<QVariantMap> m_currentApp;
    std::unique_ptr<FavouritesAppWindowController> m_picker;
    std::function<std::unique_ptr<FavouritesAppWindowController>()> m_pickerFactory;
};
