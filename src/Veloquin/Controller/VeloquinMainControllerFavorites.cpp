// The dashboard's favourite apps: the default list, and the phone's stored
// list brought up to date with its app list once both are at hand.
#include "Veloquin/Controller/VeloquinMainController.h"

#include "common/UserDefaultUtil.h"
#include "platform/ImageStore.h"
#include "platform/UserDefaults.h"

#include <QSet>

// Builds the dashboard's list of favourite apps and marks which of the phone's apps are on the
// dashboard. Two flags, icons downloaded and customised favourites received, must both be up
// before their setters run syncListFavoriteApp. That starts from the defaults or from the list
// stored under the phone's serial number, swaps in the phone's own app entries, keeps the result
// in m_listFavoriteApps and hands it to the main window.
const QString MusicPlayerActivityKey = QStringLiteral("MusicPlayerActivity");

namespace {

const QString kMusicPackage = QStringLiteral("com.nrv.android.app.music");
const QString kGalleryPackage = QStringLiteral("com.nrv.android.gallery3d");
const QString kFileTransferName = QStringLiteral("File_Transferor");
const QString kAddName = QStringLiteral("Add");
constexpr int kFileTransferIndex = 2;
constexpr int kFirstAppIndex = 3;
// Fewer stored entries than this: the phone's favourites were never customised.
constexpr int kCustomizedListSize = 5;

// A missing field reads as empty text, so the mirroring, file transfer and add entries of the
// default list all share one blank key. The index arithmetic in syncListFavoriteApp counts on
// that.
QString appKey(const QVariantMap& app)
{
    return app.value(MCAppInfoKey::kPackageName).toString() + app.value(MCAppInfoKey::kIdentifier).toString();
}

QVariant image(const char* name) { return QVariant::fromValue(platform::imageNamed(QString::fromLatin1(name))); }

} // namespace

void VeloquinMainController::registerFavoriteDefaults()
{
    platform::UserDefaults::standardUserDefaults().registerDefaults(
        {{MusicPlayerActivityKey, QStringLiteral("com.nrv.android.app.music.activity.MusicMainActivity")}});
}

// syncListFavoriteApp addresses these entries by position: mirroring at 0 and 1, file transfer at
// 2, apps from 3, add last. A change of order here must be matched in the index constants.
QVariantList VeloquinMainController::setDefaultFavoriteApps()
{
    const QString mirroring = QStringLiteral("Phone Mirroring");
    const QString musicActivity = platform::UserDefaults::standardUserDefaults().stringForKey(MusicPlayerActivityKey);
    return {
        QVariantMap{{MCAppInfoKey::kName, mirroring}},
        QVariantMap{{MCAppInfoKey::kName, mirroring}},
        QVariantMap{{MCAppInfoKey::kIcon, image("dashboard_file_transferor_nor")},
                    {MCAppInfoKey::kName, kFileTransferName},
                    {MCAppInfoKey::kTag, 5}},
        QVariantMap{{MCAppInfoKey::kIcon, image("app_favorite_icon_music")},
                    {MCAppInfoKey::kName, QStringLiteral("Music")},
                    {MCAppInfoKey::kTag, 2},
                    {MCAppInfoKey::kPackageName, QStringLiteral("com.google.android.music")},
                    {MCAppInfoKey::kType, QStringLiteral("12")},
                    {MCAppInfoKey::kIdentifier, musicActivity}},
        QVariantMap{{MCAppInfoKey::kIcon, image("app_favorite_icon_gallery")},
                    {MCAppInfoKey::kName, QStringLiteral("Gallery")},
                    {MCAppInfoKey::kTag, 2},
                    {MCAppInfoKey::kPackageName, kGalleryPackage},
                    {MCAppInfoKey::kType, QStringLiteral("12")},
                    {MCAppInfoKey::kIdentifier, QStringLiteral("com.nrv.android.gallery3d.app.GalleryOpaqueActivity")}},
        QVariantMap{{MCAppInfoKey::kIcon, image("app_bar_icon_add")}, {MCAppInfoKey::kName, kAddName}, {MCAppInfoKey::kTag, 1}},
    };
}

// One half of a gate with setIsGotFavAppCustomize: whichever flag rises second starts the sync,
// and passing true again while both are up syncs once more.
void VeloquinMainController::setIsDownloadedFavApps(bool downloaded)
{
    m_isDownloadedFavApps = downloaded;
    if (m_isDownloadedFavApps && m_isGotFavAppsCustomize)
        syncListFavoriteApp();
}

