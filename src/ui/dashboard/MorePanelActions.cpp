// The more panels' actions on the connection controller, the popups and the desktop.
#include "ui/dashboard/MorePanelActions.h"

#include "platform/DesktopLauncher.h"
#include "platform/QtLog.h"
#include "platform/UserDefaults.h"
#include "platform/WindowLevels.h"
#include "ui/dashboard/DashBoardViewController.h"
#include "ui/dashboard/DashboardMenuRules.h"

#include <QDir>
#include <QLocale>
#include <QStandardPaths>

namespace {

// Turns clicks in the more panels into calls on the connection controller, the dashboard's
// neighbours and the desktop. The host window's part arrives as functions in m_env; all but the
// two with defaults may be empty, so those are tested before use. The controller is fetched anew
// through relay(), because there is none without a connection. Two windows are remembered: the
// mode popup, by a pointer that clears itself, and the settings window, built once and reused. The
// dashboardmenu functions at the end gather the facts for the menu rules and carry out the hotspot
// action those rules choose.
const char* const kTag = "MorePanelActions";

// True once the desktop has the address; its opener starts on the launcher's thread.
bool openWithDesktop(const QUrl& url)
{
    platform::DesktopLauncher::openUrl(url);
    return true;
}

QString userDocuments() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }

}  // namespace

// Until the product's host is known the default lies in a reserved domain,
// so nothing reaches a stranger's server.
const QString MorePanelActions::kFAQBaseKey = QStringLiteral("FAQServerBaseAddress");

MorePanelActions::MorePanelActions(Environment environment, QObject* parent)
    : QObject(parent)
    , m_env(std::move(environment))
{
    // After these two tests both functions can be called without a check, as faqsandtipsShow(),
    // downloadFolder() and openIncomingFile() do.
    if (!m_env.openUrl)
        m_env.openUrl = openWithDesktop;
    if (!m_env.documentsFolder)
        m_env.documentsFolder = userDocuments;
}

MorePanelActions::~MorePanelActions() = default;

void MorePanelActions::registerDefaults()
{
    platform::UserDefaults::standardUserDefaults().registerDefaults(
        {{kFAQBaseKey, QStringLiteral("https://faq.veloquin.invalid")}});
}

void MorePanelActions::changeMode()
{
    DashboardControllerRelay* controller = relay();
    if (!controller)
        return;
    // With this default off the mode switches at once and no popup is built.
    if (!platform::UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("SHOW_CHANGE_MODE_POPUP"))) {
        controller->switchMode();
        return;
    }
    // Our own popup counts too: the controller's flag is set only once the popup has loaded.
    const bool ownPopupShown = m_changeModePopup && m_changeModePopup->isVisible();
    // A repeated request while one of these popups is up does nothing, so they do not pile up.
    if (controller->isChangeModePopUp() || controller->isDisconnectPopup() || ownPopupShown)
        return;
    const auto& make = dashboard::neighbours().makeChangeModePopup;
    if (!make)
        return;
    QWidget* popup = make();
    if (!popup)
        return;
    m_changeModePopup = popup;
    // The level is set before the popup shows: raised to the pop-up menu level during full screen,
    // normal otherwise.
    platform::WindowLevels::sharedInstance().setLevel(
        popup, controller->isFullScreenActive() ? platform::WindowLevel::PopUpMenu : platform::WindowLevel::Normal);
    // addModalChild shows the popup itself, so show() is only for a host that gave no such
    // function.
    if (m_env.addModalChild)
        m_env.addModalChild(popup);
    else
        popup->show();
}

void MorePanelActions::enableHotspotClick()
{
    dashboardmenu::runHotspotRoutine(relay());
    if (m_env.hidePanel)
        m_env.hidePanel();
}

std::optional<MorePanelActions::HotspotItem> MorePanelActions::hotspotItem() const
{
    // connectionFacts() accepts a null relay and keeps its defaults, so the missing controller can
    // be tested afterwards together with the composed items.
    const dashboardmenu::ConnectionFacts facts = dashboardmenu::connectionFacts(relay());
    const dashboardmenu::Composition composition = dashboardmenu::compose(facts);
    if (!relay() || !composition.items.contains(dashboardmenu::HotspotItem))
        return std::nullopt;
    // The title follows the hotspot's state when the rules have a key for it, and falls back to
    // the item's fixed title.
    return HotspotItem{dashboardmenu::hotspotTitleKey(facts.hotspotState, facts.deviceHotspotStatus)
                           .value_or(dashboardmenu::fixedTitleKey(dashboardmenu::HotspotItem)),
                       !composition.hotspotDisabled};
}

void MorePanelActions::showSettingWC()
{
    if (m_settings) {
        QWidget* window = m_settings->window();
        // A window already on screen is left as it is.
        if (window && window->isVisible())
            return;
        // A window closed before is built again: it becomes the main window's
        // modal child again before it shows.
        if (m_env.addModalChild && window)
            m_env.addModalChild(window);
        m_settings->showSettingsWindow();
        return;
    }
    const auto& make = dashboard::neighbours().makeSettingsWindow;
    if (!make)
        return;
    if (m_env.hidePanel)
        m_env.hidePanel();
    // Kept in m_settings, so later calls take the branch above. A maker that returns null leaves
    // it null, and the next call tries again.
    m_settings = make();
    if (!m_settings)
        return;
    if (m_env.addModalChild && m_settings->window())
        m_env.addModalChild(m_settings->window());
    m_settings->showSettingsWindow();
}

