// What the settings window stores and when: seeds on first load, a check box
// click runs its action with the value before the click and then stores, and
// the connection-dependent controls follow the connection each time it shows.
#include "settings/SettingsWindowController.h"

#include "common/LocalExtensions.h"
#include "platform/NotificationCenter.h"
#include "platform/QtLog.h"
#include "platform/UserDefaults.h"
#include "settings/ResolutionWindowController.h"
#include "settings/STGeneralView.h"
#include "settings/SettingButtons.h"
#include "settings/Settings.h"
#include "settings/SettingsServices.h"
#include "settings/ShortCutRecorder.h"
#include "settings/ShortcutKeyForwarding.h"
#include "ui/toolkit/VQTextView.h"
#include "ui/toolkit/VeloquinViewBase.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRImageButtonCells.h"
#include "ui/toolkit/ZRTextField.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>

namespace {
// A folder chooser or alert running its own loop over the window ends with it.
// It is detached first: the window's deletion must not take a dialog whose
// loop, and often whose stack frame, is still live.
void endModalSessionsOver(QWidget* window)
{
    // The search covers nested children too and returns a list of its own, so detaching a dialog
    // inside the loop does not disturb the iteration.
    for (QDialog* dialog : window->findChildren<QDialog*>()) {
        if (!dialog->isVisible() || dialog->windowModality() == Qt::NonModal)
            continue;
        // Passing the present flags keeps the dialog a window of the same kind, since setParent
        // with a parent alone would reset them. After this the window's deletion no longer reaches
        // the dialog, and reject ends its loop with the cancelled result.
        dialog->setParent(nullptr, dialog->windowFlags());
        dialog->reject();
    }
}

QString text(const char* key)
{
    return localizedString(QString::fromLatin1(key));
}

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standardUserDefaults();
}

void post(const char* name, const void* sender = nullptr)
{
    platform::NotificationCenter::defaultCenter().post(key(name), sender, {});
}
} // namespace

// SettingsWindow

SettingsWindow::SettingsWindow(SettingsWindowController* controller, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_controller(controller)
{
    setObjectName(QStringLiteral("SettingsWindowController"));
    // Blocks input to the parent window only; other top-level windows of the program stay usable.
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
}

bool SettingsWindow::event(QEvent* event)
{
    // Before the dialog's own handling, so Tab and Escape reach the phone too.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        // A true answer ends the event here, so QDialog never sees the key. Otherwise Escape, for
        // one, would go on to reject the dialog.
        if (m_controller->handleKey(static_cast<QKeyEvent*>(event), event->type() == QEvent::KeyPress))
            return true;
    }
    return QDialog::event(event);
}

void SettingsWindow::closeEvent(QCloseEvent* event)
{
    // Lets the controller clean up whichever way the window is closed. When the controller itself
    // is closing the window, it has already cleared its pointer and this call does no second
    // cleanup.
    m_controller->windowClosing();
    QDialog::closeEvent(event);
}

// SettingsWindowController

SettingsWindowController::SettingsWindowController(QWidget* mainWindow) : m_mainWindow(mainWindow) {}

SettingsWindowController::~SettingsWindowController()
{
    // The observers capture this controller, so they must go before it does; a later post would
    // otherwise call into a destroyed object.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    delete m_window;
}

void SettingsWindowController::showSettingWC()
{
    // A window already on screen is left as it is, without a second fade or refresh. Otherwise the
    // window is built if needed and shown first, then filled from the current connection and the
    // stored values.
    if (m_window && m_window->isVisible())
        return;
    showWindow();
    ShowSettingsWindow();
}

SettingsWindow* SettingsWindowController::window()
{
    // Builds the window on first use and again after close() has cleared the pointer. The loading
    // flag keeps a call that arrives during the build from starting a second one; such a call gets
    // the pointer as it stands.
    if (!m_window && !m_loading) {
        m_loading = true;
        buildWindow();
        // Whoever destroys the window takes its controls with it.
        connect(m_window, &QObject::destroyed, this, [this] {
            m_o = Outlets();
            m_isFirstScroll = true;
        });
        // The order matters: connecting needs the controls from buildWindow, awakeFromNib seeds
        // and loads the boxes, and windowDidLoad then fills in the values that are not seeded.
        connectControls();
        awakeFromNib();
        windowDidLoad();
        platform::NotificationCenter::defaultCenter().addObserver(
            this, key(Settings::kChangeResolutionTextNotification), [this](const auto&) { updateResolutionText(); });
        m_loading = false;
    }
    return m_window;
}

void SettingsWindowController::showWindow()
{
    SettingsWindow* w = window();
    w->show();
    w->raise();
    w->activateWindow();
}

