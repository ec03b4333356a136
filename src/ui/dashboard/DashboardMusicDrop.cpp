// The dashboard's strips above the notification area, the music strip and
// the file drop zone, with the drop view covering the whole dashboard; and
// the display-sleep inhibition the dashboard holds for mirroring.
#include "ui/dashboard/DashBoardViewController.h"

#include "platform/DisplaySleepInhibitor.h"
#include "ui/dashboard/DashboardNeighbours.h"
#include "ui/toolkit/VeloquinSubViewBase.h"

#include <QCoreApplication>
#include <QDragEnterEvent>

void DashBoardViewController::setUpDropViews()
{
    dragdropNewView->setHooks({
        [this] { return m_relay && m_relay->transferingFile(); },
        [this] { didClickShowAndHideButton(); },
        {},
    });
    dragDropDashBoardView->setHooks({
        [this] { return m_relay && m_relay->transferingFile(); },
        {},
        // A collapsed strip takes no drop, not even through the view in front of it.
        [this](const QPoint& point) {
            return dragdropNewView && dragdropNewView->isVisible() && !dragdropNewView->isExpanded()
                   && dragdropNewView->geometry().contains(point);
        },
    });
    // Drags the views under the whole-dashboard view leave reach it through the content view.
    m_contentView->setAcceptDrops(true);
}

void DashBoardViewController::withNotificationsFixed(const std::function<void()>& change)
{
    m_notificationsHeightSizable = false;
    change();
    m_notificationsHeightSizable = true;
    layoutForContentHeight();
}

void DashBoardViewController::bringDropViewToFront()
{
    dragDropDashBoardView->setParent(m_contentView);
    dragDropDashBoardView->setGeometry(m_contentView->rect());
    dragDropDashBoardView->show();
    dragDropDashBoardView->raise();
    dragDropDashBoardView->update();
}

// ---- music strip ---------------------------------------------------------------

void DashBoardViewController::setupPlayMusicView(bool open)
{
    if (open == isOpenMusicPlayer)
        return;
    if (!open) {
        closeMusicStrip();
        return;
    }
    const QRectF notifications = platform::View::frameOf(notificationsView);
    QRectF strip = platform::View::frameOf(playMusicView);
    strip.moveTo(0, notifications.y() + notifications.height());
    platform::View::setFrameOf(playMusicView, strip);
    withNotificationsFixed([&] {
        isOpenMusicPlayer = true;
        if (m_host.addOwnSubView)
            m_host.addOwnSubView(playMusicView);
        playMusicView->setParent(m_contentView);
        playMusicView->show();
    });
    if (m_host.updateWindowFrame)
        m_host.updateWindowFrame();
    bringDropViewToFront();
}

void DashBoardViewController::closeMusicStrip()
{
    if (!isOpenMusicPlayer)
        return;
    if (DashboardMusicPlayer* player = dashboard::neighbours().musicPlayer)
        player->stopMusic();
    withNotificationsFixed([&] {
        if (m_host.removeOwnSubView)
            m_host.removeOwnSubView(playMusicView);
        // The strip lives as long as the dashboard; it waits hidden under the content view.
        playMusicView->setParent(m_contentView);
        playMusicView->hide();
        isOpenMusicPlayer = false;
    });
    // The closed state goes with the frame the closing left: a frame saved
    // with the strip would come back a strip too tall.
    saveDashboardFrame();
    bringDropViewToFront();
}

// ---- display sleep -------------------------------------------------------------

void DashBoardViewController::disableScreenSaver()
{
    platform::DisplaySleepInhibitor::sharedInstance().inhibit(QStringLiteral("Mirroring a phone"));
}

void DashBoardViewController::enableScreenSaver() { platform::DisplaySleepInhibitor::sharedInstance().release(); }

// ---- drop zone -----------------------------------------------------------------

double DashBoardViewController::dropZoneHeightToCome() const
{
    if (!m_dropZoneToCome)
        return 0;
    return dropZoneOpensExpanded() ? DragDropDashBoardView::kExpandedHeight : DragDropDashBoardView::kCollapsedHeight;
}

bool DashBoardViewController::dropZoneOpensExpanded() const
{
    return !m_host.isShowDragDropView || m_host.isShowDragDropView();
}

void DashBoardViewController::addDragDropViewToDashboard()
{
    m_dropZoneToCome = false;
    if (dragdropNewView->parent() == m_contentView && dragdropNewView->isVisible())
        return;
    const bool expanded = dropZoneOpensExpanded();
    dragdropNewView->setExpanded(expanded);
    const QRectF notifications = platform::View::frameOf(notificationsView);
    const double height = expanded ? DragDropDashBoardView::kExpandedHeight : DragDropDashBoardView::kCollapsedHeight;
    // Inset to the panel the notifications are drawn on.
    platform::View::setFrameOf(dragdropNewView, QRectF(kDropStripInset, notifications.y() + notifications.height(),
                                                       kWidth - 2 * kDropStripInset, height));
    withNotificationsFixed([&] {
        if (m_host.addOwnSubView)
            m_host.addOwnSubView(dragdropNewView);
        dragdropNewView->setParent(m_contentView);
        dragdropNewView->show();
    });
    bringDropViewToFront();
}

void DashBoardViewController::removeDragDropViewToDashboard()
{
    m_dropZoneToCome = false;
    if (dragdropNewView->parent() != m_contentView)
        return;
    withNotificationsFixed([&] {
        if (m_host.removeOwnSubView)
            m_host.removeOwnSubView(dragdropNewView);
        dragdropNewView->hide();
        dragdropNewView->setParent(nullptr);
        if (isOpenMusicPlayer && m_host.resizeMusicViewWhenRemoveDragDrop)
            m_host.resizeMusicViewWhenRemoveDragDrop(playMusicView);
    });
}

void DashBoardViewController::didClickShowAndHideButton()
{
    const bool collapsing = dragdropNewView->isExpanded();
    QRectF frame = platform::View::frameOf(dragdropNewView);
    frame.setHeight(collapsing ? DragDropDashBoardView::kCollapsedHeight : DragDropDashBoardView::kExpandedHeight);
    // The strips stack from the notification area up, so an open music strip
    // keeps its place against the drop zone's new height by itself.
    withNotificationsFixed([&] {
        platform::View::setFrameOf(dragdropNewView, frame);
        dragdropNewView->setExpanded(!collapsing);
        if (m_host.resizeDragDropSubView)
            m_host.resizeDragDropSubView(dragdropNewView);
    });
    bringDropViewToFront();
}