void MorePanelActions::closeSettingsWindow()
{
    // m_settings is not cleared, which lets showSettingWC() bring the same object back.
    if (m_settings)
        m_settings->closeWindow();
}

QUrl MorePanelActions::faqAddress() const
{
    const QUrl base(platform::UserDefaults::standardUserDefaults().stringForKey(kFAQBaseKey));
    // A URL can be valid and still lack a host or use another scheme, so each is tested; a base
    // with the http scheme is refused even though it parses.
    if (!base.isValid() || base.scheme() != QLatin1String("https") || base.host().isEmpty()) {
        VQ_LOG_WARN(kTag) << "the FAQ base is no https address; nothing opened";
        return {};
    }
    const QLocale locale;
    const QString language = QLocale::languageToCode(locale.language());
    const QString country = QLocale::territoryToCode(locale.territory());
    // The trailing slash goes because the appended path starts with one. For US English the
    // address ends in ?lang=en-US.
    QString text = base.toString(QUrl::StripTrailingSlash);
    text += QStringLiteral("/veloquin/Faq/FaqContent/?lang=") + language + u'-' + country;
    return QUrl(text);
}

void MorePanelActions::faqsandtipsShow()
{
    const QUrl address = faqAddress();
    // When the address is empty, faqAddress() has already logged the reason.
    if (!address.isEmpty())
        m_env.openUrl(address);
}

QString MorePanelActions::downloadFolder() const
{
    return m_env.documentsFolder() + QStringLiteral("/Veloquin/Download");
}

bool MorePanelActions::openIncomingFile()
{
    const QString folder = downloadFolder();
    // mkpath() also succeeds when the folder is already there, so only a real failure ends here.
    if (!QDir().mkpath(folder)) {
        VQ_LOG_WARN(kTag) << "could not create the received-files folder";
        return false;
    }
    return m_env.openUrl(QUrl::fromLocalFile(folder));
}

void MorePanelActions::setPlayMusicView(const QVariant& data, const QString& kind, bool srcWfdSupported)
{
    // Without a player every kind is dropped, even the track data that would only reach the
    // dashboard.
    DashboardMusicPlayer* player = dashboard::neighbours().musicPlayer;
    if (!player)
        return;
    if (kind == QLatin1String("MusicSessionState")) {
        // The click action goes before the new session is set.
        if (!srcWfdSupported)
            player->removeAlbumClickAction();
        player->setMusicSession(data.toInt());
    }
    else if (kind == QLatin1String("MusicPlaybackState")) {
        player->setPlaybackState(data.toInt());
    }
    else if (kind == QLatin1String("MusicPositionInfo")) {
        // Whole seconds reach the player and the rest is cut off: 61500 becomes 61. Zero, negative
        // and unreadable values make no call.
        const qint64 milliseconds = data.toLongLong();
        if (milliseconds > 0)
            player->setCurrentTime(milliseconds / 1000);
    }
    else if (kind == QLatin1String("VeloquinMusicData")) {
        const QVariantMap track = data.toMap();
        const QVariant uri = track.value(QStringLiteral("MusicCurUri"));
        // An address that is present but empty switches the dashboard's music view off. A missing
        // key is an invalid QVariant and goes to the other branch, which passes on a map that has
        // at least one entry.
        if (uri.isValid() && uri.toString().isEmpty()) {
            if (DashBoardViewController* dashboard = m_env.dashboard ? m_env.dashboard() : nullptr)
                dashboard->setupPlayMusicView(false);
        }
        else if (!track.isEmpty()) {
            player->setupWithMusicData(track);
        }
    }
}

namespace dashboardmenu {

ConnectionFacts connectionFacts(DashboardControllerRelay* relay)
{
    ConnectionFacts facts;
    if (relay) {
        facts.overUSB = relay->isUSBConnection();
        facts.simState = relay->simState();
        facts.mainState = relay->mainState();
        facts.deviceHotspotStatus = relay->deviceHotspotStatus();
        facts.hotspotWorking = relay->isHotspotWorking();
    }
    InstantHotspotService* hotspot = dashboard::neighbours().hotspot;
    // -1 stands for having no hotspot service, here and in runHotspotRoutine().
    facts.hotspotState = hotspot ? hotspot->hotspotState() : -1;
    // An unset function counts as no call on the computer.
    facts.callOnComputer = dashboard::neighbours().isStartAE && dashboard::neighbours().isStartAE();
    return facts;
}

void runHotspotRoutine(DashboardControllerRelay* relay)
{
    if (!relay)
        return;
    // Read once, so that the working mark and the chosen action rest on the same answer.
    const bool overUSB = relay->isUSBConnection();
    InstantHotspotService* hotspot = dashboard::neighbours().hotspot;
    if (overUSB)
        relay->setIsHotspotWorking(true);
    // The rules alone decide, from the connection and both hotspot states; the switch below only
    // carries out their choice.
    const HotspotAction action =
        hotspotAction(overUSB, hotspot ? hotspot->hotspotState() : -1, relay->deviceHotspotStatus());
    switch (action) {
    case HotspotAction::ShowPopup:
        if (dashboard::neighbours().showHotspotPopup)
            dashboard::neighbours().showHotspotPopup();
        break;
    case HotspotAction::Stop:
        hotspot->stop();
        break;
    case HotspotAction::SwitchPhoneHotspotOff:
        hotspot->resetStatusHotspot();
        break;
    case HotspotAction::Start:
        hotspot->start();
        break;
    case HotspotAction::Nothing:
        break;
    }
}

}  // namespace dashboardmenu
