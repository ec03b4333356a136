// The mirroring window's actions: phone-key hot spots, the side tool box and
// its buttons (pin, capture, send URL, device memory, mode, presentation),
// quick input, minimise and full-screen, and the phone-in-use overlay's click.
#include "PSSWindow/CapturingView.h"
#include "PSSWindow/KeyboardCapturingWindow.h"
#include "PSSWindow/NewToolBoxView.h"
#include "PSSWindow/PSSWindowController.h"
#include "PSSSession/PSSInputNotifications.h"
#include "PSSSession/PSSSessionNotifications.h"
#include "common/LocalExtensions.h"
#include "common/ViewUtil.h"
#include "platform/NotificationCenter.h"
#include "platform/QtLog.h"
#include "platform/WindowLevels.h"
#include "ui/mainwindow/FirstLaunchCrossFade.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRImageButtonCells.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Turns clicks on the phone picture and its tool box into posts on the default notification center
// and calls on the window's services. Key presses go through postHotSpot, which picks the
// notification name by transport. Many of the tool-box actions finish in ShowToolbarBox(false),
// the one place that hides the box, and openToolBarBox flips the m_toolBarToggle flag that
// ShowToolbarBox keeps. The pin and presentation flags are stored before they are announced, so
// observers can read the new value back from the controller. The actions expect the window, skin
// and tool box to have been built already.
platform::NotificationCenter& center() { return platform::NotificationCenter::defaultCenter(); }

// A null button is ignored, so a caller may pass a pointer whose button is already gone. The
// states set in this file are 0 for plain, 3 for a toggle that is on, and 4 for presentation
// during a call.
void setButtonState(ZRButton* button, ZRButtonState state)
{
    if (!button)
        return;
    button->cell()->setButtonState(state);
    button->update();
}

} // namespace

// ---- hot spots ---------------------------------------------------------------------

void PSSWindowController::postHotSpot(const QString& transport1, const QString& transport2)
{
    // The type is asked anew for each press and release. With type 2, a menu press goes out as
    // MenuButtonDownNewPSS; a type other than 1 or 2 posts nothing.
    const int type = pssType();
    if (type == 1)
        center().post(transport1);
    else if (type == 2)
        center().post(transport2);
}

void PSSWindowController::menuButtonDidDown()
{
    postHotSpot(PSSInputNotification::MenuButtonDown, PSSInputNotification::MenuButtonDownNewPSS);
}

void PSSWindowController::menuButtonDidUp()
{
    postHotSpot(PSSInputNotification::MenuButtonUp, PSSInputNotification::MenuButtonUpNewPSS);
}

void PSSWindowController::homeButtonDidDown()
{
    postHotSpot(PSSInputNotification::HomeButtonDown, PSSInputNotification::HomeButtonDownNewPSS);
}

void PSSWindowController::homeButtonDidUp()
{
    postHotSpot(PSSInputNotification::HomeButtonUp, PSSInputNotification::HomeButtonUpNewPSS);
}

void PSSWindowController::backButtonDidDown()
{
    postHotSpot(PSSInputNotification::BackButtonDown, PSSInputNotification::BackButtonDownNewPSS);
}

void PSSWindowController::backButtonDidUp()
{
    postHotSpot(PSSInputNotification::BackButtonUp, PSSInputNotification::BackButtonUpNewPSS);
}

// ---- side tool box ---------------------------------------------------------------------

void PSSWindowController::openToolBarBox()
{
    // Tested before the flip below, so the phone is asked for its open app only when the box is
    // about to open, not when it closes.
    if (!m_toolBarToggle && m_isSupportAddThisApp)
        services().postRequestMessageOpeningApp();
    m_toolBarToggle = !m_toolBarToggle;
    ShowToolbarBox(m_toolBarToggle);
}

