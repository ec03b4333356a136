// Menus off while a confirmation popup is open, restored when it closes.
#include "ui/dashboard/popups/ZRPopUpWindowController.h"

#include "common/LocalExtensions.h"
#include "common/ViewUtil.h"
#include "platform/View.h"
#include "ui/dashboard/popups/PopupServices.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRImageButtonCells.h"
#include "ui/toolkit/ZRTitleButtonCells.h"

#include <QShortcut>

ZRPopUpWindowController::ZRPopUpWindowController(const QString& nibName, QObject* parent)
    : MLPopupWindowController(nibName, parent)
{
}

void ZRPopUpWindowController::setButtons(ZRButton* closeIcon, ZRButton* okButton, ZRButton* cancelButton)
{
    m_closeIcon = closeIcon;
    m_okButton = okButton;
    m_cancelButton = cancelButton;
}

QWidget* ZRPopUpWindowController::makeWindow()
{
    QWidget* window = MLPopupWindowController::makeWindow();
    window->resize(320, 140);
    auto closeCell = std::make_unique<ZRDashBoardButtonCell>();
    closeCell->setDashBoardType(3);
    auto* closeIcon = new ZRButton(window, std::move(closeCell));
    closeIcon->setGeometry(292, 8, 20, 20);
    auto okCell = std::make_unique<ZRGradientRectButton>();
    okCell->setGradientRectType(1);
    auto* ok = new ZRButton(window, std::move(okCell));
    ok->setTitle(localizedString(QStringLiteral("NAS_OK")));
    ok->setGeometry(200, 100, 100, 26);
    auto* cancel = new ZRButton(window, std::make_unique<ZRGradientRectButton>());
    cancel->setTitle(localizedString(QStringLiteral("NAS_CANCEL")));
    cancel->setGeometry(90, 100, 100, 26);
    setButtons(closeIcon, ok, cancel);
    return window;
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
    // The menu switch does nothing while the exit-popup flag is set, so it goes first.
    ViewUtil::OnConnectionWorking(true);
    const auto& services = popups::services();
    if (services.setIsVeloquinExitPopup)
        services.setIsVeloquinExitPopup(true);
    MLPopupWindowController::windowDidLoad();
}

void ZRPopUpWindowController::windowWillClose()
{
    if (hasClosed())
        return;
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
