// The status-bar menu per connection type, its balloons and the notices it follows.
#include "ui/menus/MenuBarController.h"

#include "PSSClient/PSSPipelineRecords.h"
#include "common/LocalExtensions.h"
#include "common/ViewUtil.h"
#include "platform/ImageStore.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/ViewGeometry.h"
#include "ui/menus/MenuServices.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

namespace {

// Runs the status-bar menu, its tray icon and the balloon that hangs from the top of the screen.
// Launch, state changes, shortcut changes and a blocked firewall lead to
// setUpBarMenuWithConnectionType(), which picks the icon, posts the type for the main menu and
// rebuilds the items. Phone notices lead to balloons, a connected one only after checkFireWall()
// has answered. Firewall answers and delayed balloons arrive later, so counters and guarded
// pointers decide whether they still apply.
constexpr const char* kTag = "MenuBar";
MenuBarController* g_shared = nullptr;

const QString kUpdateWindowMenu = QStringLiteral("UPDATE_WINDOWMENU");
// Serves both as the notice's name and as the key inside it; the value is the label's height, or 0
// once the balloon is gone.
const QString kBalloonShown = QStringLiteral("BalloonToolTipShowNotification");
const QString kObjectKey = QStringLiteral("object");

platform::NotificationCenter& center() { return platform::NotificationCenter::defaultCenter(); }

template <class F, class... A>
void call(const std::function<F>& f, A&&... args)
{
    if (f)
        f(std::forward<A>(args)...);
}

}  // namespace

MenuBarController* MenuBarController::sharedInstance() { return g_shared; }

MenuBarController::MenuBarController()
    : MenuBarController(Environment())
{
}

MenuBarController::MenuBarController(Environment environment)
    : m_env(std::move(environment))
    , m_barMenu(std::make_unique<QMenu>())
{
    if (!g_shared)
        g_shared = this;
    m_barMenu->setObjectName(QStringLiteral("MenuBarController"));
    // The hotspot state is read again whenever the menu opens, so it can change without a rebuild.
    connect(m_barMenu.get(), &QMenu::aboutToShow, this, &MenuBarController::refreshHotspotItem);
    registerNotifications();
    const auto& services = menus::services();
    mainStateChanged(services.mainState ? services.mainState() : 0);
    // Answered as if at once: a menu built since (a phone connected meanwhile)
    // stays with its balloon, and its connected notice asks again.
    const int launchMenu = m_menuBuilds;
    // If the launch build left the counter at 1 and a phone connecting raised it to 2, a blocked
    // answer is dropped. checkFireWall() sets m_isFirewallOn before this runs, and the Firewall
    // menu needs that flag for its resolve item.
    checkFireWall([this, launchMenu](bool blocked) {
        if (!blocked || m_menuBuilds != launchMenu)
            return;
        showPopUpWithString(localizedString(QStringLiteral("NAS_TRAY_TOOLTIP_FIREWALL")));
        setUpBarMenuWithConnectionType(Firewall);
    });
}

MenuBarController::~MenuBarController()
{
    // Observers and timed calls go first, so none of them can reach a half-destroyed controller.
    center().removeObserver(this);
    platform::RunLoop::cancelPerforms(this);
    if (m_balloon)
        delete m_balloon.data();
    // As a child of this object the tray icon would be deleted only after the members, and so
    // outlive m_barMenu, which it uses as its context menu.
    delete m_trayIcon.data();
    if (g_shared == this)
        g_shared = nullptr;
}