// Collects the stored function codes for F1 to F12, the right button and the wheel. The last two
// use their localized titles as the storage keys, so they are looked up under the current
// language's text.
QMap<QString, int> SettingsWindowController::getHotKeyRegistered()
{
    QStringList hotKeys;
    for (int i = 1; i <= 12; ++i)
        hotKeys << QStringLiteral("F%1").arg(i);
    hotKeys << text("NAS_SETTING_RIGHT_MOUSE") << text("NAS_SETTING_MOUSE_WHEEL");
    QMap<QString, int> map;
    // Checks for presence, not for a nonzero value: a stored 0 is kept in the map, while a key
    // that was never stored is left out.
    for (const QString& hotKey : hotKeys)
        if (const QVariant stored = defaults().objectForKey(hotKey); stored.isValid())
            map.insert(hotKey, stored.toInt());
    return map;
}

void SettingsWindowController::connectControls()
{
    // Needs every control already built, because the pointers are used without a null check. It
    // runs once for each window, so one click does not run an action twice.
    connect(m_o.connectionsTab, &ZRSettingButton::clicked, this, [this] { connectionsTabClick(); });
    connect(m_o.notificationsTab, &ZRSettingButton::clicked, this, [this] { notificationTabClick(); });
    connect(m_o.generalTab, &ZRSettingButton::clicked, this, [this] { genaralTabClick(); });
    connect(m_o.closeButton, &ZRButton::clicked, this, [this] { CloseSettingPopup(); });
    // The radio's tag doubles as the mode number that is stored and as its index in modeRadios.
    for (STRadioButton* radio : m_o.modeRadios)
        connect(radio, &STRadioButton::clicked, this, [this](STRadioButton* r) { updateSSModeSelection(r->tag()); });

    STGeneralView* g = m_o.generalView;
    connect(g->changeMirroredResolutionButton, &ZRButton::clicked, this, [this] { didClickChangeResolution(); });
    connect(g->changeCapturedImagePath, &ZRButton::clicked, this, [this] { didClickChangeCapturedImagePath(); });
    connect(g->setKeyboardAndMuouseShortcutButton, &ZRButton::clicked, this, [this] { setKeyMouseClick(); });

    // At this signal checked() still holds the value before the click, which is what runBoxAction
    // expects. Boxes without an action of their own are connected too and simply fall through
    // there; checkBoxDidClick stores their values.
    for (ZRCheckBox* box : {m_o.startAtLoginCheckBox, m_o.autoConnectCheckBox, m_o.receiveCheckBox,
                            m_o.popupCheckBox, m_o.internetCheckBox, g->disableScreenSaverCheckBox,
                            g->continuePlayVideoCheckBox, g->volumeBoosterDuringCheckBox,
                            g->showFileSharingFieldCheckBox})
        connect(box, &ZRCheckBox::clicked, this, [this, box] { runBoxAction(box, box->checked()); });
    // Texts take clicks through the filter: dimming a field must not cut them for good.
    for (QWidget* field : {static_cast<QWidget*>(m_o.startAtLoginText), static_cast<QWidget*>(m_o.autoConnectText),
                           static_cast<QWidget*>(m_o.receiveText), static_cast<QWidget*>(m_o.popupText),
                           static_cast<QWidget*>(m_o.internetText), static_cast<QWidget*>(g->disableScreenSaverText),
                           static_cast<QWidget*>(g->continueToPlayingVideoText),
                           static_cast<QWidget*>(g->capturedImagePath)}) {
        field->installEventFilter(this);
        field->setCursor(Qt::PointingHandCursor);
    }
}

