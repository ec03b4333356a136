// What every window, popup and controller reaches through the connection
// controller: screen captures, the Wi-Fi probe, the accessibility check,
// popup placement, the Caps Lock, and short relays to the connection's
// channel and mode controllers.
#include "Veloquin/Controller/VeloquinMainController.h"

#include "MainChannel/MCMessage.h"
#include "PSSClient/PSSPipelineRecords.h"
#include "Veloquin/Controller/CapturedImageFile.h"
#include "common/LocalExtensions.h"
#include "platform/InputTrust.h"
#include "platform/KeyboardLocks.h"
#include "platform/NotificationCenter.h"
#include "platform/QtLog.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/ViewGeometry.h"

#include <QApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>

#include <algorithm>

// Posted for each capture handled, also when there was no picture, and carries no result.
// Observers learn that the capture is over, not that a file exists.
const QString ScreenCaptureEndNotification = QStringLiteral("ScreenCaptureEnd");
const QString CapturedImagePathKey = QStringLiteral("PreferenceSettingsCapturedImagePath");

namespace {

constexpr const char* kTag = "VeloquinMainController";
// Bits of the style argument, tested separately: 0x11 both centres the window and sets its level,
// and 0 does neither.
constexpr int kStyleCentre = 0x1;
constexpr int kStyleLevel = 0x10;

// Used only while m_captureDateText is not set; the wording follows the user's default locale.
QString defaultCaptureDateText()
{
    const QLocale locale;
    const QDateTime now = QDateTime::currentDateTime();
    return locale.toString(now.date(), QLocale::LongFormat) + u' ' + locale.toString(now.time(), QLocale::LongFormat);
}

// The screen of the active window, else the primary one.
QScreen* mainScreen()
{
    if (QWidget* active = QApplication::activeWindow(); active && active->screen())
        return active->screen();
    return QGuiApplication::primaryScreen();
}

// frame moved the least so that it lies inside area (its top-left corner wins
// when it is larger); Qt coordinates.
QRect keptInside(QRect frame, const QRect& area)
{
    if (area.isEmpty())
        return frame;
    // For an area from 0 with width 1920, a 400 wide frame at 1700 is limited to 0 + 1920 - 400 =
    // 1520. A 2000 wide frame gets the limit -80, and the outer max brings it back to 0, so its
    // left edge stays visible. Widths are used because QRect::right() is one less than left plus
    // width.
    frame.moveLeft(std::max(area.left(), std::min(frame.left(), area.left() + area.width() - frame.width())));
    frame.moveTop(std::max(area.top(), std::min(frame.top(), area.top() + area.height() - frame.height())));
    return frame;
}

} // namespace

// ---- Screen captures

void VeloquinMainController::observeCaptures()
{
    platform::NotificationCenter::defaultCenter().addObserver(
        this, PSSNotification::CaptureSCR_Rsp, [this](const platform::Notification& notification) {
            // A notification without a capture object becomes a null image and is still passed on,
            // so that its end is announced as well.
            const std::optional<CaptureSCR_Rsp> capture = PSSNotification::object<CaptureSCR_Rsp>(notification);
            saveCapturedImage(capture ? capture->image : QImage());
        });
}

// A phone's screen takes a PNG encoder and a disk's sync hundreds of
// milliseconds: both run on the captures' own thread, on a copy of the
// picture of its own, and each capture's end is posted on the main thread in
// the order the captures came.
void VeloquinMainController::saveCapturedImage(const QImage& image)
{
    // Stays empty when there is no image. The task is queued all the same, which keeps this
    // capture's end behind those of earlier captures.
    std::function<void()> save;
    if (image.isNull()) {
        VQ_LOG_WARN(kTag) << "ERROR There is no image data ===================================";
    } else {
        // Folder and date are read before queueing, so they are those of the capture's arrival
        // even if the setting changes or the queue is slow.
        QString folder = platform::UserDefaults::standardUserDefaults().stringForKey(CapturedImagePathKey);
        if (folder.isEmpty())
            folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        const QString dateText = m_captureDateText ? m_captureDateText() : defaultCaptureDateText();
        // copy() detaches the pixels from the caller's image, and the strings travel as
        // std::string, so no implicitly shared Qt data is used by two threads.
        save = [picture = image.copy(), folder = folder.toStdString(), dateText = dateText.toStdString()] {
            CapturedImageFile::save(picture, QString::fromStdString(folder), QString::fromStdString(dateText));
        };
    }
    const bool queued = m_captures.post([save = std::move(save)] {
        if (save)
            save();
        // Runs after save() has returned, so the end is never announced while the file is still
        // being written. The hop to the main thread is needed because this task runs on the
        // captures' thread.
        platform::RunLoop::performOnMain(
            [] { platform::NotificationCenter::defaultCenter().post(ScreenCaptureEndNotification); });
    });
    // A task that was not queued will never run, so the end is posted here; otherwise anyone
    // waiting for it would wait forever.
    if (!queued)
        platform::NotificationCenter::defaultCenter().post(ScreenCaptureEndNotification);
}

