// Turning the mirroring window between upright and a quarter turn: by the
// user, by the phone's display orientation and back to upright on every show.
// A turn squares the window, plays the snapshot window and lays the skin out
// turned when the snapshot has turned. The pointer follows the picture's
// turn as the video view drew it.
#include "PSSWindow/KeyboardCapturingWindow.h"
#include "PSSWindow/PSSUtil.h"
#include "PSSWindow/PSSVideoSurface.h"
#include "PSSWindow/PSSWindowController.h"

#include "PSSSession/PSSSessionNotifications.h"
#include "common/UserDefaultUtil.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRImageButtonCells.h"

namespace {

const QString kWindowRotation = QStringLiteral("WindowRotation_Notification");
const QString kRegisterDisableScreenSaver = QStringLiteral("RegisterDisableScreenSaver");

platform::NotificationCenter& center() { return platform::NotificationCenter::defaultCenter(); }

} // namespace

// Prefers the rotate window handed in through m_env and falls back to the shared instance, so a
// caller gets a usable reference either way.
PSSRotateWindowController& PSSWindowController::rotateWindow() const
{
    return m_env.rotateWindow ? *m_env.rotateWindow : PSSRotateWindowController::sharedInstance();
}

void PSSWindowController::saveRotateDegree()
{
    UserDefaultUtil::sharedInstance().saveWindowRotateDegree(m_currentRotateDegree);
}

// The user's toggle: from degree 1 back to 0, from any other degree to 1. A turn to 1 does not set
// m_isAutoRotate, and pssAutoRotation turns back only while that flag is set, so a quarter turn
// the user chose is not undone when the phone goes upright.
void PSSWindowController::rotateSkinWindow()
{
    if (m_currentRotateDegree == 1) {
        sendRotateNotificationWithDegree(0);
        startRotateTo(0);
        m_isAutoRotate = false;
    } else {
        sendRotateNotificationWithDegree(1);
        startRotateTo(1);
    }
    ShowToolbarBox(false);
}

void PSSWindowController::sendRotateNotificationWithDegree(int degree)
{
    center().post(PSSSessionNotification::DeviceRotateEvent, nullptr, {{PSSSessionNotification::ObjectKey, degree}});
}

// Follows the phone's display orientation. States 0 and 3 ignore it, and turning back upright asks
// for more than turning away: state 2, and a quarter turn that was itself made here.
void PSSWindowController::pssAutoRotation(bool landscape)
{
    if (m_state == 0 || m_state == 3 || !m_autoRotateAllowed)
        return;
    // The box closes even when the tablet check below then leaves the window unturned.
    if (m_toolBarToggle)
        ShowToolbarBox(false);
    if (services().isTabletMode())
        return;
    if (m_currentRotateDegree == 0 && landscape) {
        // The full-screen window is told before the window's own turn starts; didSkinViewRotate
        // later closes that turn with didFullRotate.
        if (services().isFullScreenKeyWindow()) {
            services().fullRotateWhenAuto();
            services().setFullScreenRotateEnabled(false);
        }
        startRotateTo(1);
        // Marks the turn as the phone's, which is what allows the upright branch to undo it later.
        m_isAutoRotate = true;
    } else if (m_currentRotateDegree == 1 && !landscape && m_state == 2 && m_isAutoRotate) {
        if (services().isFullScreenKeyWindow()) {
            services().fullRotateWhenAuto();
            services().setFullScreenRotateEnabled(true);
        }
        startRotateTo(0);
        m_isAutoRotate = false;
    }
}

// Starts the animated turn: the new degree is recorded at once, the window becomes square, and
// after m_env.rotateDelay rotateAfterDelay plays the snapshot. The skin itself keeps its old
// layout until didSkinViewRotate.
void PSSWindowController::startRotateTo(int degree)
{
    // Degree 3 is folded into 1, so a request for 3 while the window is at 1 ends at the next
    // check.
    if (degree == 3)
        degree = 1;
    if (degree == m_currentRotateDegree)
        return;
    // Set before the delay because rotateAfterDelay reads the target turn from here, and a
    // repeated request for the same degree during the wait is dropped.
    m_currentRotateDegree = degree;
    saveRotateDegree();
    for (QWidget* w : {m_skin->sideMenuContainer(), static_cast<QWidget*>(m_skin->toolBarButton()),
                       static_cast<QWidget*>(m_skin->quickInputBtn()), static_cast<QWidget*>(m_skin->hotspotButton())})
        w->hide();
    updateWindowSizeToSquare();
    QPointer<PSSWindowController> self(this);
    // The name is what initRotate uses to cancel a turn that is still waiting.
    platform::RunLoop::performAfter(this, "rotateAfterDelay", m_env.rotateDelay, [self] {
        if (self)
            self->rotateAfterDelay();
    });
}