void SettingsWindowController::awakeFromNib()
{
    auto& center = platform::NotificationCenter::defaultCenter();
    // Registered under this controller like the resolution observer, so the single removeObserver
    // call in close() drops both. The next window registers them again.
    center.addObserver(this, key(Settings::kBlockListTableReloadNotification),
                       [this](const auto&) { reloadBlockListTable(); });

    const auto& d = defaults();
    m_recordValue = {
        {key(ShortCutRecorder::kKeyCodeKey), int(d.integerForKey(key(ShortCutRecorder::kKeyCodeKey)))},
        {key(ShortCutRecorder::kModifierKey), int(d.integerForKey(key(ShortCutRecorder::kModifierKey)))},
        {key(ShortCutRecorder::kVisualizeStringKey), d.stringForKey(key(ShortCutRecorder::kVisualizeStringKey))},
        {key(ShortCutRecorder::kMenuApplyStringKey), d.stringForKey(key(ShortCutRecorder::kMenuApplyStringKey))}};
    // Loaded once per window. The keyboard and mouse pane later gets a pointer to this map and
    // changes it in place.
    m_recordValueHotKeys = getHotKeyRegistered();

    STGeneralView* g = m_o.generalView;
    const std::pair<QString, ZRCheckBox*> seeded[] = {
        {key(Settings::kIsReceivedNotification), m_o.receiveCheckBox},
        {key(Settings::kIsShowPopupNoti), m_o.popupCheckBox},
        {key(Settings::kIsReceiveInternetNoti), m_o.internetCheckBox},
        {key(Settings::kCallVolumeBooster), g->volumeBoosterDuringCheckBox},
        {key(Settings::kContinuePlay), g->continuePlayVideoCheckBox},
        {key(Settings::kRegisterDisableScreenSaver), g->disableScreenSaverCheckBox},
        {key(Settings::kShowFileSharingField), g->showFileSharingFieldCheckBox}};
    for (const auto& [name, box] : seeded) {
        // The internet box shows the opposite of its key: a stored YES leaves it unticked and a
        // stored NO ticks it.
        const bool inverse = box == m_o.internetCheckBox;
        // Asks whether a value was stored, since a plain boolForKey could not tell a stored NO
        // from no value. On a first run all seven keys become YES, which ticks six boxes and
        // leaves the internet box unticked. Later runs only read.
        if (defaults().hasStoredValue(name)) {
            box->setChecked(inverse ? !defaults().boolForKey(name) : defaults().boolForKey(name));
        } else {
            box->setChecked(!inverse);
            defaults().setBool(name, true);
        }
    }
    // Also writes the mode back, so after the first load the key has a stored value.
    updateSSModeSelection(defaults().integerForKey(key(Settings::kVeloquinMode)));
    // Must come after the seeding loop: it calls checkBoxDidClick, which writes the boxes' states
    // to the defaults. Run earlier, it would replace the user's stored choices with the state of
    // freshly built boxes.
    initViewsBase();
}

void SettingsWindowController::setTextsLocalized()
{
    m_o.settingTitle->setText(QStringLiteral("Veloquin %1").arg(text("NAS_SETTINGS")));
    m_o.connectionsTab->setTitle(text("NAS_SETTING_TAB_CONNECTIONS"));
    m_o.notificationsTab->setTitle(text("NAS_SETTING_TAB_NOTIFICATIONS"));
    m_o.generalTab->setTitle(text("NAS_SETTING_TAB_GENERAL"));
    m_o.startAtLoginText->setText(text("NAS_SETTING_CHECKBOX_AUTO_START_VELOQUIN"));
    m_o.autoConnectTitle->lableText()->setText(text("NAS_SETTING_AUTOCONNECT_TITLE"));
    m_o.autoConnectTitle->setToolTip(text("NAS_SETTING_AUTOCONNECT_TITLE"));
    m_o.autoConnectText->setText(text("NAS_SETTING_CHECKBOX_AUTO_CONNECT_DEVICE"));
    m_o.modeTitle->lableText()->setText(text("NAS_VELOQUIN_MODE"));
    m_o.modeDescription->setText(text("NAS_VELOQUIN_MODE_DESCRIPTION"));
    const QString dashboard = text("NAS_FEATURE_DASHBOARD");
    // The three radios follow the mode numbers: 0 is the dashboard alone, 1 adds the mirrored
    // screen and 2 adds keyboard and mouse sharing. Reordering the titles would change what a
    // stored mode means to the user.
    m_o.modeRadios[0]->setRadioTitle(dashboard);
    m_o.modeRadios[1]->setRadioTitle(QStringLiteral("%1 + %2").arg(dashboard, text("NAS_MIRRORED_SCREEN")));
    m_o.modeRadios[2]->setRadioTitle(QStringLiteral("%1 + %2").arg(dashboard, text("NAS_KM_SHARING_MODIFIED")));
    m_o.passKeyTitle->lableText()->setText(text("NAS_PASS_KEY"));
    m_o.passKeyTitle->setToolTip(text("NAS_PASS_KEY"));
    m_o.receiveTitle->lableText()->setText(text("NAS_RECEIVE_NOTIFICATION_MODIFY"));
    m_o.receiveText->setText(text("NAS_RECEIVE_NOTIFICATION_CONTEXT_MODIFY"));
    m_o.popupText->setText(text("NAS_RECEIVE_NOTIFICATION_POPUP"));
    m_o.internetText->setText(text("NAS_UPDATE_INTERNET_ADDRESS_1"));
    m_o.blockedAppsTitle->lableText()->setText(text("NAS_BLOCKED_APPS"));
}

