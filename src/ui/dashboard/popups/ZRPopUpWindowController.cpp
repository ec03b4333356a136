// Menus off while a confirmation popup is open, restored when it closes.
#include "ui/dashboard/popups/ZRPopUpWindowController.h"

#include "common/LocalExtensions.h"
#include "common/ViewUtil.h"
#include "platform/UserDefaults.h"
#include "platform/View.h"
#include "ui/dashboard/popups/PopupServices.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRCheckBox.h"
#include "ui/toolkit/ZRImageButtonCells.h"
#include "ui/toolkit/ZRTitleButtonCells.h"

#include <QLabel>
#include <QPointer>
#include <QShortcut>

#include <utility>

namespace {
constexpr int kQuitWidth = 360;
constexpr int kQuitHeight = 150;

// One quit question at a time.
QPointer<ZRPopUpWindowController>& openQuitConfirmation()
{
    static QPointer<ZRPopUpWindowController> popup;
    return popup;
}

// The confirmation popups open now (the quit question can open over the
// new-features notice or the hotspot question): the first to open turns the
// menus off, the last to close turns them on again.
int& openConfirmations()
{
    static int open = 0;
    return open;
}
}  // namespace

ZRPopUpWindowController::ZRPopUpWindowController(const QString& nibName, QObject* parent)
    : MLPopupWindowController(nibName, parent)
{
}

ZRPopUpWindowController::~ZRPopUpWindowController()
{
    // Gone without its close (its window hidden, then released): it no longer
    // counts; the next confirmation popup's close turns the menus on again.
    if (m_countedOpen)
        --openConfirmations();
}

void ZRPopUpWindowController::setButtons(ZRButton* closeIcon, ZRButton* okButton, ZRButton* cancelButton)
{
    m_closeIcon = closeIcon;
    m_okButton = okButton;
    m_cancelButton = cancelButton;
}

bool ZRPopUpWindowController::showQuitConfirmation(std::function<void()> quit)
{
    if (platform::UserDefaults::standardUserDefaults().boolForKey(QString::fromLatin1(kDoNotShowQuitPopupKey)))
        return false;
    QPointer<ZRPopUpWindowController>& popup = openQuitConfirmation();
    if (!popup)
        popup = new ZRPopUpWindowController(QStringLiteral("ZRPopUpWindowController"));
    popup->m_quit = std::move(quit);
    popup->showWindow();
    return true;
}

ZRPopUpWindowController* ZRPopUpWindowController::quitConfirmation() { return openQuitConfirmation(); }

QWidget* ZRPopUpWindowController::makeWindow()
{
    QWidget* window = MLPopupWindowController::makeWindow();
    window->resize(kQuitWidth, kQuitHeight);
    window->setAutoFillBackground(true);
    QPalette white = window->palette();
    white.setColor(QPalette::Window, Qt::white);
    window->setPalette(white);

    m_message = new QLabel(localizedString(QStringLiteral("NAS_QUIT_VELOQUIN_CONFIRM")), window);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_message->setGeometry(20, 28, kQuitWidth - 48, 44);
    m_doNotShowBtn = new ZRCheckBox(QStringLiteral("   ") + localizedString(QStringLiteral("NAS_MENU_DO_NOT_SHOW_AGAIN")),
                                    window);
    m_doNotShowBtn->setGeometry(20, 78, kQuitWidth - 40, 20);

    auto closeCell = std::make_unique<ZRDashBoardButtonCell>();
    closeCell->setDashBoardType(3);
    auto* closeIcon = new ZRButton(window, std::move(closeCell));
    closeIcon->setGeometry(kQuitWidth - 28, 8, 20, 20);
    auto okCell = std::make_unique<ZRGradientRectButton>();
    okCell->setGradientRectType(1);
    auto* ok = new ZRButton(window, std::move(okCell));
    ok->setTitle(localizedString(QStringLiteral("NAS_Confirm")));
    ok->setGeometry(kQuitWidth - 116, 110, 96, 26);
    auto* cancel = new ZRButton(window, std::make_unique<ZRGradientRectButton>());
    cancel->setTitle(localizedString(QStringLiteral("NAS_CANCEL")));
    cancel->setGeometry(kQuitWidth - 220, 110, 96, 26);
    connect(ok, &ZRButton::clicked, this, [this] { didClickOKButton(); });
    setButtons(closeIcon, ok, cancel);
    return window;
}

void ZRPopUpWindowController::didClickOKButton()
{
    if (m_doNotShowBtn) {
        auto& defaults = platform::UserDefaults::standardUserDefaults();
        defaults.setBool(QString::fromLatin1(kDoNotShowQuitPopupKey), m_doNotShowBtn->checked());
        defaults.synchronize();
    }
    // The popup goes with its window: the quit runs from a copy.
    const std::function<void()> quit = m_quit;
    close();
    if (quit)
        quit();
}

void ZRPopUpWindowController::windowDidLoad()
{
    QWidget* own = window();
    own->setMouseTracking(true);
    own->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    own->setCursor(Qt::ArrowCursor);
    if (m_okButton) {
        auto* enter = new QShortcut(QKeySequence(Qt::Key_Return), own);
        connect(enter, &QShortcut::activated, m_okButton, [this] { emit m_okButton->clicked(m_okButton); });
    }
    if (m_cancelButton) {
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), own);
        connect(escape, &QShortcut::activated, this, [this] { didClickCancelButton(); });
        connect(m_cancelButton, &ZRButton::clicked, this, [this] { didClickCancelButton(); });
    }
    if (m_closeIcon)
        connect(m_closeIcon, &ZRButton::clicked, this, [this] { closeIconDidClick(); });
    m_countedOpen = true;
    if (openConfirmations()++ == 0) {
        // The menu switch does nothing while the exit-popup flag is set, so it goes first.
        ViewUtil::OnConnectionWorking(true);
        const auto& services = popups::services();
        if (services.setIsVeloquinExitPopup)
            services.setIsVeloquinExitPopup(true);
    }
    MLPopupWindowController::windowDidLoad();
}

void ZRPopUpWindowController::windowWillClose()
{
    if (hasClosed())
        return;
    // A popup never shown changed nothing; one closing under another leaves it all off.
    const bool counted = std::exchange(m_countedOpen, false);
    if (!counted || --openConfirmations() > 0) {
        MLPopupWindowController::windowWillClose();
        return;
    }
    const auto& services = popups::services();
    if (services.setIsVeloquinExitPopup)
        services.setIsVeloquinExitPopup(false);
    if (!(services.isConnectionModeExitPopup && services.isConnectionModeExitPopup()))
        ViewUtil::OnConnectionWorking(false);
    if (services.isTranferWorkingPopup && services.isTranferWorkingPopup()) {
        ViewUtil::OnFileTransferworking(true);
        if (services.setMirroringModeButtonEnabled)
            services.setMirroringModeButtonEnabled(false);
    }
    MLPopupWindowController::windowWillClose();
}