void MenuBarController::registerNotifications()
{
    auto observe = [this](const char* name, std::function<void(const platform::Notification&)> handler) {
        center().addObserver(this, QString::fromLatin1(name), std::move(handler));
    };
    observe("MenuBarShowConnectedPopupNotification", [this](const auto& n) { connectedNotice(n.userInfo); });
    observe("MenuBarShowDisconnectedPopupNotification", [this](const auto& n) { disconnectedNotice(n.userInfo); });
    // Posted on the receiver-report thread: the balloon is the main thread's.
    observe("RTCP_Ind", [this](const auto& n) {
        QPointer<MenuBarController> self(this);
        const QVariant report = n.userInfo.value(kObjectKey);
        // The report travels as a copied QVariant, and self is tested on the main thread because
        // the controller may go before the call runs.
        platform::RunLoop::performOnMain([self, report] {
            if (self)
                self->showWeakendConnectionWithNotification(report);
        });
    });
    // Goes straight to the build instead of through mainStateChanged(), so the sharing toast and
    // m_mainState are not touched. In state 3 the menu stays as it is.
    observe("UpdateMenuForShortCutNotification", [this](const auto&) {
        const auto& services = menus::services();
        const int state = services.mainState ? services.mainState() : 0;
        if (state == 0)
            setUpBarMenuWithConnectionType(Disconnected);
        else if (state == 1)
            setUpBarMenuWithConnectionType(Mirroring);
        else if (state == 2)
            setUpBarMenuWithConnectionType(Connected);
    });
    observe("EnableHotspot", [this](const auto&) {
        showLater(m_env.hotspotBalloonDelay, localizedString(QStringLiteral("NAS_ENABLE_SUCCESS_HOTSPOT_MODIFY")),
                  "hotspotBalloon");
    });
    observe("DisableHotspot", [this](const auto&) {
        showLater(m_env.hotspotBalloonDelay, localizedString(QStringLiteral("NAS_DISABLE_SUCCESS_HOTSPOT_MODIFY")),
                  "hotspotBalloon");
    });
    // This changes the icon only; the next menu build puts back the icon of its type.
    observe("TRAYICON_MESSAGE_CHANGE", [this](const auto&) {
        setIcon(QStringLiteral("tray_icon_message"));
        call(menus::services().setIsMessageIconTrayMenuReady, true);
    });
    observe("TRAYICON_NORMAL_CHANGE", [this](const auto&) {
        setIcon(QStringLiteral("tray_icon_normal"));
        call(menus::services().setIsMessageIconTrayMenuReady, false);
    });
    auto enableItem = [this](bool enable) {
        // Remembered as well as applied, because addItem() and refreshHotspotItem() read it: a
        // menu rebuilt while disabled comes up disabled.
        m_itemEnabled = enable;
        for (QAction* action : m_barMenu->actions())
            action->setEnabled(enable);
    };
    observe("ENABLE_STATTUS_ITEM", [enableItem](const auto&) { enableItem(true); });
    observe("DISABLE_STATTUS_ITEM", [enableItem](const auto&) { enableItem(false); });
}

// States 2 and 3 share the Connected menu, and a state outside 0 to 3 leaves the menu as it is.
void MenuBarController::mainStateChanged(int state)
{
    // The sharing toast comes with sharing and goes with it.
    if (state == 2 && m_mainState != 2)
        call(menus::services().showKMSToast);
    else if (state != 2 && m_mainState == 2)
        call(menus::services().closeKMSToast);
    // Stored only after the comparisons above, which need the earlier state: 1 to 2 shows the
    // toast, 2 to 3 closes it, and 2 to 2 does neither.
    m_mainState = state;
    if (state == 0)
        setUpBarMenuWithConnectionType(Disconnected);
    else if (state == 1)
        setUpBarMenuWithConnectionType(Mirroring);
    else if (state == 2 || state == 3)
        setUpBarMenuWithConnectionType(Connected);
}

// ---- the menu ----------------------------------------------------------------------------

void MenuBarController::setIcon(const QString& name)
{
    // Kept even without a tray icon, so that showTrayIconIfHosted() can apply it when it makes
    // one.
    m_iconName = name;
    if (m_trayIcon)
        m_trayIcon->setIcon(QIcon(QPixmap::fromImage(platform::imageNamed(name))));
}

void MenuBarController::showTrayIconIfHosted()
{
    const bool hosted = m_env.isSystemTrayAvailable ? m_env.isSystemTrayAvailable()
                                                    : QSystemTrayIcon::isSystemTrayAvailable();
    // Tried again at every menu build, so a tray that turns up after launch gets its icon at the
    // next build. Once made, the icon is kept.
    if (m_trayIcon || !hosted)
        return;
    m_trayIcon = new QSystemTrayIcon(this);
    m_trayIcon->setContextMenu(m_barMenu.get());
    m_trayIcon->setToolTip(QStringLiteral("Veloquin"));
    // A left click opens the same menu as the right one.
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only the plain click is handled, since the context click already opens the menu through
        // setContextMenu().
        if (reason == QSystemTrayIcon::Trigger)
            m_barMenu->popup(QCursor::pos());
    });
    // Set before show(), because Qt has nothing to display for a tray icon without an image.
    setIcon(m_iconName);
    m_trayIcon->show();
}

