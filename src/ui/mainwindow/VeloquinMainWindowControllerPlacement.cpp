// The main window controller's sizing: the content swap, the sub views the
// dashboard stacks, the drop zone and the more-menu flag.
#include "ui/mainwindow/MainWindowPlacement.h"
#include "ui/mainwindow/VeloquinMainWindow.h"
#include "ui/mainwindow/VeloquinMainWindowController.h"

#include "platform/View.h"

#include <cmath>

namespace {
constexpr double kDropZoneExpanded = 110;
constexpr double kDropZoneCollapsed = 20;
constexpr double kMusicAllowance = 100;

// A null view counts as height 0, so the callers below pass one without a check and the window
// keeps its height.
double heightOf(const QWidget* view) { return view ? platform::View::frameOf(view).height() : 0; }
}  // namespace

void VeloquinMainWindowController::updateContentView(QWidget* view)
{
    if (!view)
        return;
    const QRectF viewFrame = platform::View::frameOf(view);
    QRectF frame = m_window->frame();
    frame.setSize(viewFrame.size());
    frame = m_window->flexibleFrame(frame);
    const auto main = m_window->mainScreen();
    // The corner test uses the window's current frame, not the resized one, so the frame must not
    // be set before it. With no main screen the flip path is taken.
    if (main && placement::isAtBottomRight(m_window->frame(), main->visibleFrame))
        m_window->setFrame(frame, true, false);
    else
        m_window->setFrameFlip(frame, true, false);
    // In Qt setParent hides a widget and moves it to the new parent's origin, so the frame is set
    // and show() called only afterwards.
    view->setParent(m_window.get());
    platform::View::setFrameOf(view, QRectF(QPointF(0, 0), viewFrame.size()));
    view->show();
    m_contentView = view;
    m_window->setContentView(view);
}

void VeloquinMainWindowController::applyHeightChange(double change, bool animate)
{
    QRectF frame = m_window->frame();
    frame.setHeight(frame.height() + change);
    // The minimum follows the window's height, but the sum is cut toward zero: 400 with a change
    // of -20.5 becomes 379.
    m_minSize = int(std::trunc(m_minSize + change));
    m_window->setFrameFlip(frame, true, animate);
}

void VeloquinMainWindowController::addOwnSubView(QWidget* view)
{
    applyHeightChange(heightOf(view), true);
    if (view && m_contentView)
        view->setParent(m_contentView);
    if (view)
        view->show();
}

void VeloquinMainWindowController::removeOwnSubView(QWidget* view)
{
    applyHeightChange(-heightOf(view), true);
    // Without a parent the view is no longer deleted along with the content view, so its lifetime
    // is the caller's to manage.
    if (view) {
        view->hide();
        view->setParent(nullptr);
    }
}

void VeloquinMainWindowController::updateSubView(QWidget* view, const QRectF& newFrame, int resizeArea)
{
    Q_UNUSED(resizeArea);
    // The old height must be read before the view gets newFrame below. Whole points only: from 100
    // to 120.7 adds 20 to both window and minimum.
    const int change = int(std::trunc(newFrame.height() - heightOf(view)));
    QRectF frame = m_window->frame();
    frame.setHeight(frame.height() + change);
    m_minSize += change;
    m_window->setFrameFlip(m_window->flexibleFrame(frame), true, false);
    if (view)
        platform::View::setFrameOf(view, newFrame);
    if (m_dashboard)
        m_dashboard->saveDashboardFrame();
    else
        m_window->saveFrameUsingName(QStringLiteral("VeloquinDashboardView"));
}

void VeloquinMainWindowController::resizeDragDropSubView(QWidget* dropZone)
{
    double change;
    // Each call flips the flag, so the two cases alternate. A zone 20 high in the first case gives
    // 20 - 110 = -90 and shrinks the window; one 110 high in the next gives 110 - 20 = 90 and
    // restores it.
    if (m_isShowDragDropView) {
        change = heightOf(dropZone) - kDropZoneExpanded;
        m_isShowDragDropView = false;
    }
    else {
        change = heightOf(dropZone) - kDropZoneCollapsed;
        m_isShowDragDropView = true;
    }
    applyHeightChange(change, true);
}

void VeloquinMainWindowController::resizeMusicViewWhenRemoveDragDrop(QWidget* musicView)
{
    applyHeightChange(heightOf(musicView) - kMusicAllowance, true);
}

void VeloquinMainWindowController::ShowMoreDrop(bool show)
{
    if (show)
        return;
    // A negative y means the window's bottom lies below the screen. The flag records that the list
    // was hidden for this reason.
    if (m_dashboard && m_window->frame().y() < 0) {
        m_dashboard->setNotificationListHidden(true);
        m_notificationListHiddenLow = true;
    }
    else {
        showNotificationListOnScreen();
    }
    m_showMoreDrop = false;
}

void VeloquinMainWindowController::setShowMoreDrop(bool show)
{
    m_showMoreDrop = show;
    // The menu closing is a moment the screens may have changed under a still window.
    if (!show)
        showNotificationListOnScreen();
}

void VeloquinMainWindowController::showNotificationListOnScreen()
{
    // Without the flag nothing happens, so a list hidden elsewhere stays hidden.
    if (!m_notificationListHiddenLow || m_window->frame().y() < 0)
        return;
    m_notificationListHiddenLow = false;
    if (m_dashboard)
        m_dashboard->setNotificationListHidden(false);
}