// ---- Wi-Fi probe

void VeloquinMainController::getPacketLostWithPeer(const QString& address)
{
    m_wifiQualityProbe.start(address);
}

// ---- Accessibility

bool VeloquinMainController::checkAccessibility()
{
    // Returns the trust as found on entry. The button pressed in the alert is not looked at, so
    // the answer after a warning is false either way.
    if (platform::InputTrust::isTrusted())
        return true;
    VQ_LOG_WARN(kTag) << "Input events cannot be posted on this desktop; going on without input capture";
    // Nothing on this desktop can grant the trust, so either button only closes the warning.
    if (m_services.mainWindow) {
        m_services.mainWindow->runCriticalAlert(localizedString(QStringLiteral("NAS_WarningAccessibility01")),
                                                localizedString(QStringLiteral("NAS_WarningAccessibility02")),
                                                {localizedString(QStringLiteral("Enable")),
                                                 localizedString(QStringLiteral("Cancel"))});
    }
    return false;
}

// ---- Popup placement

void VeloquinMainController::setRecentlyShowedWindowFrame(QWidget* window, const QRectF& frame)
{
    // Only the centre of the frame is kept. It has to be in global, not Qt, coordinates, because
    // getCenterOrigin() uses it beside values from qtToGlobal().
    m_recentlyShowedWnd = RecentlyShowedWindow{window, frame.center()};
}

void VeloquinMainController::freeRecentlyShowedWindow() { m_recentlyShowedWnd.reset(); }

// An entry can exist with a null window, so both are tested. The methods below call this before
// they dereference the entry.
bool VeloquinMainController::isRecentlyShowedWindow() const
{
    return m_recentlyShowedWnd && m_recentlyShowedWnd->window;
}

platform::WindowLevel VeloquinMainController::getRecentlyShowedWindowLevel() const
{
    if (!isRecentlyShowedWindow())
        return platform::WindowLevel::Normal;
    return platform::WindowLevels::sharedInstance().level(m_recentlyShowedWnd->window);
}

// Falls back to the primary screen, not to the active window's screen as mainScreen() does.
QScreen* VeloquinMainController::getRecentlyScreen() const
{
    if (isRecentlyShowedWindow() && m_recentlyShowedWnd->window->screen())
        return m_recentlyShowedWnd->window->screen();
    VQ_LOG_INFO(kTag) << "There was no recentlyShowedWindow!!!!";
    return QGuiApplication::primaryScreen();
}

// Returns the top-left corner, in global coordinates, that centres a frame of this size. The
// frame's own position matters only when there is no screen at all, and is then returned
// unchanged.
QPointF VeloquinMainController::getCenterOrigin(const QRectF& frame)
{
    if (isRecentlyShowedWindow() && !m_recentlyShowedWnd->window->isMinimized()) {
        QWidget* window = m_recentlyShowedWnd->window;
        // A visible window may have been moved since it was recorded, so its centre is read again
        // and stored. A hidden one keeps the last known centre.
        if (window->isVisible())
            m_recentlyShowedWnd->centre = platform::geometry::qtToGlobal(QRectF(window->frameGeometry())).center();
        return platform::geometry::originToCenterFrame(m_recentlyShowedWnd->centre, frame.size()).topLeft();
    }
    // Reached with no recent window or with a minimized one, whose place on the screen is no guide
    // for a popup.
    const QScreen* screen = mainScreen();
    if (!screen)
        return frame.topLeft();
    // Above the main screen's middle.
    const QRectF main = platform::geometry::qtToGlobal(QRectF(screen->geometry()));
    return platform::geometry::centerFrame(frame.size(), main).topLeft();
}

void VeloquinMainController::setWindowStyleWithRecentlyShowedWindowStyle(QWidget* window, int style)
{
    if (!window)
        return;
    if (style & kStyleCentre) {
        const QRectF frame = platform::geometry::qtToGlobal(QRectF(window->frameGeometry()));
        // getCenterOrigin() works in global coordinates while move() and the screens use Qt's,
        // hence the conversion on the way in and back again here.
        QRect placed = platform::geometry::globalToQt(QRectF(getCenterOrigin(frame), frame.size())).toRect();
        // Centred over a window at the screen's edge, it would hang over the
        // edge: it is kept on the screen that holds its centre.
        QScreen* screen = QGuiApplication::screenAt(placed.center());
        // screenAt() gives null when the centre lies on no screen, for instance in a gap between
        // monitors.
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        // The available geometry leaves out panels and taskbars, so the window is not placed
        // beneath them.
        if (screen)
            placed = keptInside(placed, screen->availableGeometry());
        // move() positions the outer frame, which matches the frameGeometry() the placement was
        // computed from.
        window->move(placed.topLeft());
    }
    if (style & kStyleLevel)
        platform::WindowLevels::sharedInstance().setLevel(window, getRecentlyShowedWindowLevel());
}

