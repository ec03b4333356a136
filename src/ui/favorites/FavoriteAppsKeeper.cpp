// Storing, merging, opening-app checks and click dispatch of the favourites.
#include "ui/favorites/FavoriteAppsKeeper.h"

#include "common/UserDefaultUtil.h"
#include "platform/QtLog.h"

#include <QWidget>

namespace {

// Manages a phone's favourites without keeping a list of its own: it reads the icons from the host
// and writes changes back there before storing them under the phone's serial number. For an app
// opened on the phone, checkAppIsOnListAll, checkThisOpeningAppIsOnDashBoard and
// checkNumberAppOnDashBoard build on each other's flags and belong in that order. Clicks on the
// bar are dispatched by m_selectedApp to mirroring, the picker, an app launch or file transfer.
const char* const kTag = "FavoriteAppsKeeper";
const QString kPackage = QStringLiteral("PACKAGENAME");
const QString kIdentifier = QStringLiteral("IDENTIFIER");
const QString kActivity = QStringLiteral("ACTIVITYNAME");
const QString kOn = QStringLiteral("ON");

bool isContactsPackage(const QString& package)
{
    return package == QLatin1String("com.android.contacts") || package == QLatin1String("com.nortavo.android.contacts");
}

}  // namespace

FavoriteAppsKeeper::FavoriteAppsKeeper(FavoriteAppsHost& host, UserDefaultUtil& store, Clock clock)
    : m_host(host)
    , m_store(store)
    , m_clock(std::move(clock))
{
}

FavoriteAppsKeeper::~FavoriteAppsKeeper() = default;

bool FavoriteAppsKeeper::storeUserCustomize()
{
    return m_store.saveListFavoritesAppByDeviceCode(m_host.serialNumber(), m_host.dashboardIcons());
}

// Inserts the picks before the last entry, keeping their order: with [A, B, Add] the picks P and Q
// go in at 2 and 3 and give [A, B, P, Q, Add]. An empty list is left alone, as n - 1 would be no
// valid position.
void FavoriteAppsKeeper::addFavoriteApps(const QVariantList& picks)
{
    QVariantList icons = m_host.dashboardIcons();
    qsizetype n = icons.size();
    if (picks.isEmpty() || n > kFullRow || n == 0)
        return;
    for (const QVariant& pick : picks) {
        // Checked before each insert, so the list ends at kFullRow + 1 entries at most and the
        // remaining picks are dropped.
        if (n > kFullRow)
            break;
        // A pick marked ON is passed over and uses up no room.
        if (pick.toMap().value(kOn).toBool())
            continue;
        icons.insert(n - 1, pick);
        ++n;
    }
    // The host gets the list first, because storeUserCustomize reads it back from there; the other
    // way round the old list would be stored.
    m_host.setDashboardIcons(icons);
    m_host.clearDashboardSelection();
    storeUserCustomize();
}

// Package and activity must both match, so another activity of com.android.systemui is no
// exception.
bool FavoriteAppsKeeper::isExceptionApp(const QVariantMap& openingApp)
{
    const QString package = openingApp.value(kPackage).toString();
    const QString activity = openingApp.value(kActivity).toString();
    return (package == QLatin1String("com.nrv.android.app.launcher") &&
            activity == QLatin1String("com.nrv.android.app.launcher.activities.LauncherActivity")) ||
           (package == QLatin1String("com.android.systemui") &&
            activity == QLatin1String("com.android.systemui.recents.RecentsActivity"));
}

void FavoriteAppsKeeper::checkAppIsOnListAll(const QVariantMap& openingApp)
{
    // Starts from false, so an exception app or a package missing from the phone's list ends up as
    // not addable.
    m_isAppSupportAdd = false;
    if (isExceptionApp(openingApp))
        return;
    const QString package = openingApp.value(kPackage).toString();
    for (const QVariant& app : m_host.phoneAppList()) {
        if (app.toMap().value(kPackage).toString() == package) {
            m_isAppSupportAdd = true;
            return;
        }
    }
}

