// Building the menu bar, following the main state and the items' actions.
#include "ui/menus/MainMenuController.h"

#include "common/LocalExtensions.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "settings/ShortCutRecorder.h"
#include "ui/menus/MenuServices.h"

namespace {

// Builds the application's menu bar and keeps it in step with the main state. The items run
// functions held by menus::services(), which may be unset, so call() and ask() test them first.
// The constructor builds the items before it registers observers and applies the state, since both
// of those touch the items. Later, mainStateChanged() leads to a connection type that decides
// which menus show, whether the window items are enabled and which mode item holds the shortcut,
// while notices from the status-bar menu set the mode titles.
MainMenuController* g_shared = nullptr;

platform::NotificationCenter& center() { return platform::NotificationCenter::defaultCenter(); }

template <class F, class... A>
void call(const std::function<F>& f, A&&... args)
{
    if (f)
        f(std::forward<A>(args)...);
}

// An unset service reads as the fallback: without mainState the state is 0, which hides the
// Connect and Window menus.
template <class R>
R ask(const std::function<R()>& f, R fallback = R())
{
    return f ? f() : fallback;
}

}  // namespace

MainMenuController* MainMenuController::sharedInstance() { return g_shared; }

MainMenuController::MainMenuController(std::unique_ptr<MenuBarController> menuBar)
    : m_menuBar(std::make_unique<QMenuBar>())
    , m_menuBarController(std::move(menuBar))
{
    // Only the first instance becomes the shared one, and the destructor clears the pointer only
    // for that instance.
    if (!g_shared)
        g_shared = this;
    m_menuBar->setObjectName(QStringLiteral("MainMenu"));
    // The desktop's global menu when it has one; otherwise the bar stays unshown
    // and the items work through the windows' shortcuts and the main window.
    m_menuBar->setNativeMenuBar(true);
    build();
    registerNotifications();
    // A controller made here builds its menu while our observer is already registered, so its
    // UPDATE_WINDOWMENU post reaches us. One passed in has posted before that, so its type is
    // fetched instead.
    if (!m_menuBarController)
        m_menuBarController = std::make_unique<MenuBarController>();
    else
        updateWindowMenu(m_menuBarController->menuType());  // built before we listened
    enableWindowMenuItems(false);
    m_minimize->setEnabled(false);
    ViewUtil::setMenuHost(this);
    mainStateChanged(ask(menus::services().mainState, 0));
}

MainMenuController::~MainMenuController()
{
    // ViewUtil lets go of the host before the members are destroyed, since the host's methods use
    // the menu bar and the status-bar menu.
    ViewUtil::setMenuHost(nullptr);
    unRegisterNotifications();
    if (g_shared == this)
        g_shared = nullptr;
}

// The untranslated key becomes the object name, so an item can be found by it in any language.
// With this as the connection's context, the action stops working once the controller is gone.
QAction* MainMenuController::item(QMenu* menu, const QString& key, std::function<void()> action,
                                  const QString& shortcut)
{
    QAction* a = menu->addAction(localizedString(key));
    a->setObjectName(key);
    if (!shortcut.isEmpty())
        a->setShortcut(QKeySequence(shortcut));
    connect(a, &QAction::triggered, this, std::move(action));
    return a;
}