QAction* MenuBarController::addItem(const QString& key, std::function<void()> action, const QString& shortcut)
{
    QAction* item = m_barMenu->addAction(localizedString(key));
    item->setObjectName(key);
    // Callers pass the bare key: "q" becomes Ctrl+q and "," becomes Ctrl+,.
    // MainMenuController::item() takes the whole sequence instead.
    if (!shortcut.isEmpty())
        item->setShortcut(QKeySequence(QStringLiteral("Ctrl+") + shortcut));
    if (action)
        connect(item, &QAction::triggered, this, std::move(action));
    item->setEnabled(m_itemEnabled);
    return item;
}

void MenuBarController::addCommonItems()
{
    m_barMenu->addSeparator();
    addItem(QStringLiteral("NAS_SETTINGS"), [] { call(menus::services().showPreferencePopup); }, QStringLiteral(","));
    addItem(QStringLiteral("NAS_VELOQUIN_INFO"), [] { call(menus::services().showAboutPopup); });
    addItem(QStringLiteral("NAS_HELP"), [] { call(menus::services().showHelpPopup); });
    addItem(QStringLiteral("NAS_MORE_FAQ_AND_TIPS"), [this] { openFAQsAndTipsPage(); });
    m_barMenu->addSeparator();
    addItem(QStringLiteral("NAS_QUIT_VELOQUIN"), [this] { quitVeloquin(); }, QStringLiteral("q"));
}

void MenuBarController::setUpBarMenuWithConnectionType(int type)
{
    m_type = type;
    // Counts builds so that the constructor's firewall answer can tell whether its menu is still
    // the one from launch.
    ++m_menuBuilds;
    if (type == Mirroring || type == Connected)
        setIcon(QStringLiteral("tray_icon_normal"));
    else if (type == Firewall)
        setIcon(QStringLiteral("tray_icon_error"));
    else
        setIcon(QStringLiteral("tray_icon_disconnect"));
    showTrayIconIfHosted();
    // MainMenuController listens for this and sets its mode titles from the type.
    center().post(kUpdateWindowMenu, nullptr, {{kObjectKey, type}});
    // Deletes the actions the menu owns, the old hotspot item included, so action pointers taken
    // from this menu do not survive a rebuild.
    m_barMenu->clear();
    if (type == Disconnected) {
        addItem(QStringLiteral("NAS_OPEN_VELO_QUIN"), [] { center().post(QStringLiteral("OPENVELOQUIN")); });
        addCommonItems();
    } else if (type == Mirroring || type == Connected) {
        addItem(QStringLiteral("NAS_OPEN_DASHBOARD"), [] { call(menus::services().openDashboardWindow); });
        m_barMenu->addSeparator();
        addItem(QStringLiteral("NAS_SCAN_FOR_DEVICES"), [] { call(menus::services().scanMyDevices); });
        m_hotspotItem = addItem(QStringLiteral("NAS_INSTANT_HOTSPOT_ENABLE"), [] { call(menus::services().instantHotspotClick); });
        // The flag belonged to the item just replaced. It has to be reset before the refresh
        // below, which reads it.
        m_hotspotSwitchedOff = false;
        refreshHotspotItem();
        addItem(QStringLiteral("NAS_CHANGE_CONNECTION_METHOD"), [this] { changeConnect_USBWifiMode(); });
        addCommonItems();
    } else if (type == Firewall && m_isFirewallOn) {
        addItem(QStringLiteral("NAS_RESOLVE_ERROR"), [this] { showPreferenceSecurity(); });
        m_barMenu->addSeparator();
        addItem(QStringLiteral("NAS_QUIT_VELOQUIN"), [this] { quitVeloquin(); }, QStringLiteral("q"));
    } else {
        addCommonItems();
    }
}