// ---- Keyboard

void VeloquinMainController::changeCapsLockStateToOff()
{
    if (platform::KeyboardLocks::turnCapsLockOff())
        VQ_LOG_INFO(kTag) << "[changeCapsLockStateToOff] CapsLock state: 0";
    else
        VQ_LOG_WARN(kTag) << "Caps Lock could not be turned off";
}

void VeloquinMainController::controllerSafeTerminate()
{
    if (m_safeTerminate)
        m_safeTerminate();
    else
        VQ_LOG_WARN(kTag) << "Safe termination asked for, but no one quits the application";
}

// ---- Relays

int VeloquinMainController::getBatteryPercent() const
{
    // 0 is also the answer without a communicator, so callers cannot tell an empty battery from no
    // connection.
    return m_mcCommunicator ? m_mcCommunicator->batteryPercent() : 0;
}

void VeloquinMainController::playMusicWithMusicDataAndMusicState(const QVariant& musicData, const QString& musicState)
{
    // The power mode is reduced to a flag: any value but 0 is passed as supported, and without
    // connection info pssPowerMode() gives 0.
    if (m_services.mainWindow)
        m_services.mainWindow->setPlayMusicView(musicData, musicState, pssPowerMode() != 0);
}

void VeloquinMainController::controlPlayMusic(const QString& command)
{
    if (m_mcCommunicator)
        m_mcCommunicator->postSupportMusic(command);
}

void VeloquinMainController::controlMobileHotspotWithCommand(int command)
{
    if (!m_mcCommunicator)
        return;
    // 0 and 1 both enable but through different communicator calls, and 2 disables. Any other
    // number is ignored, so a new command needs its own case here.
    switch (command) {
    case 0:
        m_mcCommunicator->enableMobileHotspot();
        break;
    case 1:
        m_mcCommunicator->enableMobileHotspot_OK();
        break;
    case 2:
        m_mcCommunicator->disableMobileHotspot();
        break;
    default:
        break;
    }
}

void VeloquinMainController::postQuickInputMsgWithStr(const QString& text)
{
    if (m_mcCommunicator)
        m_mcCommunicator->postQuickInputMessage(text);
}

void VeloquinMainController::postRequestMessageOpeningApp()
{
    if (m_mcCommunicator)
        m_mcCommunicator->postOpeningAppMessage();
}

void VeloquinMainController::postVideoStreamingEnableWithParam(const QString& enable)
{
    if (m_mcCommunicator)
        m_mcCommunicator->postToggleContinuePlayVideoMessageWithParam(enable);
}

void VeloquinMainController::postMessageViaMCCommunicator(const std::shared_ptr<MCMessage>& message)
{
    // A null message is dropped here and does not reach the communicator.
    if (m_mcCommunicator && message)
        m_mcCommunicator->postMessage(message);
}

void VeloquinMainController::didClickQuickPanelButton()
{
    if (m_pssController)
        m_pssController->sendQuickPanelAction();
}

void VeloquinMainController::shoudSendKeyUpMesWithScanCode(int scanCode)
{
    if (m_kmsController)
        m_kmsController->sendKeyUpMesWithScanCode(scanCode);
}

int VeloquinMainController::pssPowerMode() const
{
    return m_connectionInfo ? m_connectionInfo->pssType() : 0;
}

void VeloquinMainController::updatePhoneMirroringButtonState(int state)
{
    if (m_services.mainWindow)
        m_services.mainWindow->updatePhoneMirroringButtonState(state);
}

void VeloquinMainController::pssScreenLoadingAnimation(int animating)
{
    // Any value but 0 starts the animation.
    if (m_services.mainWindow)
        m_services.mainWindow->pssScreenLoadingAnimation(animating != 0);
}

bool VeloquinMainController::fileTransferStop()
{
    // Both modes may carry a transfer; each running one is stopped.
    const bool sharing = m_kmsController && m_kmsController->fileTransferStop();
    // Both results are stored before they are combined. Written as one || expression, a stopped
    // sharing transfer would short-circuit it and leave the mirroring transfer running.
    const bool mirroring = m_pssController && m_pssController->fileTransferStop();
    return sharing || mirroring;
}
