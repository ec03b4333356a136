// Conditions, placement and closing of the permission hint.
#include "ui/pairing/PermissionHintWindowController.h"

#include "common/LocalExtensions.h"
#include "platform/UserDefaults.h"
#include "ui/mainwindow/VQWindow.h"
#include "ui/pairing/PairingWidgets.h"
#include "ui/toolkit/TextField.h"
#include "ui/toolkit/VeloquinViewBase.h"
#include "ui/toolkit/ZRButton.h"

#include <QGuiApplication>
#include <QScreen>

namespace {
// Shows a one-time hint in a window that is built when needed and thrown away on closing.
// actionTheFirstOpenPSS checks the phone's version, a stored flag and the selected app, then
// builds, centres and shows the window and removes the flag. Both buttons lead to closeHint, which
// also clears the public control pointers, so those are valid only while the window exists.
const QString kFirstOpenKey = QStringLiteral("THEFIRSTOPENPSS");
}

PermissionHintWindowController::PermissionHintWindowController() = default;

// Defaulted here and not in the header, where VQWindow is only declared: the unique_ptr needs the
// full type to delete it.
PermissionHintWindowController::~PermissionHintWindowController() = default;

void PermissionHintWindowController::buildWindow()
{
    m_window = std::make_unique<VQWindow>();
    m_window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    m_window->setObjectName(QStringLiteral("PermissionsNeededPopup"));
    m_window->resize(int(kWidth), int(kHeight));
    permissionsneededView = new VeloquinViewBase(m_window.get());
    permissionsneededView->setFrame(QRectF(0, 0, kWidth, kHeight));
    permissionsneededView->setBackgroundColor(Qt::white);
    permissionsneededView->setBorderWithImageFileName(QStringLiteral("dash_frame"));
    veloquinTitle = pairingui::textField(QRectF(18, 126, 280, 22), permissionsneededView, 13, pairingui::kText,
                                         Qt::AlignLeft | Qt::AlignVCenter, true);
    veloquinTitle->setText(localizedString(QStringLiteral("NAS_NortavoVeloquin")));
    permissionsneededText = pairingui::textField(QRectF(18, 50, 304, 72), permissionsneededView, 12, pairingui::kText,
                                                 Qt::AlignLeft | Qt::AlignTop);
    permissionsneededText->setText(localizedString(QStringLiteral("NAS_RUNTIME_PERMISSION_DESCRIPTION")));
    confirmButton = pairingui::gradientButton(localizedString(QStringLiteral("NAS_OK")), 1,
                                              QRectF(122, 12, 96, 28), permissionsneededView);
    // With a 340 by 160 window the frame starts at (312, 132) and ends at (332, 152), 8 short of
    // the edges.
    closeButton = pairingui::dashboardButton(3, QRectF(kWidth - 28, kHeight - 28, 20, 20), permissionsneededView);
    connect(confirmButton, &ZRButton::clicked, this, [this] { closeHint(); });
    connect(closeButton, &ZRButton::clicked, this, [this] { closeHint(); });
}

bool PermissionHintWindowController::actionTheFirstOpenPSS(int deviceAndroidVersion, int selectedApp)
{
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    const bool appShowsHint = selectedApp == 0 || selectedApp == 2 || selectedApp == 5;
    // A failed condition leaves the flag alone: version 7 with app 1 shows nothing, and a later
    // call with app 0 can still show the hint.
    if (deviceAndroidVersion < 6 || !defaults.boolForKey(kFirstOpenKey) || !appShowsHint)
        return false;
    if (!m_window)
        buildWindow();
    // The window takes the hint view's size, centred on the primary screen.
    const QSize size = permissionsneededView->size();
    m_window->resize(size);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // On a 1920 by 1080 screen at the origin this gives (790, 460). The area's own x and y
        // matter when the primary screen does not start at 0.
        m_window->move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
    }
    m_window->show();
    m_window->raise();
    defaults.removeObject(kFirstOpenKey);
    return true;
}

bool PermissionHintWindowController::isShown() const { return m_window && m_window->isVisible(); }

void PermissionHintWindowController::closeHint()
{
    if (!m_window)
        return;
    m_window->hide();
    // These controls are children of the window and die with it, so the pointers must not outlast
    // this call.
    permissionsneededView = nullptr;
    veloquinTitle = nullptr;
    permissionsneededText = nullptr;
    confirmButton = nullptr;
    closeButton = nullptr;
    // The call may come from a click on a button inside this window, so deletion waits for the
    // event loop. release() empties m_window at once: isShown turns false and the next hint builds
    // a new window.
    m_window.release()->deleteLater();
}