void MenuBarController::refreshHotspotItem()
{
    if (!m_hotspotItem)
        return;
    const auto& read = menus::services().hotspotItem;
    // An unset service and an empty answer are treated alike: the item is hidden and its text and
    // enabling stay as they were.
    const std::optional<menus::HotspotItem> item = read ? read() : std::nullopt;
    m_hotspotItem->setVisible(item.has_value());
    if (!item)
        return;
    m_hotspotItem->setText(localizedString(item->titleKey));
    // The enabling by title knows the item by the switch it makes.
    ViewUtil::setRoleTitle(m_hotspotItem, item->titleKey == QLatin1String("NAS_INSTANT_HOTSPOT_DISABLE")
                                              ? QStringLiteral("Disable Mobile Hotspot")
                                              : QStringLiteral("Instance Mobile Hotspot"));
    // All three must agree. After switchItem() turned the item off, it stays grey on the next
    // opening even if the service reports it enabled, until it is switched on again or the menu is
    // rebuilt.
    m_hotspotItem->setEnabled(m_itemEnabled && !m_hotspotSwitchedOff && item->enabled);
}

void MenuBarController::switchItem(QAction* item, bool enable)
{
    item->setEnabled(enable);
    // refreshHotspotItem() sets the enabling anew at each opening and would undo a switch made
    // here if it were not remembered.
    if (item == m_hotspotItem)
        m_hotspotSwitchedOff = !enable;
}

void MenuBarController::updateMenuBarEnable(const QStringList& titles, bool enable)
{
    // One title sets every item but that one; two or more end up setting every item.
    for (const QString& title : titles) {
        // With titles A and B, the pass for A sets B and the pass for B sets A, so neither is
        // spared. An empty list sets nothing.
        for (QAction* item : m_barMenu->actions()) {
            if (!ViewUtil::answersToTitle(item, title))
                switchItem(item, enable);
            if (QMenu* sub = item->menu()) {
                for (QAction* subItem : sub->actions())
                    if (!ViewUtil::answersToTitle(subItem, title))
                        switchItem(subItem, enable);
            }
        }
    }
}

// The titles name the items to set, the reverse of updateMenuBarEnable(), where a title names the
// one to spare. Without a list, every top-level item is set and submenu items are not visited.
void MenuBarController::updateMenuBarEnableSpecialTitle(const std::optional<QStringList>& titles, bool enable)
{
    for (QAction* item : m_barMenu->actions()) {
        if (!titles) {
            switchItem(item, enable);
            continue;
        }
        if (ViewUtil::answersToAnyTitle(item, *titles))
            switchItem(item, enable);
        if (QMenu* sub = item->menu()) {
            for (QAction* subItem : sub->actions())
                if (ViewUtil::answersToAnyTitle(subItem, *titles))
                    switchItem(subItem, enable);
        }
    }
}

// ---- actions ---------------------------------------------------------------------------

void MenuBarController::didClickBrowseMyMobile() { call(menus::services().showMTPBrowser); }

void MenuBarController::changeConnect_USBWifiMode() { call(menus::services().changeConnectUSBWifiMode); }

void MenuBarController::openFAQsAndTipsPage()
{
    const auto& open = menus::services().openFAQPage;
    if (!open) {
        VQ_LOG_INFO(kTag) << "no FAQ page to open";
        return;
    }
    open();
}

void MenuBarController::showPreferenceSecurity()
{
    const auto& open = menus::services().openFirewallSettings;
    if (!open) {
        VQ_LOG_INFO(kTag) << "no firewall settings program to open";
        return;
    }
    open();
}

void MenuBarController::quitVeloquin()
{
    const auto& confirm = menus::services().showQuitConfirmation;
    // True stops the quit here; false, or no confirmation service, goes on to terminate at once.
    if (confirm && confirm())
        return;
    terminateVeloquin();
}

void MenuBarController::terminateVeloquin()
{
    call(menus::services().disRegistryNotifications);
    call(menus::services().terminateApp);
}

// then may run before this returns, when the environment has no check, or later, so callers must
// cope with both. In either case m_isFirewallOn is up to date before then runs.
void MenuBarController::checkFireWall(std::function<void(bool blocked)> then)
{
    if (!m_env.checkFireWall) {
        m_isFirewallOn = false;
        then(false);
        return;
    }
    const QPointer<MenuBarController> self(this);
    m_env.checkFireWall([self, then = std::move(then)](bool blocked) {
        // The callers' handlers capture a bare this, so they must not run once the controller is
        // gone.
        if (!self)
            return;
        self->m_isFirewallOn = blocked;
        then(blocked);
    });
}

