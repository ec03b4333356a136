// The checking popup's window and its closing notice.
#include "live_update/ZRCheckingLiveUpdatePopup.h"

#include "common/LocalExtensions.h"
#include "live_update/LiveUpdatePopupLook.h"
#include "platform/NotificationCenter.h"
#include "ui/toolkit/CyclingImageView.h"
#include "ui/toolkit/VeloquinViewBase.h"
#include "ui/toolkit/ZRButton.h"

#include <QLabel>

namespace {
constexpr QSize kSize(320, 120);
}

ZRCheckingLiveUpdatePopup::ZRCheckingLiveUpdatePopup(QObject* parent)
    : MLPopupWindowController(QStringLiteral("ZRCheckingLiveUpdatePopup"), parent)
{
    setShowedWindowStyle(0);
}

ZRCheckingLiveUpdatePopup::~ZRCheckingLiveUpdatePopup()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

QWidget* ZRCheckingLiveUpdatePopup::makeWindow()
{
    VeloquinViewBase* panel = nullptr;
    QWidget* window = LiveUpdateLook::makeWindow(nibName(), kSize, &panel);
    m_cycleScanningImage = new CyclingImageView(panel);
    // The frames play in a 16 x 16 square: the view is that square, level with the text.
    m_cycleScanningImage->setGeometry(58, 49, 16, 16);
    m_cycleScanningImage->startCycling(QStringLiteral("Loading_00"));
    m_checkUpdateText = LiveUpdateLook::label(panel, localizedString(QStringLiteral("NAS_UpdateCheckVerify")), 13,
                                              QRect(84, 50, kSize.width() - 110, 20), false);
    m_btnClose = LiveUpdateLook::closeButton(panel, QRect(kSize.width() - 30, 10, 20, 20));
    connect(m_btnClose, &ZRButton::clicked, this, [this] { didClickClosebutton(); });
    LiveUpdateLook::centre(window);
    // Posted on the main thread by the About window once its check is over.
    platform::NotificationCenter::defaultCenter().addObserver(
        this, QStringLiteral("CloseCheckingPopup"), [this](const platform::Notification&) { didClickClosebutton(); });
    return window;
}

void ZRCheckingLiveUpdatePopup::windowWillClose()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    if (m_cycleScanningImage)
        m_cycleScanningImage->stopCycling();
    MLPopupWindowController::windowWillClose();
}
