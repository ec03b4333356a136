// The favourites' host over the main window controller and its services.
#include "ui/mainwindow/MainWindowFavorites.h"

#include "ui/mainwindow/VeloquinMainWindowController.h"

namespace {

class MainWindowFavoritesHost : public FavoriteAppsHost {
public:
    explicit MainWindowFavoritesHost(VeloquinMainWindowController& owner)
        : m_owner(owner)
    {
    }

    QVariantList dashboardIcons() const override { return m_owner.dashboardIcons(); }
    void setDashboardIcons(const QVariantList& icons) override { m_owner.setDashboardIcons(icons); }

    QString serialNumber() const override { return m_owner.serialNumber(); }

    QVariantList phoneAppList() const override
    {
        return services().phoneAppList ? services().phoneAppList() : QVariantList();
    }

    std::optional<QVariantList> favouriteAppInfo() override
    {
        return services().favouriteAppInfo ? services().favouriteAppInfo() : std::nullopt;
    }

    bool isLoadedIcon() const override { return m_owner.isLoadedIcon(); }

    void handlePSSWindowState() override
    {
        if (services().handlePSSWindowState)
            services().handlePSSWindowState();
    }

    void launchAppWithPackageName(const QVariantMap& app) override
    {
        if (services().launchAppWithPackageName)
            services().launchAppWithPackageName(app);
    }

    void runFileTransferSelectedWithTag(int tag) override
    {
        if (services().runFileTransferSelectedWithTag)
            services().runFileTransferSelectedWithTag(tag);
    }

    void closeToolBox() override
    {
        if (services().closeToolBox)
            services().closeToolBox();
    }

    void refreshToolBox() override
    {
        if (services().refreshToolBox)
            services().refreshToolBox();
    }

    void changeTrayIconNormal() override { m_owner.changeTrayIconNormal(); }

private:
    const VeloquinMainWindowFavoritesServices& services() const { return m_owner.favoritesServices(); }

    VeloquinMainWindowController& m_owner;
};

}  // namespace

std::unique_ptr<FavoriteAppsHost> makeFavoritesHost(VeloquinMainWindowController& controller)
{
    return std::make_unique<MainWindowFavoritesHost>(controller);
}