// ---- balloons ---------------------------------------------------------------------------

void MenuBarController::showPopUpWithString(const QString& text)
{
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("MenuBarBalloonLabel"));
    QFont font = label->font();
    font.setPointSizeF(16);
    label->setFont(font);
    label->resize(400, 40);
    // Comes after the font is set, so the size fits the larger text. The anchor below is worked
    // out from this size.
    label->adjustSize();

    QRectF visible = menus::services().recentlyScreenVisibleFrame ? menus::services().recentlyScreenVisibleFrame()
                                                                  : QRectF();
    // With no recent screen frame, the first screen's available area is used, converted from Qt's
    // coordinates to the y-up ones that balloonAnchor() works in.
    if (visible.isEmpty() && !QGuiApplication::screens().isEmpty())
        visible = platform::geometry::qtToGlobal(QGuiApplication::screens().first()->availableGeometry());
    // Takes down the earlier balloon first, so one is up at a time and its height of 0 is posted
    // before the new height.
    terminatePopUp();
    platform::AttachedWindow::Options options;
    options.side = platform::AttachedWindow::Bottom;
    options.distance = 5;
    options.viewMargin = 6;
    const QRectF mainWindow = menus::services().mainWindowFrame ? menus::services().mainWindowFrame() : QRectF();
    // The distance and margin are the ones given to the window, otherwise the overlap test would
    // judge a different frame from the one drawn.
    const QPointF anchor =
        balloonAnchor(QSizeF(label->size()), visible, mainWindow, options.distance, options.viewMargin);
    options.borderWidth = 1;
    options.cornerRadius = 6;
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, options.borderColor);
    label->setPalette(palette);
    m_balloon = new platform::AttachedWindow(label, anchor, nullptr, options);
    m_balloon->setObjectName(QStringLiteral("MenuBarBalloon"));
    m_balloon->setLevel(platform::WindowLevel::Floating);
    center().post(kBalloonShown, this, {{kBalloonShown, label->height()}});
    // Each balloon keeps its own time: one that replaced it is not cut short.
    QTimer::singleShot(int(m_env.balloonSeconds * 1000), this, [this, balloon = m_balloon] {
        if (balloon && balloon == m_balloon)
            terminatePopUp();
    });
    m_balloon->attachToParent();
    m_balloon->show();
}

// Tries three places in turn: the screen's top right corner, left of the main window, and below
// the window's title bar. The anchor is the point above the middle of the balloon's top edge.
QPointF MenuBarController::balloonAnchor(const QSizeF& label, const QRectF& visible, const QRectF& mainWindow,
                                         double distance, double margin)
{
    // A 200 by 30 label with a margin of 6 gives an outer size of 212 by 42.
    const QSizeF outer(label.width() + 2 * margin, label.height() + 2 * margin);
    // The balloon's frame hanging from an anchor, y-up.
    const auto frameAt = [&](const QPointF& a) {
        return QRectF(a.x() - outer.width() / 2, a.y() - distance - outer.height(), outer.width(), outer.height());
    };
    // On a 1000 by 800 screen at the origin, that label gets the anchor (890, 800). With a
    // distance of 5 its frame runs from 784 to 996 across and from 753 to 795 in height.
    const QPointF corner(visible.x() + visible.width() - label.width() / 2.0 - 10, visible.y() + visible.height());
    if (mainWindow.isEmpty() || !frameAt(corner).intersects(mainWindow))
        return corner;
    const QPointF beside(mainWindow.x() - 10 - outer.width() / 2, corner.y());
    // For a window starting at x 500 the anchor is 384 and the frame's left edge 278, which fits.
    // Starting at 150 the left edge would be at -72, off the screen, so the last choice is taken.
    if (frameAt(beside).left() >= visible.x())
        return beside;
    // The title bar with its buttons is the window's top strip.
    constexpr double kTitleBar = 48;
    // A window whose top is at 800 puts the anchor at 752, and the example balloon spans 705 to
    // 747 in height. The minimum keeps the balloon from rising above the corner position when the
    // window reaches past the visible area.
    return QPointF(corner.x(), std::min(corner.y(), mainWindow.y() + mainWindow.height() - kTitleBar));
}