void PSSWindowController::ShowToolbarBox(bool open)
{
    // Stored here as well as in openToolBarBox, because other actions call this method directly
    // and the next opener click must start from the real state.
    m_toolBarToggle = open;
    ZRButton* opener = m_skin->toolBarButton();
    if (open) {
        if (auto* cell = opener->cellAs<ZRControlButtonCell>())
            cell->setControlType(1);
        // Qt hides a widget when it gets a new parent, so show() has to come after this; raise()
        // then puts the box above its siblings in the skin.
        m_newToolBoxView->setParent(m_skin);
        // A call may have started or ended since the box last showed.
        if (auto* box = qobject_cast<NewToolBoxView*>(m_newToolBoxView.data()))
            box->refreshItems();
        m_newToolBoxView->show();
        m_newToolBoxView->raise();
        // A call wins over the toggle: off hook gives 4 even while presentation is on; otherwise
        // the button shows 3 for on and 0 for off.
        setButtonState(m_sidebysideButton, services().isOffHooked() ? 4 : m_sideBySideEnable ? 3 : 0);
        SetToolBarSwitchModeToolTip();
    } else {
        if (auto* cell = opener->cellAs<ZRControlButtonCell>())
            cell->setControlType(0);
        m_newToolBoxView->hide();
        setWinTransparencyViewFrame();
        setIsShowWinTransparencyView(false);
        // While the exit popup shows, both buttons keep the state they have. Disabled buttons are
        // skipped too, since state 0 would replace theirs.
        if (!services().isExitPopupShowing()) {
            for (ZRButton* button : {m_captureButton.data(), m_mtpBrowserButton.data()}) {
                if (button && button->isEnabled())
                    setButtonState(button, 0);
            }
        }
    }
    m_skin->updateComponentsFrame(false);
    opener->update();
}

void PSSWindowController::SetToolBarSwitchModeToolTip()
{
    const QString mode = localizedString(QStringLiteral("NAS_KEYBOARD_SHARING_MODE"));
    const QString shortcut = services().currentShortCutString();
    // With mode text "Mode" and shortcut "F9" the tip reads "Mode (F9)"; with no shortcut the
    // brackets are dropped.
    m_modeButton->setToolTip(shortcut.isEmpty() ? mode : QStringLiteral("%1 (%2)").arg(mode, shortcut));
}

void PSSWindowController::changePSSViewStateOncalling()
{
    const bool offHook = services().isOffHooked();
    m_skin->sourceWorkingView()->update();
    // When a call ends this enables all three buttons, so the transfer check has to follow the
    // loop or the mode button would be released too early.
    for (ZRButton* button : {m_captureButton.data(), m_modeButton.data(), m_sidebysideButton.data()}) {
        if (button)
            button->setEnabled(!offHook);
    }
    // A transfer still under way keeps the mode button it holds.
    if (m_modeButton && ViewUtil::isTransferHoldingModes())
        m_modeButton->setEnabled(false);
    services().setFullScreenButtonsEnabled(!offHook, true);
    ViewUtil::switchEnableOffHookMenuItems(!offHook);
}

// ---- tool-box actions ---------------------------------------------------------------------

void PSSWindowController::didClickAlwaysOnTopSkinWindow()
{
    const bool on = !m_alwaysOnTop;
    // The shared method does not touch the main menu, so the click updates it separately on the
    // next line.
    changeSkinAlwaysOnTopState(on);
    services().setMainMenuAlwaysOnTop(on);
    ShowToolbarBox(false);
}

// Applies a given state instead of flipping it, so calling it twice with the same value leaves the
// same result, though the notification is posted again.
void PSSWindowController::changeSkinAlwaysOnTopState(bool on)
{
    m_alwaysOnTop = on;
    services().setIsAlwaysOnTop(on);
    platform::WindowLevels::sharedInstance().setLevel(m_window, on ? platform::WindowLevel::Floating
                                                                   : platform::WindowLevel::Normal);
    setButtonState(m_pinButton, on ? 3 : 0);
    center().post(QStringLiteral("PSS_AllwaysOnTop"), nullptr, {{QStringLiteral("PSS_AllwaysOnTop"), on}});
    ShowToolbarBox(false);
}

void PSSWindowController::didClickCaptureButton()
{
    // Only the request depends on the state; the box closes and the flash is added in any state.
    if (m_state == 2)
        center().post(QStringLiteral("CaptureSCR_Req"));
    ShowToolbarBox(false);
    m_boundView = m_skin->addCaptureFlash(m_flashTickerMaker ? m_flashTickerMaker() : nullptr);
}

