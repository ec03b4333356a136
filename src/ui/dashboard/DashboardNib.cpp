// The dashboard's views and their places (y-up, in a 344-point-wide panel):
// header at the top with the favourite bar under it, the notification area
// above a 20-point bottom strip, and between them the music strip and the
// drop zone while they show.
#include "ui/dashboard/DashBoardViewController.h"

#include "phone_features/ImageExpandableNotification.h"
#include "phone_features/MultiExpandableNotification.h"
#include "phone_features/SingleExpandableNotification.h"
#include "phone_features/VQReplyMessageView.h"
#include "ui/dashboard/SignalWifiTooltipView.h"
#include "ui/toolkit/DefineRGBColor.h"
#include "ui/toolkit/NASSequenceImageView.h"
#include "ui/toolkit/SkinDrawing.h"
#include "ui/toolkit/TextField.h"
#include "ui/toolkit/VeloquinSubViewBase.h"
#include "ui/toolkit/VeloquinViewBase.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRImageButtonCells.h"
#include "ui/toolkit/ZRTitleButtonCells.h"

namespace {

constexpr double kHeaderHeight = 80;
// The header stops short of the top resize strip, which stays the content view's.
constexpr double kHeaderViewHeight = kHeaderHeight - 4;
constexpr double kBottomStrip = 20;

// Builds one of the dashboard's picture buttons. The parent owns the button, and `frame` is y-up
// within that parent.
ZRButton* dashButton(QWidget* parent, const QRectF& frame)
{
    auto* button = new ZRButton(parent, std::make_unique<ZRDashBoardButtonCell>());
    platform::View::setFrameOf(button, frame);
    return button;
}

// A text in the panel's grey until its owner colours it.
TextField* label(QWidget* parent, double pointSize, bool bold, const QRectF& frame)
{
    auto* field = new TextField(QString(), parent);
    // Set before any text arrives: by default a label guesses whether its text is markup, and
    // titles and device names must show exactly as written.
    field->setTextFormat(Qt::PlainText);
    QFont font = toolkit::systemFont(pointSize);
    font.setBold(bold);
    field->setFont(font);
    QPalette palette = field->palette();
    palette.setColor(QPalette::WindowText, DefineRGBColor::getColorWithRGB_68_68_68());
    field->setPalette(palette);
    platform::View::setFrameOf(field, frame);
    return field;
}

}  // namespace

// Builds the whole view tree once. Order matters: of two overlapping siblings the one made later
// lies on top, and the `frameChanged` connection comes last because `layoutForContentHeight` uses
// the header, labels and table without checking them for null.
void DashBoardViewController::loadNib()
{
    m_contentView = new VeloquinViewBase(QRectF(0, 0, kWidth, kHeight), nullptr);
    m_contentView->setObjectName(QStringLiteral("DashBoardViewController"));

    auto* header = new VeloquinHeaderView(m_contentView);
    // The frame starts 80 below the top edge but is only 76 high, which leaves the top 4 points
    // uncovered. Frames inside the header are therefore y-up within 76 points.
    platform::View::setFrameOf(header, QRectF(0, kHeight - kHeaderHeight, kWidth, kHeaderViewHeight));
    dashboardHeaderView = header;
    wifiImage = new SignalWifiTooltipView(header);
    platform::View::setFrameOf(wifiImage, QRectF(14, 50, 20, 20));
    titleText = label(header, 13, true, QRectF(40, 51, 180, 18));
    // Wide enough for its title on the pill.
    moreButton = dashButton(header, QRectF(232, 50, 44, 20));
    minimizeButton = dashButton(header, QRectF(284, 48, 24, 24));
    closeButton = dashButton(header, QRectF(310, 48, 24, 24));
    deviceNameLabel = label(header, 16, true, QRectF(20, 14, 220, 24));
    phoneMirroringButton = dashButton(header, QRectF(262, 2, 66, 48));
    // Lies exactly over the mirroring button and lets the mouse through, so the button under the
    // animation still gets its clicks.
    loadingPSSScreenAnimate = new NASSequenceImageView(header);
    platform::View::setFrameOf(loadingPSSScreenAnimate, QRectF(262, 2, 66, 48));
    loadingPSSScreenAnimate->setAttribute(Qt::WA_TransparentForMouseEvents);

    // These starting frames use the same offsets as `layoutForContentHeight` (24, 22 and 32 off
    // the area's height). Change both places together, or the views jump at the first resize.
    auto* notifications = new platform::View(QRectF(0, kBottomStrip, kWidth, kNotificationsHeight), m_contentView);
    notificationsView = notifications;
    NotificationText = label(notifications, 12, true, QRectF(16, kNotificationsHeight - 24, 200, 18));
    clearButton = new ZRButton(notifications, std::make_unique<ZRClearButtonCell>());
    platform::View::setFrameOf(clearButton, QRectF(kWidth - 60, kNotificationsHeight - 22, 40, 15));
    notificationsTableView = new NotificationTableView(notifications);
    platform::View::setFrameOf(notificationsTableView, QRectF(8, 4, kWidth - 16, kNotificationsHeight - 32));
    noNotiLabel = label(notifications, 12, false, QRectF(20, kNotificationsHeight / 2 - 10, kWidth - 40, 20));
    noNotiLabel->setAlignment(Qt::AlignCenter);
    // The style sheet wins over the palette colour `label` has set, so this text keeps its own
    // lighter grey.
    noNotiLabel->setStyleSheet(QStringLiteral("color: #717171;"));

    // Placed by addDashboardView; the favourite bar gives it its height when
    // it fills it, so an empty bar adds nothing to the window.
    favoriteAppContainer = new platform::View(QRectF(17, 0, kWidth - 34, 0), m_contentView);
    favoriteAppContainer->hide();
    cancelReorderFavoriteAppButton = dashButton(favoriteAppContainer, QRectF(150, 10, 70, 24));
    doneReorderFavoriteAppButton = dashButton(favoriteAppContainer, QRectF(226, 10, 70, 24));
    colorChangeView = new QWidget(favoriteAppContainer);
    favoriteMenu = new QMenu(favoriteAppContainer);
    reorderItemMenu = favoriteMenu->addAction(QString());
    deleteItemMenu = favoriteMenu->addAction(QString());

    // The 100 given here is the strip's height from then on: `setupPlayMusicView` and
    // `layoutForContentHeight` read it back from the frame instead of using a constant.
    playMusicView = new VeloquinSubViewBase(QRectF(0, 0, kWidth, 100), nullptr);
    playMusicView->setParent(m_contentView);
    // Hidden explicitly, since a child that is not would appear together with the content view.
    playMusicView->hide();

    // Covers the dashboard for drops only: clicks reach the views under it,
    // and the content view hands it the drags those views do not take.
    dragDropDashBoardView = new DragDropDashBoardView(QRectF(0, 0, kWidth, kHeight));
    dragDropDashBoardView->setCoversDashboard(true);
    dragDropDashBoardView->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Stays without a parent until `addDragDropViewToDashboard`. Having the content view as parent
    // is what counts as being in the dashboard, both for the layout and for the removal.
    dragdropNewView = new DragDropDashBoardView(QRectF(0, 0, kWidth, DragDropDashBoardView::kExpandedHeight));
    dragdropNewView->hide();

    // A hidden parent for the four expanded views while none is on display. They are made once and
    // reused, so each must return here before the window that showed it is destroyed.
    m_expandedViewShelf = new QWidget;
    m_expandedViewShelf->hide();
    singleExpandNotification = new SingleExpandableNotification(m_expandedViewShelf);
    multiExpandNotification = new MultiExpandableNotification(m_expandedViewShelf);
    imageExpandNotify = new ImageExpandableNotification(m_expandedViewShelf);
    replyMessageExpandView = new VQReplyMessageView(m_expandedViewShelf);
    for (VQExpandableNotificationDBView* view : std::initializer_list<VQExpandableNotificationDBView*>{
             singleExpandNotification, multiExpandNotification, imageExpandNotify, replyMessageExpandView})
        view->setDelegate(this);

    // Each resize of the content view lays everything out again, also one made inside
    // `withNotificationsFixed`, where the notification area keeps its height.
    connect(m_contentView, &platform::View::frameChanged, this, [this] { layoutForContentHeight(); });
}

