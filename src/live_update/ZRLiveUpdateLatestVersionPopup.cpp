// The latest-version popup's window.
#include "live_update/ZRLiveUpdateLatestVersionPopup.h"

#include "common/LocalExtensions.h"
#include "live_update/LiveUpdatePopupLook.h"
#include "ui/toolkit/VeloquinViewBase.h"
#include "ui/toolkit/ZRButton.h"

#include <QLabel>

namespace {
// Builds one popup in two forms, chosen at construction by m_checkFailed. makeWindow reads that
// flag to pick the headline and to decide whether a hint line is added, and places the version
// line to suit. Both buttons lead to the same close call, so the popup reports no choice.
constexpr QSize kSize(340, 150);
}

ZRLiveUpdateLatestVersionPopup::ZRLiveUpdateLatestVersionPopup(const QString& installedVersion, QObject* parent)
    : MLPopupWindowController(QStringLiteral("ZRLiveUpdateLatestVersionPopup"), parent)
    , m_installedVersion(installedVersion)
{
    setShowedWindowStyle(0);
}

ZRLiveUpdateLatestVersionPopup::ZRLiveUpdateLatestVersionPopup(const QString& className, const QString& installedVersion,
                                                               bool checkFailed)
    : MLPopupWindowController(className)
    , m_installedVersion(installedVersion)
    , m_checkFailed(checkFailed)
{
    setShowedWindowStyle(0);
}

// The popup is made without a parent. Its separate name also goes to makeWindow through nibName,
// which keeps the two forms apart.
ZRLiveUpdateLatestVersionPopup* ZRLiveUpdateLatestVersionPopup::makeCheckFailed(const QString& installedVersion)
{
    return new ZRLiveUpdateLatestVersionPopup(QStringLiteral("ZRLiveUpdateCheckFailedPopup"), installedVersion, true);
}

QWidget* ZRLiveUpdateLatestVersionPopup::makeWindow()
{
    VeloquinViewBase* panel = nullptr;
    QWidget* window = LiveUpdateLook::makeWindow(nibName(), kSize, &panel);
    const QString headline = m_checkFailed ? localizedString(QStringLiteral("NAS_UpdateCheckFailed"))
                                           : localizedString(QStringLiteral("NAS_InstalledLatestVersion"));
    m_currentLatest = LiveUpdateLook::label(panel, headline, 13, QRect(30, 32, kSize.width() - 60, 20), false);
    // In the latest form the version follows the headline, which ends at 52. The hint takes 56 to
    // 76, so the failed form moves the version down to 80.
    int versionTop = 58;
    if (m_checkFailed) {
        m_failureHint = LiveUpdateLook::label(panel, localizedString(QStringLiteral("NAS_UpdateCheckFailedHint")), 12,
                                              QRect(30, 56, kSize.width() - 60, 20), false);
        versionTop = 80;
    }
    m_veloQuinVersion = LiveUpdateLook::label(
        panel, QStringLiteral("%1 %2").arg(localizedString(QStringLiteral("NAS_InstalledVersion")), m_installedVersion),
        12, QRect(30, versionTop, kSize.width() - 60, 20), false);
    // Ends 30 from the right edge, in line with the texts: 340 - 120 + 90 = 310.
    m_btnOkay = LiveUpdateLook::actionButton(panel, localizedString(QStringLiteral("NAS_OK")),
                                             QRect(kSize.width() - 120, kSize.height() - 38, 90, 26));
    m_btnClose = LiveUpdateLook::closeButton(panel, QRect(kSize.width() - 30, 10, 20, 20));
    connect(m_btnOkay, &ZRButton::clicked, this, [this] { didClickClosebutton(); });
    connect(m_btnClose, &ZRButton::clicked, this, [this] { didClickClosebutton(); });
    LiveUpdateLook::centre(window);
    return window;
}