void MainMenuController::build()
{
    // The lambdas capture a reference, not a copy: the services object must outlive the items, and
    // a trigger uses the function that is set at that moment.
    const auto& s = menus::services();
    m_appMenu = m_menuBar->addMenu(QStringLiteral("Veloquin"));
    m_about = item(m_appMenu, QStringLiteral("NAS_About"), [&s] { call(s.showAboutPopup); });
    m_appMenu->addSeparator();
    m_preferences = item(m_appMenu, QStringLiteral("NAS_SETTINGS"), [&s] { call(s.showSettingWC); },
                         QStringLiteral("Ctrl+,"));
    m_appMenu->addSeparator();
    // m_menuBarController is still empty when build() runs without one passed in; it is read only
    // when the item is triggered, after the constructor has filled it.
    m_quit = item(m_appMenu, QStringLiteral("NAS_QUIT_VELOQUIN"), [this] { m_menuBarController->quitVeloquin(); },
                  QStringLiteral("Ctrl+Q"));

    m_connectMenu = m_menuBar->addMenu(localizedString(QStringLiteral("NAS_CONNECT")));
    m_phoneScreenSharing = item(m_connectMenu, QStringLiteral("NAS_PSS_ENABLE"), [this] { enablePhoneScreenSharing(); });
    m_kms = item(m_connectMenu, QStringLiteral("NAS_KMS_ENABLE"), [this] { enableKeyboardAndMouseSharing(); });
    // The mode items show the switch they make; the locks that hold the
    // modes (a transfer, a call off hook) find them by their role.
    ViewUtil::setRoleTitle(m_kms, localizedString(QStringLiteral("NAS_KEYBOARD_SHARING_MODE")));
    ViewUtil::setRoleTitle(m_phoneScreenSharing, localizedString(QStringLiteral("NAS_SCREEN_SHARING_MODE")));
    m_separator = m_connectMenu->addSeparator();
    m_browseDevice = item(m_connectMenu, QStringLiteral("NAS_OPEN_DEVICE_MEMORY"), [&s] { call(s.showMTPBrowser); });
    m_scan = item(m_connectMenu, QStringLiteral("NAS_SCAN_FOR_DEVICES"), [&s] { call(s.scanMyDevices); });
    m_changeConnect =
        item(m_connectMenu, QStringLiteral("NAS_CHANGE_CONNECTION_METHOD"), [this] { changeConnect_USBWifiMode(); });
    // The storage shows only once a USB phone's dashboard is up.
    m_separator->setVisible(false);
    m_browseDevice->setVisible(false);

    m_windowMenu = m_menuBar->addMenu(localizedString(QStringLiteral("NAS_MAC_WINDOW")));
    m_alwaysOnTop = item(m_windowMenu, QStringLiteral("NAS_SIDEMENU_PIN"), [this] { alwaysOnTopSkinWindowOnMenuBar(); });
    m_alwaysOnTop->setCheckable(true);
    m_minimize = item(m_windowMenu, QStringLiteral("NAS_BUTTON_MINIMIZE"), [&s] { call(s.minimizeMirroringWindow); },
                      QStringLiteral("Ctrl+M"));
    m_maximize = item(m_windowMenu, QStringLiteral("NAS_MAXIMIZE"), [&s] { call(s.maximizeMirroringWindow); });
    m_rotate = item(m_windowMenu, QStringLiteral("NAS_SIDEMENU_ROTATION"), [&s] { call(s.rotate); });
    m_capture = item(m_windowMenu, QStringLiteral("NAS_SIDEMENU_CAPTURE"), [&s] { call(s.capture); });
    m_presentation = item(m_windowMenu, QStringLiteral("NAS_OPT_ENABLE_PRESENTATION_MODE"),
                          [&s] { call(s.togglePresentationMode); });

    m_helpMenu = m_menuBar->addMenu(localizedString(QStringLiteral("NAS_HELP")));
    m_helpPage = item(m_helpMenu, QStringLiteral("NAS_HELP"), [&s] { call(s.showHelpPopup); });
}

void MainMenuController::registerNotifications()
{
    center().addObserver(this, QStringLiteral("UpdateMenuForShortCutNotification"),
                         [this](const platform::Notification&) { updateMenuForShortCutChange(); });
    center().addObserver(this, QStringLiteral("UPDATE_WINDOWMENU"), [this](const platform::Notification& n) {
        updateWindowMenu(n.userInfo.value(QStringLiteral("object")).toInt());
    });
    // Only 1 means on; another value, or a missing entry, gives the title that offers to enable
    // the mode.
    center().addObserver(this, QStringLiteral("UPDATE_PRESENTATIONSMODE_STATE"), [this](const platform::Notification& n) {
        setPresentationTitle(n.userInfo.value(QStringLiteral("object")).toInt() == 1);
    });
}