void VeloquinMainController::setIsGotFavAppCustomize(bool got)
{
    m_isGotFavAppsCustomize = got;
    if (m_isDownloadedFavApps && m_isGotFavAppsCustomize)
        syncListFavoriteApp();
}

void VeloquinMainController::syncListFavoriteApp()
{
    const QVariantList phoneApps = m_appList ? m_appList->listAppInfo() : QVariantList();
    const QString serialNumber = m_connectionInfo ? m_connectionInfo->serialNumber() : QString();
    const QVariantList stored =
        UserDefaultUtil::sharedInstance().getListFavoritesAppByDeviceCode(serialNumber).value_or(QVariantList());
    VQMainWindowServices* mainWindow = m_services.mainWindow;
    const QVariantList defaults = setDefaultFavoriteApps();

    QVariantList list;
    if (stored.size() < kCustomizedListSize) {
        list = defaults;
        // What stays is mirroring, mirroring, file transfer, add. Each match below goes in at
        // index 3, ahead of the add entry, so when the phone lists music before gallery, gallery
        // ends at 3 and music at 4. An app the phone lacks gets no entry.
        list.remove(kFirstAppIndex, 2); // the default music and gallery entries
        for (const QVariant& app : phoneApps) {
            const QString package = app.toMap().value(MCAppInfoKey::kPackageName).toString();
            if (package == kMusicPackage) {
                list.insert(kFirstAppIndex, app);
                if (mainWindow)
                    mainWindow->dashboardSetAppMusic(app.toMap());
            } else if (package == kGalleryPackage) {
                list.insert(kFirstAppIndex, app);
            }
        }
        if (mainWindow)
            mainWindow->dashboardSetIsLoaded(true);
    } else {
        list = stored;
        QStringList keys; // distinct, in order of first appearance
        QSet<QString> seen;
        for (const QVariant& entry : stored) {
            const QString key = appKey(entry.toMap());
            if (!seen.contains(key)) {
                seen.insert(key);
                keys.append(key);
            }
        }
        for (const QVariant& app : phoneApps) {
            const QVariantMap phoneApp = app.toMap();
            if (phoneApp.value(MCAppInfoKey::kPackageName).toString() == kMusicPackage && mainWindow)
                mainWindow->dashboardSetAppMusic(phoneApp);
            // In a stored list laid out like the defaults, the fixed entries take key 0, so app
            // keys start at 1 while app entries start at 3, hence k + 2. With six entries the
            // second app has k = 2 and lands at index 4; k = 3 would hit the add entry at index 5,
            // and 3 + 3 < 6 fails. An app that is not stored gives -1 and is skipped.
            const qsizetype k = keys.indexOf(appKey(phoneApp));
            if (k >= 0 && k + 3 < list.size())
                list[k + 2] = app;
        }
        // A stored list lacking either fixed entry is repaired before it is shown.
        if (list.at(kFileTransferIndex).toMap().value(MCAppInfoKey::kName).toString() != kFileTransferName)
            list[kFileTransferIndex] = defaults.at(kFileTransferIndex);
        // Both repairs overwrite in place, so the length stays the same. This branch has at least
        // five entries, so index 2 and the last one exist and differ.
        if (list.last().toMap().value(MCAppInfoKey::kName).toString() != kAddName)
            list.last() = defaults.last();
    }
    m_listFavoriteApps = list;
    if (mainWindow) {
        mainWindow->reloadFavoriteApps(list);
        mainWindow->dashboardCanRunApp(true);
    }
}

std::optional<QVariantList> VeloquinMainController::getFavourtieAppInfor()
{
    if (!m_appList)
        return std::nullopt;
    if (m_isDownloadedFavApps)
        return m_appList->listAppInfo();
    // An empty result can mean no app list or icons still missing. In the second case each call
    // asks for the download again, until setIsDownloadedFavApps(true) lets the list through.
    m_appList->downloadAppIcons();
    return std::nullopt;
}

void VeloquinMainController::setIsOnDashboard(const QVariantList& apps)
{
    if (!m_appList)
        return;
    QSet<QString> onDashboard;
    for (const QVariant& app : apps)
        onDashboard.insert(appKey(app.toMap()));
    QVariantList list = m_appList->listAppInfo();
    for (QVariant& app : list) {
        QVariantMap entry = app.toMap();
        // Every entry gets the flag, true or false, so an app taken off the dashboard is cleared
        // too. The map and the list are local copies; without the two writes back the change would
        // be lost.
        entry.insert(MCAppInfoKey::kOn, onDashboard.contains(appKey(entry)));
        app = entry;
    }
    m_appList->setListAppInfo(list);
}