void SettingsWindowController::initViewsBase()
{
    setTextsLocalized();
    m_o.contentFrame->setBorderWithImageFileName(QStringLiteral("dash_title_frame"));
    m_o.contentFrame->setBackgroundColor(QColor(250, 250, 250));
    m_o.notificationsView->hide();
    m_o.generalScrollView->hide();
    m_o.connectionsTab->cell()->setButtonState(1);
    // The scroll area takes ownership of the view and deletes it along with itself.
    m_o.generalScrollView->setWidget(m_o.generalView);
    QPalette panel = m_o.generalScrollView->palette();
    panel.setColor(QPalette::Window, QColor(250, 250, 250));
    // The viewport and the view get the same palette, so the area below a short column has the
    // same colour as the column.
    m_o.generalScrollView->viewport()->setPalette(panel);
    m_o.generalView->setPalette(panel);
    m_o.generalView->setAutoFillBackground(true);
    // Opens on the tab held in m_settingViewID and sets all three tab buttons, replacing the state
    // given to the first one above.
    showSettingsViewWithTabID(m_settingViewID);

    STGeneralView* g = m_o.generalView;
    for (ZRCheckBox* box : {m_o.startAtLoginCheckBox, m_o.autoConnectCheckBox, m_o.receiveCheckBox,
                            m_o.popupCheckBox, m_o.internetCheckBox, g->disableScreenSaverCheckBox,
                            g->continuePlayVideoCheckBox, g->volumeBoosterDuringCheckBox,
                            g->showFileSharingFieldCheckBox}) {
        box->setCheckBoxState(0);
        // From here on the box reports to checkBoxDidClick, which stores the settings. The
        // delegate is attached only after the boxes have been loaded.
        box->setCheckBoxDelegate(this);
    }
    // Stored values and the connection controller agree with what shows.
    for (ZRCheckBox* box : {m_o.receiveCheckBox, m_o.popupCheckBox, g->volumeBoosterDuringCheckBox,
                            g->disableScreenSaverCheckBox, m_o.internetCheckBox, g->continuePlayVideoCheckBox})
        checkBoxDidClick(box->checked());
    m_o.blockedAppsTable->horizontalHeader()->hide();
    m_o.blockedAppsTable->setStyleSheet(QStringLiteral("QTableWidget { background: rgb(250, 250, 250); }"));
    reloadBlockListTable();
}

void SettingsWindowController::windowDidLoad()
{
    m_isFirstActive = true;
    // The copy lets ShowSettingsWindow tick the box right after the fade; the stored value is read
    // once more at the end of that refresh.
    m_startAtLogin = defaults().boolForKey(key(Settings::kStartAtLogIn));
    m_o.startAtLoginCheckBox->setChecked(m_startAtLogin);
    m_o.autoConnectCheckBox->setChecked(defaults().boolForKey(key(Settings::kRegisterAutoConnectDevice)));
    // With no stored path this gives the registered Downloads folder. The tooltip carries the same
    // path, for when the field is too narrow to show it.
    const QString path = defaults().stringForKey(key(Settings::kCapturedImagePath));
    m_o.generalView->capturedImagePath->setText(path);
    m_o.generalView->capturedImagePath->setToolTip(path);
}

void SettingsWindowController::setBoxEnabled(ZRCheckBox* box, ZRTextField* field, bool enabled)
{
    box->setEnabled(enabled);
    // The text is only dimmed, not disabled, so it still receives clicks. clickText therefore
    // checks the box's enabled state itself. The field may be null for a box without a text.
    if (field)
        field->setIsDimText(!enabled);
}

bool SettingsWindowController::internetOptionAllowed() const
{
    const auto info = settings::services().connectionInfo();
    // Only a reported value of 0 forbids the option. No connection, or a connection that did not
    // report the value, allows it: absent gives true, 1 gives true and 0 gives false.
    return !(info && info->nbrowser.isValid() && info->nbrowser.toInt() == 0);
}

void SettingsWindowController::updateContinuePlaying()
{
    // Needs both the phone's support and isCryptoPPShouldGenerated. The box's tick is left alone,
    // so the stored choice survives a connection that cannot use it.
    const bool enabled =
        settings::services().isSupportContinuePlayVideo() && settings::services().isCryptoPPShouldGenerated();
    setBoxEnabled(m_o.generalView->continuePlayVideoCheckBox, m_o.generalView->continueToPlayingVideoText, enabled);
}