// Relies on m_isAppSupportAdd from checkAppIsOnListAll: when it is false the search is skipped,
// except for contacts packages, which are looked up regardless.
void FavoriteAppsKeeper::checkThisOpeningAppIsOnDashBoard(const QVariantMap& openingApp)
{
    m_openingAppInfo = openingApp;
    m_isAppExistedOnDashboard = false;
    const QString package = openingApp.value(kPackage).toString();
    const bool contacts = isContactsPackage(package);
    if (contacts || m_isAppSupportAdd) {
        for (const QVariant& icon : m_host.dashboardIcons()) {
            const QVariantMap entry = icon.toMap();
            if (entry.value(kPackage).toString() != package)
                continue;
            // For contacts the package alone is not enough: the entry's IDENTIFIER must also equal
            // the opening app's ACTIVITYNAME, otherwise the search goes on to the next entry.
            if (contacts && entry.value(kIdentifier).toString() != openingApp.value(kActivity).toString())
                continue;
            m_isAppExistedOnDashboard = true;
            m_currentApp = entry;
            break;
        }
    }
    m_host.refreshToolBox();
}

// An app already on the dashboard counts as supported however full the bar is. For others, more
// than kFullRow entries turns support off, and below that the earlier result stands.
void FavoriteAppsKeeper::checkNumberAppOnDashBoard()
{
    if (m_isAppExistedOnDashboard)
        m_isAppSupportAdd = true;
    else if (m_host.dashboardIcons().size() > kFullRow)
        m_isAppSupportAdd = false;
}

void FavoriteAppsKeeper::clearOpeningApp()
{
    m_openingAppInfo.reset();
    m_currentApp.reset();
    m_isAppExistedOnDashboard = false;
    m_isAppSupportAdd = false;
}

// True with no click recorded, and again once exactly kMirroringClickGuard has passed.
bool FavoriteAppsKeeper::canClickPSS() const
{
    return !m_lastMirroringClick || m_clock() - *m_lastMirroringClick >= kMirroringClickGuard;
}

// Passing false starts the guard as if mirroring had just been clicked, so it runs out by itself
// without a matching true.
void FavoriteAppsKeeper::setCanClickPSS(bool can)
{
    if (can)
        m_lastMirroringClick.reset();
    else
        m_lastMirroringClick = m_clock();
}

void FavoriteAppsKeeper::handleSelectedFavouriteAppWithPackage(const QVariantMap& entry)
{
    m_host.changeTrayIconNormal();
    switch (m_selectedApp) {
    case PhoneMirroring:
        if (!canClickPSS()) {
            VQ_LOG_DEBUG(kTag) << "mirroring clicked again within the guard; ignored";
            return;
        }
        // Stamped before the window is handled, so another click arriving during that call is
        // already refused. Refused clicks return earlier and do not prolong the guard.
        m_lastMirroringClick = m_clock();
        m_host.handlePSSWindowState();
        return;
    case AddFavorites:
        addFavouriteAppToDashBoard();
        return;
    case PhoneApp:
        runSelectedAppWithPackage(entry);
        return;
    case FileTransfer:
        openFileTransferBrowser();
        return;
    default:
        return;
    }
}

void FavoriteAppsKeeper::runSelectedAppWithPackage(const QVariantMap& entry)
{
    m_host.closeToolBox();
    m_host.launchAppWithPackageName(entry);
}

void FavoriteAppsKeeper::openFileTransferBrowser()
{
    m_host.closeToolBox();
    m_host.runFileTransferSelectedWithTag(0);
}

void FavoriteAppsKeeper::releasePicker()
{
    if (!m_picker)
        return;
    if (m_picker->window() && m_picker->window()->isVisible())
        m_picker->close();
    // Deleted once the events under way are done: this may run from one of its own.
    FavouritesAppWindowController* picker = m_picker.release();
    // The picker lives on until the event loop deletes it, so the delegate is cleared to keep it
    // from calling back here. release() has given up ownership, leaving deleteLater as the only
    // deletion.
    picker->setDelegate(nullptr);
    picker->deleteLater();
}

// The picker is made on first use, by the factory when one is set, and reused until releasePicker;
// the delegate and the current icons are passed in afresh each time.
void FavoriteAppsKeeper::addFavouriteAppToDashBoard()
{
    if (!m_picker)
        m_picker = m_pickerFactory ? m_pickerFactory() : std::make_unique<FavouritesAppWindowController>();
    m_picker->setDelegate(this);
    m_picker->checkDoneLoad();
    m_picker->addFavouritesAppIntoDashBoard(m_host.dashboardIcons());
}