void PSSWindowController::didClickShareUrlButton()
{
    // Reset by hand, because closing the box resets only the capture and browser buttons.
    setButtonState(m_shareUrlButton, 0);
    center().post(PSSSessionNotification::SharedUrls);
    ShowToolbarBox(false);
}

void PSSWindowController::didClickMTPBrowser()
{
    services().didClickBrowseMyMobile();
    ShowToolbarBox(false);
}

// ---- the message banner ---------------------------------------------------------

void PSSWindowController::showMess(const QString& message, const QString& typeAppOnDevice)
{
    // At most one banner is held: an earlier one is destroyed at once, and deleting a null pointer
    // does nothing.
    delete m_messageWindow.data();
    // The window has no parent to delete it, so it lives until the next showMess or until its
    // slide in dismissTheNotification ends.
    auto* window = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window->setAttribute(Qt::WA_TranslucentBackground);
    // Keeps the banner from taking the keyboard focus from whatever the user is working in.
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setObjectName(QStringLiteral("PSSMessageWindow"));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* banner = new NotificationView(window);
    banner->setDelegate(this);
    layout->addWidget(banner);
    auto* text = new QLabel(message, banner);
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("background: transparent; color: #333333;"));
    // Lets clicks on the text fall through to the banner, which reports them to its delegate.
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* bannerLayout = new QVBoxLayout(banner);
    bannerLayout->setContentsMargins(14, 8, 14, 8);
    bannerLayout->addWidget(text);
    const QSize size(380, 70);
    window->resize(size);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // QRect::right() is one less than the true edge, hence the + 1. On an area from 0 to 1920
        // wide, x is 1919 + 1 - 380 - 20 = 1520, which leaves a 20 pixel gap at the right.
        window->move(area.right() + 1 - size.width() - 20, area.top() + 20);
    }
    m_messageWindow = window;
    m_messageApp = typeAppOnDevice;
    window->show();
}

void PSSWindowController::dismissTheNotification()
{
    QWidget* window = m_messageWindow;
    if (!window)
        return;
    // Forgotten before the slide starts, so a showMess during the 250 ms makes a new banner
    // without deleting the moving one, and a second dismissal returns early.
    m_messageWindow.clear();
    // The banner slides off to the right and goes; meanwhile a click on it
    // is nobody's: the next banner's and this window's may outlive its slide.
    if (auto* banner = window->findChild<NotificationView*>())
        banner->setDelegate(nullptr);
    // The animation is a child of the window and is destroyed with it. A banner 380 wide travels
    // 420 pixels, so from x = 1520 it ends at 1940, past a 1920 edge.
    auto* slide = new QPropertyAnimation(window, "pos", window);
    slide->setDuration(250);
    slide->setEndValue(window->pos() + QPoint(window->width() + 40, 0));
    QObject::connect(slide, &QPropertyAnimation::finished, window, &QObject::deleteLater);
    slide->start();
    makeKeyAndOrderFront();
    center().post(PSSSessionNotification::SendMsgToOpenApp, nullptr, {{PSSSessionNotification::TypeAppOnDeviceKey, m_messageApp}});
}

void PSSWindowController::changeVeloquinModetoKMS()
{
    services().switchMode();
    ShowToolbarBox(false);
}