void SettingsWindowController::ShowSettingsWindow()
{
    SettingsWindow* w = window();
    SettingsServices& services = settings::services();
    STGeneralView* g = m_o.generalView;
    // Paired with the enable notification posted in close(). Each path that ends the window must
    // go through close(), or the status item stays disabled.
    post(Settings::kDisableStatusItemNotification);
    fadeIn(w);
    m_o.startAtLoginCheckBox->setChecked(m_startAtLogin);

    const auto info = services.connectionInfo();
    // A non-Wi-Fi connection, or none at all while mainState is not 0, shows a fixed 1920x1080 and
    // blocks the choice. In the other cases the label follows the stored slider position.
    if (!(info && info->isWifi) && services.mainState() != 0) {
        g->changeMirroredResolutionButton->setEnabled(false);
        g->resolutionText->setText(QStringLiteral("1920x1080"));
    } else {
        // When the phone did not report srcWfdSupport the button keeps its present state. When it
        // did, a pssType of 0 disables it, while 1 and 2 enable it.
        if (info && info->srcWfdSupport.isValid())
            g->changeMirroredResolutionButton->setEnabled(info->pssType != 0);
        updateResolutionText();
    }

    // Read from the defaults rather than from the box. It governs both dependent options, popup
    // here and internet further down.
    const bool receiving = defaults().boolForKey(key(Settings::kIsReceivedNotification));
    setBoxEnabled(m_o.popupCheckBox, m_o.popupText, receiving);
    m_o.autoConnectCheckBox->setChecked(defaults().boolForKey(key(Settings::kRegisterAutoConnectDevice)));
    g->disableScreenSaverCheckBox->setChecked(defaults().boolForKey(key(Settings::kRegisterDisableScreenSaver)));
    updateContinuePlaying();
    // Turning receiving off disables the internet option too; a phone without
    // the maker's browser keeps it off either way.
    setBoxEnabled(m_o.internetCheckBox, m_o.internetText, internetOptionAllowed() && receiving);
    m_o.startAtLoginCheckBox->setChecked(defaults().boolForKey(key(Settings::kStartAtLogIn)));
    m_setMainWindow = true;

    if (services.isCryptoPPShouldGenerated()) {
        updateConnectionViewWithPasskey(services.generatePassKey());
    } else {
        VQ_LOG_INFO("Settings") << "CryptoPP not ready, will not show pass key field";
        // Zero is the value that hides the pass key field, so this clears a key left from an
        // earlier connection.
        updateConnectionViewWithPasskey(QStringLiteral("0"));
    }
    m_isFirstActive = false;
}

void SettingsWindowController::updateConnectionViewWithPasskey(const QString& passKey)
{
    const QString name = settings::services().deviceName();
    // Empty or non-numeric text converts to 0 and hides the field, as does an unknown device name.
    // The number serves only for this test; the text is shown as received, so "012345" keeps its
    // leading zero.
    const bool show = passKey.toLongLong() > 0 && !name.isEmpty();
    m_o.passKeyTitle->setVisible(show);
    m_o.passKeyText->setVisible(show);
    if (show) {
        m_o.passKeyText->setPlainText(QStringLiteral("%1: %2").arg(name, passKey));
        m_o.passKeyText->detectPassKey(passKey);
    }
    m_o.passKeyTitle->update();
    m_o.passKeyText->update();
}

void SettingsWindowController::updateSSModeSelection(long long mode)
{
    // All radios are cleared first, so at most one ends up selected. A mode outside 0 to 2, say 5,
    // selects none but is still stored below.
    for (STRadioButton* radio : m_o.modeRadios)
        radio->setSettingRadioState(0);
    if (mode >= 0 && mode <= 2)
        m_o.modeRadios[mode]->setSettingRadioState(1);
    defaults().setInteger(key(Settings::kVeloquinMode), mode);
}

void SettingsWindowController::updateResolutionText()
{
    // The notification can arrive when the window has been destroyed and its controls are gone, as
    // the observer outlives a window deleted by its parent.
    if (!m_o.generalView)
        return;
    QLabel* label = m_o.generalView->resolutionText;
    const QVariant stored = defaults().objectForKey(key(Settings::kPositionSlider));
    // Comparing as text accepts the position stored either as the number 2 or as "2". An absent
    // value counts as position 1, the recommended 960x540, and an unlisted one such as "5" leaves
    // the label unchanged.
    const QString value = stored.toString();
    if (stored.isValid() && value == QLatin1String("2")) {
        label->setText(QStringLiteral("1280x720"));
    } else if (stored.isValid() && value == QLatin1String("3")) {
        label->setText(QStringLiteral("1920x1080"));
    } else if (!stored.isValid() || value == QLatin1String("1")) {
        label->setText(text("NAS_RECOMMEND_RESOLUTION").arg(QStringLiteral("960"), QStringLiteral("540")));
    }
}