void MenuBarController::terminatePopUp()
{
    // With no balloon up, nothing is posted either.
    if (!m_balloon)
        return;
    m_balloon->close();
    m_balloon->deleteLater();
    // Cleared before the post, so a listener that reacts to the height of 0 finds no balloon here.
    m_balloon = nullptr;
    center().post(kBalloonShown, this, {{kBalloonShown, 0}});
}

void MenuBarController::showLater(double seconds, const QString& text, const char* selector)
{
    QPointer<MenuBarController> self(this);
    // The selector names the pending call so that it can be withdrawn, as disconnectedNotice()
    // does with the connection balloon.
    platform::RunLoop::performAfter(this, selector, seconds, [self, text] {
        if (self)
            self->showPopUpWithString(text);
    });
}

// ---- notices ----------------------------------------------------------------------------

void MenuBarController::connectedNotice(const QVariantMap& info)
{
    m_isConnected = true;
    const QString name = info.value(QStringLiteral("MenuBarDeviceNameKey")).toString();
    // Anything but the Wi-Fi value, a missing entry included, is treated as USB.
    m_isWiFi = info.value(QStringLiteral("MenuBarConnectionMethodKey")).toString() ==
               QStringLiteral("MenuBarConnectionMethodWifi");
    // The outer arg() fills both places in one pass, so a device name that contains %2 is not
    // expanded again.
    const QString text =
        m_isWiFi ? QStringLiteral("%1\n %2")
                       .arg(localizedString(QStringLiteral("NAS_TRAY_TOOLTIP_WIFI")).arg(name),
                            localizedString(QStringLiteral("NAS_TRAY_TOOLTIP_WIFI_DESCRIPTION")))
                 : localizedString(QStringLiteral("NAS_TRAY_TOOLTIP_USB")).arg(name);
    // Numbers the connection so a late answer can be matched to it. If a phone leaves and returns
    // while the first check is pending, m_isConnected is true again, but notice 1 no longer equals
    // 2 and the first answer is dropped.
    const int notice = ++m_connectedNotices;
    checkFireWall([this, notice, text](bool blocked) {
        // The phone left, or connected again, while the firewall was asked.
        if (!m_isConnected || notice != m_connectedNotices)
            return;
        if (blocked) {
            showPopUpWithString(localizedString(QStringLiteral("NAS_TRAY_TOOLTIP_FIREWALL")));
            // A new balloon replaces the one shown, so the connection text waits to leave the
            // firewall warning time to be read.
            showLater(m_env.connectionAfterFirewallDelay, text, "connectionBalloon");
        } else {
            showPopUpWithString(text);
        }
    });
}

void MenuBarController::disconnectedNotice(const QVariantMap& info)
{
    // Also makes connectedNotice() drop a firewall answer that is still on its way.
    m_isConnected = false;
    // A connection balloon still to come belongs to the phone that left.
    platform::RunLoop::cancelPerforms(this, "connectionBalloon");
    const QString name = info.value(QStringLiteral("MenuBarDeviceNameKey")).toString();
    // A notice without a device name still marks the phone as gone and cancels the waiting
    // balloon, but goes no further.
    if (name.isEmpty())
        return;
    // Only the presence of the error entry counts, not its value; it selects the text for a lost
    // connection over the one for a closed one.
    const QString key = info.contains(QStringLiteral("MenuBarErrorKey")) ? QStringLiteral("NAS_TRAY_TOOLTIP_DISCONNECT")
                                                                         : QStringLiteral("NAS_DEVICE_CONNECTION_CLOSE");
    showPopUpWithString(localizedString(key).arg(name));
    call(menus::services().closeKMSToast);
    call(menus::services().closeIncomingCallBubble);
}

void MenuBarController::showWeakendConnectionWithNotification(const QVariant& report)
{
    if (!report.canConvert<Rtcp_Ind>())
        return;
    // The comparison is strict: 200 shows nothing and 201 does. RTCP counts the lost fraction in
    // 256ths, so 201 is about 79 percent. Reports over USB, or after the phone has left, are
    // ignored.
    if (m_isConnected && m_isWiFi && report.value<Rtcp_Ind>().rr_fraction_lost > 200)
        showPopUpWithString(localizedString(QStringLiteral("NAS_TRAY_TOOLTIP_WIFI_WEEK")));
}