void PSSWindowController::rotateAfterDelay()
{
    // The frame is found for the new turn: the skin takes it for a moment.
    const bool was = m_skin->rotated();
    m_skin->setRotated(m_currentRotateDegree == 1);
    m_targetRect = findProperFrameForWindow();
    // The old turn is put back before the snapshot below is taken, so the picture shows the skin
    // as it still stands.
    m_skin->setRotated(was);
    // The sign gives the direction: going to degree 1 turns by 90, returning to 0 turns by -90.
    const float angle = m_currentRotateDegree == 1 ? 90.0f : -90.0f;
    const QImage snapshot = PSSUtil::createWindowImage(m_window, m_window->frame().size());
    rotateWindow().startWithImage(snapshot, angle, m_window->frame(), m_targetRect, this);
}

// Hides the real skin while the snapshot stands in for it; didSkinViewRotate shows it again.
void PSSWindowController::willSkinViewRotate()
{
    m_skin->hide();
    m_skin->willAnimateRotation();
}

// Finishes the turn in a fixed order: the window takes m_targetRect, the skin learns its turn,
// didAnimateRotation loads the matching skin, the window is fitted to it, and the parts are laid
// out last from the final size.
void PSSWindowController::didSkinViewRotate()
{
    const bool rotated = m_currentRotateDegree == 1;
    m_window->setFrame(m_targetRect, true, false);
    m_skin->setRotated(rotated);
    updateButtonImagesAfterRotate(rotated);
    m_skin->sideMenuContainer()->show();
    // State 3 keeps the toolbar and quick input buttons hidden after the turn.
    if (m_state != 3) {
        m_skin->toolBarButton()->show();
        if (m_isSrcSupportClipboard)
            m_skin->quickInputBtn()->show();
    }
    for (ZRButton* button : {m_skin->toolBarButton(), m_skin->hotspotButton(), m_skin->minimizeButton(),
                             m_skin->closeButton()}) {
        button->cell()->setButtonState(0);
        button->update();
    }
    m_skin->hotspotButton()->hide();
    m_skin->show();
    m_skin->didAnimateRotation();
    updateWindowSizeToContentSize();
    m_skin->updateComponentsFrame(false);
    postWindowRotation();
    if (services().isFullScreenRotating())
        services().didFullRotate();
}

// A tablet held horizontally counts its turns from the other side: degree 0 is posted as 1 and
// degree 1 as 0. Other connections post the degree unchanged.
void PSSWindowController::postWindowRotation()
{
    const bool horizontalTablet = m_connectionInfo && m_connectionInfo->isTabletMode() &&
                                  m_connectionInfo->orientationType() == u"H";
    const int degree = horizontalTablet ? 1 - m_currentRotateDegree : m_currentRotateDegree;
    center().post(kWindowRotation, nullptr, {{PSSSessionNotification::ObjectKey, degree}});
}

// Brings the window upright at once, with no snapshot and no delay. The steps after the square
// frame mirror those of didSkinViewRotate.
void PSSWindowController::initRotate()
{
    services().dashboardEnableScreenSaver();
    if (platform::UserDefaults::standardUserDefaults().boolForKey(kRegisterDisableScreenSaver))
        services().dashboardDisableScreenSaver();
    // An upright window is no phone's turn: the user may turn it again.
    m_isAutoRotate = false;
    if (m_currentRotateDegree == 0)
        return;
    // A turn still waiting would otherwise play over the window after it has been set upright.
    platform::RunLoop::cancelPerforms(this, "rotateAfterDelay");
    m_currentRotateDegree = 0;
    saveRotateDegree();
    updateWindowSizeToSquare();
    m_skin->setRotated(false);
    m_targetRect = findProperFrameForWindow();
    m_window->setFrame(m_targetRect, true, false);
    updateButtonImagesAfterRotate(false);
    m_skin->didAnimateRotation();
    updateWindowSizeToContentSize();
    m_skin->updateComponentsFrame(false);
    center().post(kWindowRotation, nullptr, {{PSSSessionNotification::ObjectKey, 0}});
}

void PSSWindowController::updateButtonImagesAfterRotate(bool rotated)
{
    // While an exit popup shows, the rotate button keeps the image it has.
    if (services().isExitPopupShowing())
        return;
    if (m_rotateButton) {
        m_rotateButton->cell()->setButtonState(0);
        // Type 3 goes with the turned window and type 2 with the upright one; a button with
        // another kind of cell is just redrawn.
        if (auto* cell = m_rotateButton->cellAs<ZRToolbarButtonCell>())
            cell->setToolBarType(rotated ? 3 : 2);
        m_rotateButton->update();
    }
}

// Empty when there is no skin or no video surface, and also when the surface itself has no turn to
// report.
std::optional<int> PSSWindowController::pictureQuarterTurns() const
{
    PSSVideoSurface* surface = m_skin ? m_skin->videoSurface() : nullptr;
    return surface ? surface->pictureQuarterTurns() : std::nullopt;
}