// Shares out the content height: header on top, favourite bar under it, strips above the
// notifications, and the rest to the notification area. With a height of 600, a favourite bar of
// 90 and the music strip of 100 open, the notifications get 600 - 80 - 90 - 20 - 100 = 310, and
// the music strip lies from 330 to 430.
void DashBoardViewController::layoutForContentHeight()
{
    if (!m_contentView)
        return;
    const double height = m_contentView->bounds().height();
    platform::View::setFrameOf(dashboardHeaderView, QRectF(0, height - kHeaderHeight, kWidth, kHeaderViewHeight));
    // The bar gets the header's lower edge as its upper limit and returns the height it takes up.
    const double favouritesHeight = placeFavoriteBar(height - kHeaderHeight);
    // Strips stack upward from the notification area: the music strip, then the drop zone.
    const bool musicShown = isOpenMusicPlayer && playMusicView && playMusicView->parent() == m_contentView;
    // The parent alone decides here, while the music strip also needs its flag: that strip stays a
    // child of the content view when it is closed.
    const bool dropShown = dragdropNewView && dragdropNewView->parent() == m_contentView;
    const double musicHeight = musicShown ? platform::View::frameOf(playMusicView).height() : 0;
    const double dropHeight = dropShown ? platform::View::frameOf(dragdropNewView).height() : 0;
    // While `withNotificationsFixed` runs its change, the last height stays and only positions are
    // updated. The floor of 0 covers a window too low for its strips.
    if (m_notificationsHeightSizable)
        m_notificationsHeight =
            std::max(0.0, height - kHeaderHeight - favouritesHeight - kBottomStrip - musicHeight - dropHeight);
    platform::View::setFrameOf(notificationsView, QRectF(0, kBottomStrip, kWidth, m_notificationsHeight));
    const double stripsBase = kBottomStrip + m_notificationsHeight;
    if (musicShown)
        platform::View::setFrameOf(playMusicView, QRectF(0, stripsBase, kWidth, musicHeight));
    if (dropShown)
        platform::View::setFrameOf(dragdropNewView, QRectF(kDropStripInset, stripsBase + musicHeight,
                                                           kWidth - 2 * kDropStripInset, dropHeight));
    if (dragDropDashBoardView)
        dragDropDashBoardView->setGeometry(m_contentView->rect());
    platform::View::setFrameOf(NotificationText, QRectF(16, m_notificationsHeight - 24, 200, 18));
    QRectF clear = platform::View::frameOf(clearButton);
    // In y-up coordinates the rectangle's "top" is its lower edge, so with an area of 300 the
    // button spans 278 to 293. Its x position and size stay as they are.
    clear.moveTop(m_notificationsHeight - 22);
    platform::View::setFrameOf(clearButton, clear);
    platform::View::setFrameOf(notificationsTableView, QRectF(8, 4, kWidth - 16, std::max(0.0, m_notificationsHeight - 32)));
    platform::View::setFrameOf(noNotiLabel, QRectF(20, m_notificationsHeight / 2 - 10, kWidth - 40, 20));
}