void MainMenuController::unRegisterNotifications() { center().removeObserver(this); }

void MainMenuController::addActionsToWindow(QWidget* window)
{
    if (!window)
        return;
    // Shortcuts are read at the time of this call. Another item whose shortcut is set later would
    // have to be named here like the two mode items, or the window would not get it.
    for (QMenu* menu : {m_appMenu.data(), m_connectMenu.data(), m_windowMenu.data(), m_helpMenu.data()})
        for (QAction* a : menu->actions())
            if (!a->isSeparator() && (!a->shortcut().isEmpty() || a == m_kms || a == m_phoneScreenSharing))
                window->addAction(a);  // the mode items: their key equivalent comes and goes
}

// enableWindowMenuItems() switches exactly these, so an item added to the Window menu must join
// the list to follow the state.
QList<QAction*> MainMenuController::windowItems() const
{
    return {m_alwaysOnTop, m_minimize, m_maximize, m_rotate, m_capture, m_presentation};
}

void MainMenuController::enableWindowMenuItems(bool enable)
{
    for (QAction* a : windowItems())
        a->setEnabled(enable);
}

// The argument is not used: updateConnectionMenu() asks the services again, so mainState must
// already return the new state when this is called.
void MainMenuController::mainStateChanged(int) { updateConnectionMenu(); }

void MainMenuController::updateConnectionMenu()
{
    const auto& s = menus::services();
    const int state = ask(s.mainState, 0);
    // The type is numbered differently from the state: state 1 gives type 2, state 2 gives type 3
    // and state 3 gives type 1. An unlisted state stays at 4, which leaves the menus' visibility
    // alone but disables the window items and clears both mode shortcuts.
    int type = 4;
    switch (state) {
    case 0: type = 0; break;
    case 1: type = 2; break;
    case 2:
        type = 3;
        enableWindowMenuItems(false);
        break;
    case 3: type = 1; break;
    default: break;
    }
    m_connectionType = type;
    // Must come after m_connectionType is set, because that decides which item gets the shortcut.
    updateMenuForShortCutChange();
    enableWindowMenuItems(type == 2);
    switch (type) {
    case 0:
        m_connectMenu->menuAction()->setVisible(false);
        m_windowMenu->menuAction()->setVisible(false);
        m_browseDevice->setVisible(false);
        m_separator->setVisible(false);
        break;
    case 1: {
        m_connectMenu->menuAction()->setVisible(true);
        m_windowMenu->menuAction()->setVisible(true);
        const bool usb = ask(s.isUSBConnection, false);
        m_browseDevice->setVisible(usb);
        m_separator->setVisible(usb);
        // A type of 0, which is also the fallback for an unset service, hides the mirroring item.
        m_phoneScreenSharing->setVisible(ask(s.pssType, 0) != 0);
        break;
    }
    // Only the two menus are shown here; the storage item, its separator and the mirroring item
    // keep what an earlier state gave them.
    case 2:
    case 3:
        m_connectMenu->menuAction()->setVisible(true);
        m_windowMenu->menuAction()->setVisible(true);
        break;
    default:
        break;
    }
}

// The type is the status-bar menu's, from menuType() or the UPDATE_WINDOWMENU notice, and must not
// be mixed up with m_connectionType.
void MainMenuController::updateWindowMenu(int type)
{
    const auto& s = menus::services();
    if (type == 3) {
        m_kms->setText(localizedString(ask(s.isKMSEnabled, false) ? QStringLiteral("NAS_KMS_DISABLE")
                                                                  : QStringLiteral("NAS_KMS_ENABLE")));
        m_phoneScreenSharing->setText(localizedString(QStringLiteral("NAS_PSS_ENABLE")));
    } else if (type == 2) {
        m_phoneScreenSharing->setText(localizedString(QStringLiteral("NAS_PSS_DISABLE")));
        m_kms->setText(localizedString(QStringLiteral("NAS_KMS_ENABLE")));
    } else {
        // The mirroring item's title is left as it was for these types.
        m_kms->setText(localizedString(QStringLiteral("NAS_KMS_ENABLE")));
    }
}