void SettingsWindowController::showSettingsViewWithTabID(int tab)
{
    // Exactly one page shows for tab 0, 1 or 2; another number would hide them all. The button of
    // the visible page gets state 3 and the other two get 0.
    m_o.connectionsView->setVisible(tab == 0);
    m_o.notificationsView->setVisible(tab == 1);
    m_o.generalScrollView->setVisible(tab == 2);
    m_o.generalView->setVisible(tab == 2);
    m_o.connectionsTab->cell()->setButtonState(tab == 0 ? 3 : 0);
    m_o.notificationsTab->cell()->setButtonState(tab == 1 ? 3 : 0);
    m_o.generalTab->cell()->setButtonState(tab == 2 ? 3 : 0);
    if (tab == 1) {
        m_o.receiveTitle->setToolTip(m_o.receiveTitle->lableText()->text());
        m_o.blockedAppsTitle->setToolTip(m_o.blockedAppsTitle->lableText()->text());
    }
    if (tab == 2 && m_isFirstScroll) {
        // Cleared on the first visit so that returning to the tab keeps the user's scroll
        // position. It is set again when the window goes away, because a new window starts with a
        // new scroll area.
        m_isFirstScroll = false;
        // Once the column's layout has settled, whichever pass that takes.
        for (int delay : {10, 60, 120})
            QTimer::singleShot(delay, this, [this] { setScrollToTop(); });
    }
    for (ZRSettingButton* button : {m_o.connectionsTab, m_o.notificationsTab, m_o.generalTab})
        button->update();
}

void SettingsWindowController::setScrollToTop()
{
    // The delayed calls may fire after the window has closed; its pointers are null by then and
    // nothing is done.
    if (m_window && m_o.generalScrollView) {
        m_o.generalScrollView->verticalScrollBar()->setValue(0);
        m_o.generalScrollView->viewport()->update();
    }
}

void SettingsWindowController::runBoxAction(ZRCheckBox* box, bool before)
{
    STGeneralView* g = m_o.generalView;
    // Runs only the side effects of a click and does not change the box's tick. The popup,
    // internet, volume booster and file sharing boxes match no branch, since storing their value
    // is all they need.
    if (box == m_o.startAtLoginCheckBox)
        didClickAutomaticallyStartMode();
    else if (box == m_o.autoConnectCheckBox)
        didClickAutomaticallyWifi();
    else if (box == m_o.receiveCheckBox)
        receiveNotificationCheckboxAction(before);
    else if (box == g->disableScreenSaverCheckBox)
        didClickDisableScreenSaverCheckBox(before);
    else if (box == g->continuePlayVideoCheckBox)
        didClickContinuePlayVideoCheckbox(before);
}

void SettingsWindowController::clickText(ZRTextField* field)
{
    STGeneralView* g = m_o.generalView;
    // The path field has no check box; a click on it opens the folder.
    if (field == g->capturedImagePath) {
        saveImagePathClick();
        return;
    }
    const std::pair<ZRTextField*, ZRCheckBox*> pairs[] = {
        {m_o.startAtLoginText, m_o.startAtLoginCheckBox}, {m_o.autoConnectText, m_o.autoConnectCheckBox},
        {m_o.receiveText, m_o.receiveCheckBox},           {m_o.popupText, m_o.popupCheckBox},
        {m_o.internetText, m_o.internetCheckBox},         {g->disableScreenSaverText, g->disableScreenSaverCheckBox},
        {g->continueToPlayingVideoText, g->continuePlayVideoCheckBox}};
    for (const auto& [t, box] : pairs) {
        if (t != field)
            continue;
        if (!box->isEnabled())
            return;
        // These two options depend on receiving notifications, so their texts do nothing while
        // that box is unticked, even if their own box is enabled.
        if ((box == m_o.popupCheckBox || box == m_o.internetCheckBox) && !m_o.receiveCheckBox->checked())
            return;
        const bool before = box->checked();
        // The action gets the value before the click and so must run before the tick changes, the
        // same order as for a click on the box itself.
        runBoxAction(box, before);
        box->setChecked(!before);
        return;
    }
}

