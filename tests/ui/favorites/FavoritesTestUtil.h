// Entries and a recording host shared by the favourites tests.
#pragma once

#include "ui/favorites/FavoriteAppsKeeper.h"

#include <QStringList>
#include <QVariantMap>

namespace favtest {

// Builds dashboard entries as variant maps and provides a host that keeps the icon list, the
// phone's apps and the serial in plain fields. Tests fill those fields, hand the host to a keeper,
// then read back the icons and the ordered log in `calls`. `app` leaves out empty or false values,
// so its entries can also stand for ones where a key is absent.
inline QVariantMap app(const QString& name, const QString& package = {}, const QString& activity = {}, bool on = false)
{
    QVariantMap entry{{"name", name}, {"tag", 2}};
    if (!package.isEmpty())
        entry.insert("PACKAGENAME", package);
    if (!activity.isEmpty())
        entry.insert("IDENTIFIER", activity);
    if (on)
        entry.insert("ON", true);
    return entry;
}

// Phone Mirroring twice, file transfer, apps A1.., then Add: `count` entries in all.
inline QVariantList dashboard(int count)
{
    QVariantList list{QVariantMap{{"name", "Phone Mirroring"}}, QVariantMap{{"name", "Phone Mirroring"}},
                      QVariantMap{{"name", "File_Transferor"}, {"tag", 5}}};
    // The loop stops one short to leave room for Add: a count of 8 gives A0 to A3 at rows 3 to 6
    // and Add at 7. A count below 4 still gives the four fixed entries.
    for (int i = 0; list.size() < count - 1; ++i)
        list << app(QStringLiteral("A%1").arg(i), QStringLiteral("com.example.a%1").arg(i), "Main");
    list << QVariantMap{{"name", "Add"}, {"tag", 1}};
    return list;
}

inline QStringList names(const QVariantList& list)
{
    QStringList result;
    for (const QVariant& entry : list)
        result << entry.toMap().value("name").toString();
    return result;
}

class RecordingHost : public FavoriteAppsHost {
public:
    QVariantList dashboardIcons() const override { return icons; }
    void setDashboardIcons(const QVariantList& list) override { icons = list; }
    QString serialNumber() const override { return serial; }
    QVariantList phoneAppList() const override { return phoneApps; }
    std::optional<QVariantList> favouriteAppInfo() override
    {
        // Without loaded icons the answer is no list at all, which a caller can tell from a phone
        // that has no apps.
        return iconsLoaded ? std::optional<QVariantList>(phoneApps) : std::nullopt;
    }
    bool isLoadedIcon() const override { return iconsLoaded; }
    void handlePSSWindowState() override { calls << "toggle"; }
    void launchAppWithPackageName(const QVariantMap& entry) override { calls << "launch " + entry["PACKAGENAME"].toString(); }
    void runFileTransferSelectedWithTag(int tag) override { calls << QStringLiteral("files %1").arg(tag); }
    void closeToolBox() override { calls << "closeToolBox"; }
    void refreshToolBox() override { calls << "refresh"; }

    QVariantList icons;
    QVariantList phoneApps;
    QString serial = "SN-1";
    bool iconsLoaded = true;
    QStringList calls;
};

}  // namespace favtest
