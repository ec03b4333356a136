// The offer window and its three buttons.
#include "live_update/ZRLiveUpdatePopUpController.h"

#include "common/LocalExtensions.h"
#include "live_update/LiveUpdatePopupLook.h"
#include "ui/toolkit/VeloquinSubViewBase.h"
#include "ui/toolkit/VeloquinViewBase.h"
#include "ui/toolkit/ZRButton.h"

#include <QLabel>
#include <QWidget>

namespace {
// Holds the current offer and carries the user's answer to a delegate. sharedInstance makes the
// controller on demand, showWindow builds and shows its window, and either answer calls the
// delegate first and close afterwards. close gives up the shared slot at once but defers the
// deletion, so a new offer can exist while the old one awaits its end.
ZRLiveUpdatePopUpController* g_shared = nullptr;
constexpr QSize kSize(400, 150);
} // namespace

ZRLiveUpdatePopUpController* ZRLiveUpdatePopUpController::sharedInstance()
{
    if (!g_shared)
        g_shared = new ZRLiveUpdatePopUpController;
    return g_shared;
}

bool ZRLiveUpdatePopUpController::hasSharedInstance() { return g_shared != nullptr; }

ZRLiveUpdatePopUpController::~ZRLiveUpdatePopUpController()
{
    // By the time the deferred deletion runs, the slot may belong to a newer offer, which must not
    // be cleared.
    if (g_shared == this)
        g_shared = nullptr;
    delete m_window.data();
}

QWidget* ZRLiveUpdatePopUpController::window()
{
    if (m_window)
        return m_window;
    VeloquinViewBase* panel = nullptr;
    m_window = LiveUpdateLook::makeWindow(QStringLiteral("ZRLiveUpdatePopUpController"), kSize, &panel);
    // Set before the window is first shown, because changing window flags hides a visible widget.
    m_window->setWindowFlag(Qt::WindowStaysOnTopHint);
    m_updateInformation = LiveUpdateLook::label(panel, localizedString(QStringLiteral("NAS_UPDATE_NOTI")), 13,
                                                QRect(30, 34, kSize.width() - 60, 56), true);
    m_footerSubView = LiveUpdateLook::footer(panel, kSize);
    m_cancelButton = LiveUpdateLook::actionButton(m_footerSubView, localizedString(QStringLiteral("NAS_CANCEL")),
                                                  QRect(kSize.width() - 220, 12, 90, 26));
    m_okButton = LiveUpdateLook::actionButton(m_footerSubView, localizedString(QStringLiteral("NAS_OK")),
                                              QRect(kSize.width() - 120, 12, 90, 26));
    m_closeButton = LiveUpdateLook::closeButton(panel, QRect(kSize.width() - 30, 10, 20, 20));
    connect(m_okButton, &ZRButton::clicked, this, [this] { didClickUpdateButton(); });
    connect(m_cancelButton, &ZRButton::clicked, this, [this] { didClickCancelButton(); });
    connect(m_closeButton, &ZRButton::clicked, this, [this] { didClickCloseButton(); });
    LiveUpdateLook::centre(m_window);
    return m_window;
}

void ZRLiveUpdatePopUpController::showWindow()
{
    QWidget* own = window();
    own->show();
    own->raise();
    own->activateWindow();
}

void ZRLiveUpdatePopUpController::close()
{
    if (m_window)
        m_window->hide();
    if (g_shared == this)
        g_shared = nullptr;
    // close runs inside a click signal of a button in this window; deleting at once would destroy
    // the button while it is still emitting.
    deleteLater();
}

void ZRLiveUpdatePopUpController::didClickUpdateButton()
{
    // Called before close, so the delegate gets a live controller that still fills the shared
    // slot. The delegate is a plain pointer, not owned here, and must stay valid until an answer
    // is given.
    if (m_delegate)
        m_delegate->liveUpdatePopUpControllerDidSelectConfirm(this);
    close();
}

void ZRLiveUpdatePopUpController::didClickCancelButton() { refuse(); }

void ZRLiveUpdatePopUpController::didClickCloseButton() { refuse(); }

// Cancel and the close icon share this path, so the delegate cannot tell them apart.
void ZRLiveUpdatePopUpController::refuse()
{
    if (m_delegate)
        m_delegate->liveUpdatePopUpControllerDidRefuse(this);
    close();
}