void MainMenuController::updateMenuForShortCutChange()
{
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    if (!defaults.objectForKey(QString::fromLatin1(ShortCutRecorder::kMenuApplyStringKey)).isValid())
        ShortCutRecorder::getDefaultShortCut(defaults, false);
    const QKeySequence shortcut = ShortCutRecorder::keySequenceForStoredShortCut(defaults);
    QAction* modeItem = m_connectionType == 2 ? m_kms.data() : m_connectionType == 3 ? m_phoneScreenSharing.data() : nullptr;
    // Both items are written each time, so the one that lost its role also loses the shortcut. Two
    // actions in one window with the same key sequence are ambiguous to Qt, and neither would
    // trigger. In state 1, type 2, m_kms gets the sequence and m_phoneScreenSharing an empty one.
    for (QAction* item : {m_kms.data(), m_phoneScreenSharing.data()})
        item->setShortcut(item == modeItem ? shortcut : QKeySequence());
}

void MainMenuController::setPresentationTitle(bool on)
{
    m_presentation->setText(localizedString(on ? QStringLiteral("NAS_OPT_DISABLE_PRESENTATION_MODE")
                                               : QStringLiteral("NAS_OPT_ENABLE_PRESENTATION_MODE")));
}

// setChecked() does not emit triggered, so the window's report cannot toggle the pin a second
// time.
void MainMenuController::changeSkinAlwaysOnTopState(bool on) { m_alwaysOnTop->setChecked(on); }

void MainMenuController::updateMenuBarSpecialTitle(const std::optional<QStringList>& titles, bool enable)
{
    m_menuBarController->updateMenuBarEnableSpecialTitle(titles, enable);
}

void MainMenuController::updateMenuBar(const QStringList& titles, bool enable)
{
    m_menuBarController->updateMenuBarEnable(titles, enable);
}

// ---- item actions -------------------------------------------------------------------------

void MainMenuController::enablePhoneScreenSharing()
{
    const auto& s = menus::services();
    // With the disconnect popup open outside state 2, the click closes the popup and goes to state
    // 3 instead of running the mirroring action.
    if (ask(s.isDisconnectPopup, false) && ask(s.mainState, 0) != 2) {
        center().post(QStringLiteral("CLOSE_DISCONNECT_POPUP"));
        call(s.setMainState, 3);
        return;
    }
    call(s.phoneMirroringAction);
}

void MainMenuController::enableKeyboardAndMouseSharing()
{
    const auto& s = menus::services();
    // One item serves as the switch in both directions: state 1 asks for a mode change, state 2
    // goes back to 3, and other states go to 2.
    const int state = ask(s.mainState, 0);
    if (state == 1) {
        call(s.changeMode);
    } else if (state == 2) {
        call(s.setMainState, 3);
        // The popups are closed after the state was set, and each only when it is reported open.
        if (ask(s.isChangeModePopUp, false))
            center().post(QStringLiteral("CLOSE_CHANGE_MODE_POPUP"));
        if (ask(s.isDisconnectPopup, false))
            center().post(QStringLiteral("CLOSE_DISCONNECT_POPUP"));
    } else {
        call(s.setMainState, 2);
    }
}

void MainMenuController::changeConnect_USBWifiMode() { call(menus::services().changeConnectUSBWifiMode); }

void MainMenuController::alwaysOnTopSkinWindowOnMenuBar()
{
    // The mirroring window inverts its pin and reports back through changeSkinAlwaysOnTopState.
    call(menus::services().toggleAlwaysOnTop);
}
