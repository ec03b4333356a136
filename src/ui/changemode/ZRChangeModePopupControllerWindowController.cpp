// The change-mode popup's window, texts, buttons and key forwarding.
#include "ui/changemode/ZRChangeModePopupControllerWindowController.h"
#include "platform/Wiring.h"

#include "common/LocalExtensions.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "ui/changemode/ChangeModeServices.h"
#include "ui/toolkit/ZRImageButtonCells.h"
#include "ui/toolkit/ZRTitleButtonCells.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

namespace changemode {

// The one table of callbacks through which the popup reaches the rest of the program, built at the
// first call and shared from then on. Each use in this file tests its slot before calling it, so
// an unset slot means the step is skipped or a default is taken.
Services& services()
{
    static Services instance;
    return instance;
}

}  // namespace changemode

namespace {

// Gives 0 while the slot is unset. 0 matches neither direction, so the message is then empty and
// OK leaves both user defaults alone.
int mainState()
{
    const auto& f = changemode::services().mainState;
    return f ? f() : 0;
}

// Called with true once the window has been built and with false once on the way out;
// m_flagCleared keeps the second call from repeating.
void setChangeModeFlag(bool on)
{
    if (const auto& f = changemode::services().setIsChangeModePopUp)
        f(on);
}

// The popup's window: keys go through the popup before the usual handling.
class ChangeModePopupWindow : public QWidget {
public:
    explicit ChangeModePopupWindow(ZRChangeModePopupControllerWindowController* popup)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
        , m_popup(popup)
    {
        // Key events reach a widget only while it has the focus, so without a focus policy a click
        // on the popup's background would not bring them here.
        setFocusPolicy(Qt::StrongFocus);
        setAutoFillBackground(true);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // The usual handling runs only when sendKey() returned false, that is for a registered
        // shortcut, or when the controller is already gone. A forwarded key must not get both
        // treatments.
        if (!m_popup || !m_popup->sendKey(event, true))
            QWidget::keyPressEvent(event);
    }
    void keyReleaseEvent(QKeyEvent* event) override
    {
        if (!m_popup || !m_popup->sendKey(event, false))
            QWidget::keyReleaseEvent(event);
    }

private:
    // Not owned: the pointer turns null when the controller is destroyed, which lets the window
    // outlive it and still receive key events.
    QPointer<ZRChangeModePopupControllerWindowController> m_popup;
};

}  // namespace

// The first two are user default keys that OK sets to false. The third is a notification name
// which the dashboard posts as a literal, so the spelling has to stay the same in both places.
const QString ZRChangeModePopupControllerWindowController::kShowChangeModePopup = QStringLiteral("SHOW_CHANGE_MODE_POPUP");
const QString ZRChangeModePopupControllerWindowController::kShowChangeModePopupKMSMode =
    QStringLiteral("SHOW_CHANGE_MODE_POPUP_KMS_MODE");
const QString ZRChangeModePopupControllerWindowController::kCloseChangeModePopup =
    QStringLiteral("CLOSE_CHANGE_MODE_POPUP");

ZRChangeModePopupControllerWindowController* ZRChangeModePopupControllerWindowController::create()
{
    return new ZRChangeModePopupControllerWindowController;
}

ZRChangeModePopupControllerWindowController::ZRChangeModePopupControllerWindowController()
    : MLPopupWindowController(QStringLiteral("ZRChangeModePopupControllerWindowController"))
{
    // Made from its interface alone: no placement and no level of the remembered window.
    setShowedWindowStyle(0);
}

// The observer's callback captures this, so it must not stay registered past the controller, even
// when neither close() nor windowWillClose() has run.
ZRChangeModePopupControllerWindowController::~ZRChangeModePopupControllerWindowController()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

// Besides choosing the text, the first call registers the observer that closes the popup.
// makeWindow() makes that call, so the popup listens from the moment its window is built;
// m_observing stops the later call in windowDidLoad() from registering a second observer.
QString ZRChangeModePopupControllerWindowController::findInformationString()
{
    if (!m_observing) {
        m_observing = true;
        platform::NotificationCenter::defaultCenter().addObserver(
            this, kCloseChangeModePopup, [this](const platform::Notification&) { closePopUp(); });
    }
    // State 2 asks about leaving sharing for mirroring, state 1 about the opposite way. With
    // another state there is nothing to ask and the label stays empty.
    switch (mainState()) {
    case 2:
        return localizedString(QStringLiteral("NAS_SWITCH_KMS_TO_PSS"));
    case 1:
        return localizedString(QStringLiteral("NAS_SWITCH_PSS_TO_KMS"));
    default:
        return {};
    }
}