bool SettingsWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        if (auto* field = qobject_cast<ZRTextField*>(watched)) {
            clickText(field);
            // Consumes the press so that the text field does not handle it as well, for instance
            // by starting a selection.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void SettingsWindowController::didClickAutomaticallyStartMode()
{
    // Flips the stored value rather than using the box's state. The login item, the stored key and
    // the cached copy all receive the same new value, so they stay in step.
    const bool value = !defaults().boolForKey(key(Settings::kStartAtLogIn));
    settings::services().setStartAtLogin(value);
    defaults().setBool(key(Settings::kStartAtLogIn), value);
    m_startAtLogin = value;
}

void SettingsWindowController::didClickAutomaticallyWifi()
{
    // The stored flag decides the direction, not the tick on the box.
    if (defaults().boolForKey(key(Settings::kRegisterAutoConnectDevice)))
        RemoveAutoconnectWifi();
    else
        AutoconnectWifi();
}

void SettingsWindowController::AutoconnectWifi()
{
    defaults().setBool(key(Settings::kRegisterAutoConnectDevice), true);
    const auto info = settings::services().connectionInfo();
    // Remembers the device connected at this moment. Without a connection an empty address is
    // stored, and connecting to a device later does not fill it in here.
    defaults().setObject(key(Settings::kDeviceMacAddress), info ? info->peerMacAddress : QString());
}

void SettingsWindowController::RemoveAutoconnectWifi()
{
    defaults().setBool(key(Settings::kRegisterAutoConnectDevice), false);
    // The address goes together with the flag, so no remembered device remains once auto-connect
    // is off.
    defaults().removeObject(key(Settings::kDeviceMacAddress));
}

void SettingsWindowController::receiveNotificationCheckboxAction(bool before)
{
    const bool on = !before;
    // Changes only whether the dependent options can be used. Their ticks stay, so turning
    // receiving back on brings back the earlier choices. Storing the receive setting itself is
    // left to checkBoxDidClick.
    setBoxEnabled(m_o.popupCheckBox, m_o.popupText, on);
    setBoxEnabled(m_o.internetCheckBox, m_o.internetText, on && internetOptionAllowed());
}

void SettingsWindowController::didClickDisableScreenSaverCheckBox(bool before)
{
    // A ticked box means the screen saver is held off. Unticking it, with a previous value of
    // true, therefore enables the saver again and stores false.
    if (before) {
        settings::services().enableScreenSaver();
        defaults().setBool(key(Settings::kRegisterDisableScreenSaver), false);
    } else {
        settings::services().disableScreenSaver();
        defaults().setBool(key(Settings::kRegisterDisableScreenSaver), true);
    }
}

void SettingsWindowController::didClickContinuePlayVideoCheckbox(bool before)
{
    // Sends the state after the click, so a box that was ticked posts "false".
    settings::services().postVideoStreamingEnableWithParam(before ? QStringLiteral("false") : QStringLiteral("true"));
}

void SettingsWindowController::checkBoxDidClick(bool)
{
    STGeneralView* g = m_o.generalView;
    auto& d = defaults();
    // Ignores its argument and stores the state of several boxes at once, whichever was clicked.
    // That is why the boxes must be loaded from the defaults before this first runs.
    d.setBool(key(Settings::kIsReceivedNotification), m_o.receiveCheckBox->checked());
    d.setBool(key(Settings::kIsShowPopupNoti), m_o.popupCheckBox->checked());
    d.setBool(key(Settings::kCallVolumeBooster), g->volumeBoosterDuringCheckBox->checked());
    d.setBool(key(Settings::kContinuePlay), g->continuePlayVideoCheckBox->checked());
    // Inverted to match how the box is loaded in awakeFromNib; changing only one of the two would
    // flip the setting at each opening.
    d.setBool(key(Settings::kIsReceiveInternetNoti), !m_o.internetCheckBox->checked());
    const bool shown = g->showFileSharingFieldCheckBox->checked();
    const bool stored = d.boolForKey(key(Settings::kShowFileSharingField));
    // Acts only when the box and the stored value differ, because this method runs for the other
    // boxes too. The drop view is thus added or removed once per change and not on each click
    // elsewhere.
    if (!shown && stored) {
        settings::services().removeDragDropViewToDashboard();
        d.setBool(key(Settings::kShowFileSharingField), false);
    } else if (shown && !stored) {
        settings::services().addDragDropViewToDashboard();
        d.setBool(key(Settings::kShowFileSharingField), true);
    }
    // The values are synchronized before the service is told, so the update follows the new
    // settings.
    d.synchronize();
    settings::services().updateReceivedNotification();
}

void SettingsWindowController::reloadBlockListTable()
{
    if (!m_o.blockedAppsTable)
        return;
    const QVariantList apps = settings::services().listBlockNotificationApps();
    VQ_LOG_INFO("Settings") << "count block list = " << apps.size();
    QTableWidget* table = m_o.blockedAppsTable;
    // Surplus rows are dropped together with their cell widgets when the list has become shorter.
    table->setRowCount(int(apps.size()));
    for (int row = 0; row < apps.size(); ++row) {
        const QVariantMap app = apps.at(row).toMap();
        auto* cell = new STBlockedApsTableCellView;
        // The row number equals the app's position in the service's list, and the remove button
        // hands it back as the index to remove.
        cell->setCellIndex(row);
        cell->setOwnerDelegate(this);
        cell->setApp(app.value(QStringLiteral("APP_NAME")).toString(),
                     app.value(QStringLiteral("APP_ICON")).value<QImage>());
        // The table takes ownership of the cell and deletes the one it replaces, so rebuilding the
        // rows leaks none.
        table->setCellWidget(row, 0, cell);
        table->setRowHeight(row, 36);
    }
}

void SettingsWindowController::removeAppInBlockedListAtIndex(int index)
{
    // Checked against the current list, which may have shrunk since the rows were built.
    if (index < 0 || index >= settings::services().listBlockNotificationApps().size())
        return;
    settings::services().removeBlockAppWithIndex(index);
    // The row's own button is running: rebuild the rows after it returns.
    QTimer::singleShot(0, this, [this] { reloadBlockListTable(); });
}

void SettingsWindowController::didClickChangeCapturedImagePath()
{
    const QString current = defaults().stringForKey(key(Settings::kCapturedImagePath));
    // Runs the dialog's own event loop, during which the window can be closed and the outlets
    // cleared. Anything used after this line must be checked again.
    const QString chosen = settings::services().chooseFolder(m_window, current);
    if (chosen.isEmpty())
        return;
    const QFileInfo folder(chosen);
    // The folder can disappear between the choice and this check. In that case nothing is stored
    // and the earlier path stays in force.
    if (folder.exists() && folder.isDir()) {
        const QString path = folder.absoluteFilePath();
        defaults().setObject(key(Settings::kCapturedImagePath), path);
        defaults().synchronize();
        // The window may have closed while the desktop's dialog ran.
        if (m_o.generalView) {
            m_o.generalView->capturedImagePath->setText(path);
            m_o.generalView->capturedImagePath->setToolTip(path);
        }
    } else {
        settings::services().showAlert(m_window, QStringLiteral("Error"),
                                       QStringLiteral("The folder you chosen was deleted."));
    }
}

void SettingsWindowController::saveImagePathClick()
{
    settings::services().openFolder(m_o.generalView->capturedImagePath->text());
}

void SettingsWindowController::setKeyMouseClick()
{
    // The old pane is destroyed before a new one is made, so two never exist at once.
    m_keyboardMousePane.reset();
    m_keyboardMousePane = settings::services().makeKeyboardMousePane(m_window);
    if (!m_keyboardMousePane || !m_keyboardMousePane->window()) {
        VQ_LOG_WARN("Settings") << "no keyboard and mouse pane to open";
        m_keyboardMousePane.reset();
        return;
    }
    // The pane keeps working on this controller's own map, so what it saves is there at the next
    // opening. The map must outlive the pane.
    m_keyboardMousePane->setRecordValue(&m_recordValueHotKeys);
    QWidget* pane = m_keyboardMousePane->window();
    pane->setWindowModality(Qt::WindowModal);
    // 14 points in from the left, 10 down from the top of the settings window.
    pane->move(m_window->x() + 14, m_window->y() + 10);
    if (SkinnedButtonBase* closeButton = m_keyboardMousePane->closebutton())
        if (auto* cell = closeButton->cellAs<ZRDashBoardButtonCell>())
            cell->setDashBoardType(3);
    pane->show();
    pane->raise();
}

void SettingsWindowController::didClickChangeResolution()
{
    if (m_resolutionWindow)
        m_resolutionWindow->close();
    m_resolutionWindow = new ResolutionWindowController(m_window);
    // The window deletes itself when closed, so this controller only closes it and never deletes
    // it. At most one is open, as the earlier one is closed first.
    m_resolutionWindow->setAttribute(Qt::WA_DeleteOnClose);
    m_resolutionWindow->showWindow();
}

bool SettingsWindowController::handleKey(QKeyEvent* event, bool down)
{
    // The answer goes back to SettingsWindow::event, which stops the key there when it is true.
    return ShortcutKeyForwarding::forwardUnlessShortcut(this, *event, down);
}

void SettingsWindowController::windowClosing()
{
    m_setMainWindow = false;
    // Closed by the desktop rather than by the close button: the status item,
    // the chooser and the observers must not stay as if the window were open.
    if (m_window)
        close();
}

void SettingsWindowController::CloseSettingPopup()
{
    // A second click during the fade: the first one closes the window.
    if (!fadeOut(m_window) && m_window)
        return;
    close();
    settings::services().setIsAllowUpdateCursor(true);
    m_setMainWindow = false;
}

void SettingsWindowController::close()
{
    // Both ways of closing end here. The resolution window and the pane go first, since they were
    // opened over the settings window that is about to be deleted.
    if (m_resolutionWindow) {
        m_resolutionWindow->close();
        m_resolutionWindow = nullptr;
    }
    m_keyboardMousePane.reset();
    if (m_window) {
        m_o.generalView->closeDropListWindow();
        SettingsWindow* w = m_window;
        // Cleared before w->close(), whose close event calls windowClosing(); finding no window
        // there, that call does not enter close() a second time.
        m_window = nullptr;
        // Has to come before the window's deletion, which would otherwise take along a dialog that
        // is still running.
        endModalSessionsOver(w);
        w->close();
        // Deletion waits for the event loop because this may run inside the window's own close
        // event or its close button's click.
        w->deleteLater();
        // The controls exist until the deferred deletion, but the pointers are cleared now so that
        // late timers and notifications already find nothing to act on.
        m_o = Outlets();
        m_isFirstScroll = true;
    }
    post(Settings::kEnableStatusItemNotification);
    // Drops the block list and resolution observers together; window() registers both again when
    // it builds the next window.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}
