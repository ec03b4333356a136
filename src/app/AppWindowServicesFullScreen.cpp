// The mirroring window's view of full-screen mirroring: every call goes to the
// full-screen window when one has been made, and answers "not there" before.
#include "app/AppWindowServices.h"

#include "CallForwarding/RemoteCallController.h"
#include "PSSWindow/PSSFullScreenWindowController.h"
#include "Veloquin/Controller/VeloquinMainController.h"
#include "platform/ViewGeometry.h"

#include <QScreen>

namespace {
PSSFullScreenWindowController* fullScreen() { return PSSFullScreenWindowController::existingInstance(); }
} // namespace

bool AppPSSWindowServices::isFullScreenActive() const { return fullScreen() && fullScreen()->activateFullScreen(); }

bool AppPSSWindowServices::isFullScreenVisible() const { return fullScreen() && fullScreen()->isWindowVisible(); }

bool AppPSSWindowServices::fullScreenPresentationFlag() const
{
    // Presentation mode as the call controller was last told: every toggle
    // reports there and closing the mirroring window turns it off. (Asking
    // the mirroring window itself would not do: it asks this while it is made.)
    return RemoteCallController::sharedInstance().isPresentationMode();
}

void AppPSSWindowServices::showFullScreenWindow() { PSSFullScreenWindowController::sharedInstance().showWindow(); }

void AppPSSWindowServices::closeFullScreenWindow()
{
    if (auto* f = fullScreen())
        f->close();
}

void AppPSSWindowServices::redrawFullScreenWindow()
{
    if (auto* f = fullScreen())
        f->redrawWindow();
}

void AppPSSWindowServices::setFullScreenPresentationButton(int state, const QString& toolTip)
{
    if (auto* f = fullScreen())
        f->setPresentationButton(state, toolTip);
}

void AppPSSWindowServices::setFullScreenButtonsEnabled(bool capture, bool others)
{
    if (auto* f = fullScreen())
        f->setButtonsEnabled(capture, others);
}

void AppPSSWindowServices::reloadFullScreenWindow()
{
    if (auto* f = fullScreen())
        f->reloadWindow();
}

bool AppPSSWindowServices::isFullScreenButtonsHidden() const { return fullScreen() && fullScreen()->isHide(); }

void AppPSSWindowServices::showFullScreenButtons()
{
    if (auto* f = fullScreen()) {
        f->shouldHideAllFullButtons(false);
        f->shouldOptimizeRect();
    }
}

bool AppPSSWindowServices::isFullScreenKeyWindow() const { return fullScreen() && fullScreen()->isKeyWindow(); }

void AppPSSWindowServices::fullRotateWhenAuto()
{
    if (auto* f = fullScreen())
        f->fullRotateWhenAuto();
}

void AppPSSWindowServices::setFullScreenRotateEnabled(bool enabled)
{
    if (auto* f = fullScreen())
        f->setRotateEnabled(enabled);
}

bool AppPSSWindowServices::isFullScreenRotating() const { return fullScreen() && fullScreen()->isRotating(); }

void AppPSSWindowServices::didFullRotate()
{
    if (auto* f = fullScreen())
        f->didFullRatate();
}

QRectF AppPSSWindowServices::recentlyScreenFrame() const
{
    const QScreen* screen = m_controller->getRecentlyScreen();
    return screen ? platform::geometry::qtToGlobal(QRectF(screen->geometry())) : QRectF();
}

QRectF AppPSSWindowServices::recentlyScreenVisibleFrame() const
{
    const QScreen* screen = m_controller->getRecentlyScreen();
    return screen ? platform::geometry::qtToGlobal(QRectF(screen->availableGeometry())) : QRectF();
}