QWidget* ZRChangeModePopupControllerWindowController::makeWindow()
{
    // The children get this window as their parent, so Qt deletes them with it; the controller's
    // QPointer members then become null by themselves.
    auto* window = new ChangeModePopupWindow(this);
    window->setObjectName(nibName());
    window->resize(360, 150);
    m_message = new QLabel(window);
    m_message->setObjectName(QStringLiteral("messageTextField"));
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);
    // Positions are fixed for the 360 by 150 window. The label spans 24 to 336, leaving 24 on both
    // sides; Cancel spans 60 to 170 and OK 190 to 300, a gap of 20 with 60 outside each. A change
    // of width means recomputing them all.
    m_message->setGeometry(24, 32, 312, 60);
    auto closeCell = std::make_unique<ZRDashBoardButtonCell>();
    closeCell->setDashBoardType(3);
    m_close = new ZRButton(window, std::move(closeCell));
    m_close->setGeometry(332, 8, 20, 20);
    auto okCell = std::make_unique<ZRGradientRectButton>();
    okCell->setGradientRectType(1);
    m_ok = new ZRButton(window, std::move(okCell));
    m_ok->setGeometry(190, 108, 110, 26);
    auto cancelCell = std::make_unique<ZRGradientRectButton>();
    cancelCell->setGradientRectType(1);
    m_cancel = new ZRButton(window, std::move(cancelCell));
    m_cancel->setGeometry(60, 108, 110, 26);
    // Woken from the interface: texts, looks and the controller's flag.
    m_message->setText(findInformationString());
    m_ok->setTitle(localizedString(QStringLiteral("NAS_Confirm")));
    m_cancel->setTitle(localizedString(QStringLiteral("NAS_CANCEL")));
    // With this as the context object, Qt drops the connections when the controller is destroyed,
    // so a late click cannot call into it.
    connect(m_ok, &ZRButton::clicked, this, [this] { didClickOKButton(); });
    connect(m_cancel, &ZRButton::clicked, this, [this] { didClickCancelButton(); });
    connect(m_close, &ZRButton::clicked, this, [this] { closePopup(); });
    setChangeModeFlag(true);
    return window;
}

void ZRChangeModePopupControllerWindowController::windowDidLoad()
{
    // The text is asked for again after the base class is done, so the label follows the main
    // state at load time and not the one at building time.
    MLPopupWindowController::windowDidLoad();
    m_message->setText(findInformationString());
    const auto& fullScreen = changemode::services().isFullScreenActive;
    if (fullScreen && fullScreen()) {
        QWidget* own = window();
        // Centres by subtracting the window's half size from the screen's centre. For a 1920 by
        // 1080 screen at the origin and a 360 by 150 window: (959, 539) less (179, 74) puts the
        // top left corner at (780, 465).
        if (QScreen* screen = own->screen())
            own->move(screen->geometry().center() - own->rect().center());
    }
}

void ZRChangeModePopupControllerWindowController::didClickOKButton()
{
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    // The state is read before switchMode() runs, because it tells which direction was confirmed;
    // after the switch it could name the other one. Only that direction's question is turned off.
    if (mainState() == 1)
        defaults.setBool(kShowChangeModePopup, false);
    if (mainState() == 2)
        defaults.setBool(kShowChangeModePopupKMSMode, false);
    if (const auto& f = changemode::services().switchMode)
        f();
    close();
}

void ZRChangeModePopupControllerWindowController::didClickCancelButton()
{
    // Cancel leaves the main state and both user defaults untouched, so the same question can come
    // up again.
    if (const auto& f = changemode::services().setCanClickPSS)
        f(true);
    close();
}

// Two names that differ in one capital letter: this one serves the close button, the next one the
// notification. Both end in close().
void ZRChangeModePopupControllerWindowController::closePopup() { close(); }

void ZRChangeModePopupControllerWindowController::closePopUp() { close(); }

// The way out shared by OK, Cancel, the close button and the notification. The flag and the
// observer are dealt with before the base class closes the window.
void ZRChangeModePopupControllerWindowController::close()
{
    if (!m_flagCleared) {
        m_flagCleared = true;
        setChangeModeFlag(false);
    }
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    MLPopupWindowController::close();
}

void ZRChangeModePopupControllerWindowController::windowWillClose()
{
    // Closed by the window system too: the flag and the observer go with it.
    if (!m_flagCleared) {
        // Set by whichever of close() and windowWillClose() comes first, so the flag callback gets
        // false once even if both run for the same closing.
        m_flagCleared = true;
        setChangeModeFlag(false);
    }
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    MLPopupWindowController::windowWillClose();
}

// Returns true when the key was posted for forwarding and false when it is left to the window.
// While the shortcut slot is unset, no key counts as a shortcut and all are posted.
bool ZRChangeModePopupControllerWindowController::sendKey(QKeyEvent* event, bool down)
{
    const platform::KeyEvent key = platform::KeyEvent::fromQKeyEvent(*event);
    const auto& registered = changemode::services().isRegisteredShortCut;
    if (registered && registered(key))
        return false;
    // Press and release differ in both the notification's name and the key under which the scan
    // code travels, so the two choices on down have to agree.
    platform::NotificationCenter::defaultCenter().post(
        QString::fromLatin1(down ? platform::kSendKeyDownNotification : platform::kSendKeyUpNotification), this,
        {{QString::fromLatin1(down ? platform::kKeyDownScanCodeKey : platform::kKeyUpScanCodeKey), key.toVariant()}});
    event->accept();
    return true;
}

QWidget* makeChangeModePopupWindow()
{
    return ZRChangeModePopupControllerWindowController::create()->window();
}

// What the program must fill in before any of it is asked.
VQ_WIRED_SLOT("changemode::services().mainState", changemode::services().mainState);
VQ_WIRED_SLOT("changemode::services().setIsChangeModePopUp", changemode::services().setIsChangeModePopUp);
VQ_WIRED_SLOT("changemode::services().switchMode", changemode::services().switchMode);
VQ_WIRED_SLOT("changemode::services().setCanClickPSS", changemode::services().setCanClickPSS);
VQ_WIRED_SLOT("changemode::services().isFullScreenActive", changemode::services().isFullScreenActive);
VQ_WIRED_SLOT("changemode::services().isRegisteredShortCut", changemode::services().isRegisteredShortCut);