void PSSWindowController::didClickSideBySideButton()
{
    const bool on = !m_sideBySideEnable;
    // Set before the posts below, so an observer that asks sideBySideEnable() gets the new value.
    m_sideBySideEnable = on;
    setButtonState(m_sidebysideButton, on ? 3 : 0);
    if (on) {
        // Releases any pointer still pressed on the phone.
        center().post(PSSInputNotification::MouseUp, this,
                      {{PSSInputNotification::MouseXRatioKey, 0.0}, {PSSInputNotification::MouseYRatioKey, 0.0}});
    }
    services().setFullScreenPresentationButton(
        on ? 3 : 0, localizedString(on ? QStringLiteral("NAS_OPT_DISABLE_PRESENTATION_MODE")
                                       : QStringLiteral("NAS_OPT_ENABLE_PRESENTATION_MODE")));
    m_sidebysideButton->setToolTip(
        localizedString(on ? QStringLiteral("NAS_SIDE_BY_SIDE_DISABLE") : QStringLiteral("NAS_SIDE_BY_SIDE_ENABLE")));
    center().post(QStringLiteral("UPDATE_PRESENTATIONSMODE_STATE"), nullptr,
                  {{PSSSessionNotification::ObjectKey, on}});
    // Carries the same value as the post above under the same key, but as the text "true" or
    // "false" instead of a bool; observers depend on that type.
    center().post(PSSSessionNotification::RemoveBlackScreenRequest, nullptr,
                  {{PSSSessionNotification::ObjectKey, on ? QStringLiteral("true") : QStringLiteral("false")}});
    ShowToolbarBox(false);
    services().setSupportCallWithPresentationMode(on);
}

void PSSWindowController::didClickQuickInputBtn()
{
    // The button works as a toggle: a window still open is closed. The guarded pointer turns null
    // once that window is destroyed, so the next click opens a new one.
    if (m_quickInputWindow) {
        willCloseQuickInputIfExist();
        return;
    }
    // The factory may give no window; nothing is shown then, and the next click asks again.
    m_quickInputWindow = m_env.views.quickInputWindow(m_skin);
    if (m_quickInputWindow)
        m_quickInputWindow->show();
}

void PSSWindowController::minimizeSkinWindow()
{
    willCloseQuickInputIfExist();
    m_window->showMinimized();
}

void PSSWindowController::maximizeSkinWindow()
{
    willCloseQuickInputIfExist();
    // Set before hide(), so code that reacts to the hiding already reads maximizePSS() as true.
    m_maximizePSS = true;
    m_window->hide();
    ShowToolbarBox(false);
    services().showFullScreenWindow();
    services().redrawFullScreenWindow();
}

// ---- the phone-in-use overlay ----------------------------------------------------------------

void PSSWindowController::HandleMouseDownEvent()
{
    // Only overlay states 0 and 2 react to a click; in other states it is ignored.
    const int overlay = m_skin->sourceWorkingView()->sourceWorkingState();
    if (overlay != 0 && overlay != 2)
        return;
    // With the mode already started, the click asks for the phone back and clears the
    // source-working flag; otherwise it starts the controller and records that.
    if (services().isStartedPSSMode()) {
        center().post(PSSSessionNotification::SinkWantToUse);
        services().setIsPSSSourceWorking(false);
    } else {
        services().startPSSController();
        services().setIsStartedPSSMode(true);
    }
}

// ---- what the tool box and the input view call ----------------------------------------------

void PSSWindowController::didClickWindowTransparency() { setWinTransparencyViewFrame(); }

// Gives nothing unless the skin, the tool box and its transparency item all exist. Frames, ratio
// and flags are those of the moment of the call, so ask again after the box moves or the skin
// turns.
std::optional<TransparencyPanelSite> PSSWindowController::transparencyPanelSite() const
{
    auto* box = qobject_cast<NewToolBoxView*>(m_newToolBoxView.data());
    if (!m_skin || !box || !box->windowTransparency())
        return std::nullopt;
    TransparencyPanelSite site;
    site.skin = m_skin;
    site.skinRatio = m_skin->ratio();
    site.toolBox = platform::View::frameOf(box);
    site.item = platform::View::frameOf(box->windowTransparency());
    site.toolBoxOpen = m_toolBarToggle;
    site.rotated = m_skin->rotated();
    site.supportsSideBySide = m_skin->isSupportSideBySide();
    site.window = m_window;
    return site;
}

bool PSSWindowController::fullScreenActiveAndHidden() const
{
    return services().isFullScreenActive() && services().isFullScreenButtonsHidden();
}

void PSSWindowController::closeToolBoxAndMoreDrop()
{
    // Closing also resets buttons and lays out the skin, so it is skipped when the box is already
    // closed; the drop-down is hidden either way.
    if (m_toolBarToggle)
        ShowToolbarBox(false);
    services().hideMoreDrop();
}
