// The bar's grid, rows, running, menu and reorder mode.
#include "ui/favorites/FavoriteAppBar.h"

#include "platform/NotificationCenter.h"
#include "platform/View.h"
#include "ui/favorites/PrimaryFavouriteAppView.h"
#include "ui/toolkit/ZRButton.h"

#include <QAction>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHelpEvent>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QToolTip>

namespace {

// Ties the favourites grid, its container and the list model together for the dashboard. A change
// in the model arrives at listChanged, which informs the host and then refits the bar to one or
// two rows. A left press goes from the grid to clickItem, which stores the index and posts a
// notification; setSelectedFavouriteApp takes that index back and hands the entry to the host.
// Reorder mode, held in m_allowEdit, swallows such clicks and greys out the menu; entering it
// saves the list, which Cancel puts back and Done drops after storing the new order.
const QString kRunFavourite = QStringLiteral("RunFavouriteAppIsSelected");
// 45 * 7 = 315, so the view below becomes 316 wide.
constexpr double kGridWidth = FavoriteAppBar::kItemSide * FavoriteAppBar::kColumns;
// The grid wraps an item that would reach its last pixel column: one pixel
// more keeps the seventh item in its row.
constexpr double kViewWidth = kGridWidth + 1;

}  // namespace

// The grid: runs a left click through the bar, opens the menu on a right
// click, shows each entry's tool tip, and takes drags only from itself.
class FavoriteBarListView : public QListView {
public:
    FavoriteBarListView(FavoriteAppBar* bar, QWidget* parent)
        : QListView(parent)
        , m_bar(bar)
    {
        // The view mode comes first because QListView sets defaults for flow, wrapping and
        // movement from it; the calls after it then have the last word.
        setViewMode(QListView::IconMode);
        setFlow(QListView::LeftToRight);
        setWrapping(true);
        setMovement(QListView::Static);
        setResizeMode(QListView::Adjust);
        setGridSize(QSize(int(FavoriteAppBar::kItemSide), int(FavoriteAppBar::kItemSide)));
        setUniformItemSizes(true);
        setSpacing(0);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setFrameShape(QFrame::NoFrame);
        setFocusPolicy(Qt::NoFocus);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setMouseTracking(true);
        viewport()->setAttribute(Qt::WA_Hover);
        setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
        // Static movement switches dragging off in QListView, so drag and drop has to be turned on
        // after setMovement; moved above it, these calls would be undone.
        setDragEnabled(true);
        setAcceptDrops(true);
        setDropIndicatorShown(true);
        setDragDropMode(QAbstractItemView::DragDrop);
        setDefaultDropAction(Qt::MoveAction);
        m_delegate = new PrimaryFavouriteAppDelegate(this);
        setItemDelegate(m_delegate);
    }

protected:
    // The item runs on the press, not on the release. A press that starts a drag in reorder mode
    // takes the same path and is dropped later, in setSelectedFavouriteApp. Once outliveDrag has
    // cleared m_bar, presses do nothing.
    void mousePressEvent(QMouseEvent* event) override
    {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (!m_bar)
            return;
        // Returning before QListView sees the right button leaves the selection as it was and
        // keeps a right press from starting a drag.
        if (event->button() == Qt::RightButton) {
            if (index.isValid())
                m_bar->showFavoriteMenu(index.row());
            return;
        }
        // QListView goes first so that it selects the item under the press; the click comes last
        // because its handler clears that selection again.
        QListView::mousePressEvent(event);
        if (event->button() == Qt::LeftButton && index.isValid()) {
            m_delegate->setPressedRow(index.row());
            viewport()->update();
            m_bar->clickItem(index.row());
        }
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Row -1 means no row is pressed. It is set on any release, so an item does not stay drawn
        // as pressed when the pointer has moved off it.
        m_delegate->setPressedRow(-1);
        viewport()->update();
        QListView::mouseReleaseEvent(event);
    }

    bool viewportEvent(QEvent* event) override
    {
        if (event->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(event);
            const QModelIndex index = indexAt(help->pos());
            if (index.isValid()) {
                const QString label = index.data(Qt::DisplayRole).toString();
                // Passing the item's rectangle makes Qt hide the tip once the pointer leaves that
                // item, so a neighbour does not keep showing the wrong text.
                QToolTip::showText(help->globalPos(),
                                   PrimaryFavouriteAppView::toolTip(PrimaryFavouriteAppView::typeForLabel(label), label),
                                   viewport(), visualRect(index));
            } else {
                QToolTip::hideText();
            }
            // The event counts as handled even between items, so QListView does not go on to its
            // own tool tip handling.
            return true;
        }
        return QListView::viewportEvent(event);
    }

    // Only this grid's own items are dropped here.
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        // The source is compared by pointer: a drag from another widget is refused, even from a
        // second grid of this class, and one from another application has a null source and is
        // refused too.
        if (event->source() != this) {
            event->ignore();
            return;
        }
        QListView::dragEnterEvent(event);
    }

    void dragMoveEvent(QDragMoveEvent* event) override
    {
        // Accepting the enter event does not settle the later ones, so the move and drop handlers
        // repeat the source check.
        if (event->source() != this) {
            event->ignore();
            return;
        }
        QListView::dragMoveEvent(event);
    }

    void dropEvent(QDropEvent* event) override
    {
        if (event->source() != this) {
            event->ignore();
            return;
        }
        QListView::dropEvent(event);
    }

    // The model moves the entry on the drop; nothing is removed afterwards.
    void startDrag(Qt::DropActions) override
    {
        // Replaces the QAbstractItemView version, which removes the selected rows after a move;
        // here that would take out an entry the model has already moved.
        const QModelIndexList indexes = selectedIndexes();
        QMimeData* data = model()->mimeData(indexes);
        if (!data)
            return;
        auto* drag = new QDrag(this);
        // The drag object takes ownership of the mime data.
        drag->setMimeData(data);
        drag->setPixmap(viewport()->grab(visualRect(indexes.last())));
        // exec runs an event loop of its own, so the bar can be destroyed before it returns; the
        // flag tells outliveDrag that this function is still on the stack.
        m_dragging = true;
        drag->exec(Qt::MoveAction);
        m_dragging = false;
        // A null m_bar here means outliveDrag ran during the loop and took the grid from its
        // parent, so nobody else will delete it.
        if (!m_bar)
            deleteLater();
    }

public:
    // The bar goes (the phone left, the dashboard closes) while this grid's
    // drag runs its loop on the grid's own stack: the drag ends, and the grid
    // leaves its window now but is deleted only once the drag has returned.
    // With no drag running the grid goes with its window.
    void outliveDrag()
    {
        if (!m_dragging)
            return;
        // Clearing m_bar does two jobs: mousePressEvent ignores further presses, and startDrag
        // sees that it must delete the grid. Removing the parent keeps the container's destruction
        // from deleting the grid under the running drag.
        m_bar = nullptr;
        hide();
        setParent(nullptr);
        QDrag::cancel();
    }

private:
    FavoriteAppBar* m_bar;
    bool m_dragging = false;
    PrimaryFavouriteAppDelegate* m_delegate = nullptr;
};

// Builds the grid inside the container and sizes both for one row; the second row appears only
// once the model reports enough entries. Buttons, veil, menu and actions may each be null, and
// their connections are then left out.
FavoriteAppBar::FavoriteAppBar(QWidget* container, ZRButton* cancelButton, ZRButton* doneButton, QWidget* veil,
                               QMenu* menu, QAction* reorderItem, QAction* deleteItem, FavoriteBarHost host,
                               QObject* parent)
    : QObject(parent)
    , m_host(std::move(host))
    , m_container(container)
    , m_cancelButton(cancelButton)
    , m_doneButton(doneButton)
    , m_veil(veil)
    , m_menu(menu)
    , m_reorderItem(reorderItem)
    , m_deleteItem(deleteItem)
{
    m_model = new FavoriteIconModel(this);
    m_view = new FavoriteBarListView(this, container);
    m_view->setModel(m_model);
    // The container keeps its position and takes only a new size: 316 wide and 5 + 45 + 5 = 55
    // high, with the grid 5 points in from the edge.
    QRectF frame = platform::View::frameOf(container);
    frame.setWidth(kViewWidth);
    frame.setHeight(containerHeight());
    platform::View::setFrameOf(container, frame);
    platform::View::setFrameOf(m_view, QRectF(0, kMargin, kViewWidth, kItemSide));
    if (m_veil) {
        m_veil->setGeometry(container->rect());
        // The veil and the grid share a parent, so lowering the veil puts its tint behind the
        // icons instead of over them.
        m_veil->lower();
        m_veil->setAutoFillBackground(false);
    }
    connect(m_model, &FavoriteIconModel::iconsChanged, this, [this] { listChanged(); });
    if (m_cancelButton)
        connect(m_cancelButton, &ZRButton::clicked, this, [this] { cancelReorderFavoriteApps(); });
    if (m_doneButton)
        connect(m_doneButton, &ZRButton::clicked, this, [this] { doneReorderFavoriteApps(); });
    if (m_reorderItem)
        connect(m_reorderItem, &QAction::triggered, this, [this] { reorderFavoriteApp(); });
    if (m_deleteItem)
        connect(m_deleteItem, &QAction::triggered, this, [this] { deleteFavoriteApp(); });
    if (m_menu)
        connect(m_menu, &QMenu::aboutToHide, this, [this] { m_view->viewport()->update(); });
}

FavoriteAppBar::~FavoriteAppBar()
{
    // The grid is the container's child: alive while the container is.
    if (m_container)
        m_view->outliveDrag();
}

QListView* FavoriteAppBar::iconCollectionView() const { return m_view; }

// One row gives 45 + 10 = 55 points, two rows give 90 + 10 = 100.
double FavoriteAppBar::containerHeight() const { return (m_isExpanded ? 2 : 1) * kItemSide + 2 * kMargin; }

bool FavoriteAppBar::isItemHidden(int index) const { return m_view->isRowHidden(index); }

void FavoriteAppBar::setIcons(const QVariantList& icons) { m_model->setIcons(icons); }

// Runs on each iconsChanged from the model, so whatever makes the model emit it also refreshes the
// host's on-dashboard marks and the layout.
void FavoriteAppBar::listChanged()
{
    if (m_host.setIsOnDashboard)
        m_host.setIsOnDashboard(m_model->icons());
    updateViewDashBoard();
}

// Sets the flag on each row, not just the hidden one, so a flag left from a longer list is
// cleared. With 15 entries row 14 is hidden; with 14 entries none is.
void FavoriteAppBar::applyHiddenItem()
{
    const int n = m_model->rowCount();
    for (int row = 0; row < n; ++row)
        m_view->setRowHidden(row, row == kRowLimit && n > kRowLimit);
}

// Fits the bar to the entry count, the closing "Add" entry included. Going from 7 to 8 entries
// takes the container from 55 to 100 points, and dropping back to 7 reverses it. When the row
// count already fits, only the grid frame, the veil and the hidden row are set again, so repeated
// calls do no harm.
void FavoriteAppBar::updateViewDashBoard()
{
    const int n = m_model->rowCount();
    // At the screen's limit the window first gives up the room the second row takes.
    if (m_host.canResize && !m_host.canResize(kItemSide) && n >= 8 && !m_isExpanded && m_host.resizeWindowAtTop)
        m_host.resizeWindowAtTop(-kItemSide);
    // The two need opposite values of m_isExpanded, so at most one holds. That is why expand alone
    // decides the sign of the change and the new state: on a collapse it is false.
    const bool collapse = m_isExpanded && n <= 7;
    const bool expand = !m_isExpanded && n >= 8;
    if (collapse || expand) {
        const double change = expand ? kItemSide : -kItemSide;
        if (m_host.setHeaderImage)
            m_host.setHeaderImage(expand ? QStringLiteral("dash_frame_l") : QStringLiteral("dash_frame"));
        QRectF frame = platform::View::frameOf(m_container);
        frame.setHeight(frame.height() + change);
        // Through the host the window follows the container's height change; without that callback
        // only the container itself is resized.
        if (m_host.updateSubView)
            m_host.updateSubView(m_container, frame, -1);
        else
            platform::View::setFrameOf(m_container, frame);
        if (m_host.moveHeader)
            m_host.moveHeader(change);
        // Set between the callbacks on purpose to note: setHeaderImage, updateSubView and
        // moveHeader still find the old isExpanded() and containerHeight(), while refitDropView
        // finds the new ones.
        m_isExpanded = expand;
        if (m_host.refitDropView)
            m_host.refitDropView();
    }
    platform::View::setFrameOf(m_view, QRectF(0, kMargin, kViewWidth, (m_isExpanded ? 2 : 1) * kItemSide));
    if (m_veil)
        m_veil->setGeometry(m_container->rect());
    applyHiddenItem();
}

// ---- running ---------------------------------------------------------------------------------

void FavoriteAppBar::clickItem(int index)
{
    if (index < 0 || index >= m_model->rowCount())
        return;
    // Stored before the post, because the notification carries no index and its handler reads this
    // field.
    m_selectedIndex = index;
    platform::NotificationCenter::defaultCenter().post(kRunFavourite);
}

// Consumes the index left by clickItem. It is reset to -1 before the checks, so a second
// notification without a new click runs nothing, and a click made in reorder mode is used up
// rather than run later.
void FavoriteAppBar::setSelectedFavouriteApp()
{
    if (!m_host.mainState || m_host.mainState() != 1) {
        if (m_host.initRotate)
            m_host.initRotate();
    }
    const int index = m_selectedIndex;
    m_selectedIndex = -1;
    m_view->clearSelection();
    if (index < 0 || index >= m_model->rowCount() || m_allowEdit)
        return;
    const QVariantMap entry = m_model->icons().at(index).toMap();
    // The tag goes out ahead of the entry, so the host knows the kind of item when the entry
    // arrives. An entry without a tag counts as 0.
    if (m_host.setSelectedApp)
        m_host.setSelectedApp(entry.value(QStringLiteral("tag"), 0).toInt());
    // While apps cannot run, the index is also kept for setCanRunApp. There is one slot, so a
    // later click replaces an earlier one; the entry still goes to the host below.
    if (!m_canRunApp)
        m_indexOfDelayApp = index;
    if (m_host.handleSelectedFavouriteApp)
        m_host.handleSelectedFavouriteApp(entry);
}

// Turning this on replays the click remembered by setSelectedFavouriteApp, looking the entry up
// again by index in the current list. With 5 entries, indexes 0 to 3 can be replayed.
void FavoriteAppBar::setCanRunApp(bool canRun)
{
    m_canRunApp = canRun;
    if (!canRun)
        return;
    const int index = m_indexOfDelayApp;
    if (index >= 0 && index < m_model->rowCount() - 1) {
        // Cleared before the host is called, so a nested setCanRunApp(true) cannot replay the same
        // click.
        m_indexOfDelayApp = -1;
        if (m_host.handleSelectedFavouriteApp)
            m_host.handleSelectedFavouriteApp(m_model->icons().at(index).toMap());
    }
}

// ---- menu ------------------------------------------------------------------------------------

bool FavoriteAppBar::showFavoriteMenu(int index, bool popUp)
{
    // Kept even when no menu follows, which is why deleteFavoriteApp checks the range again before
    // it removes anything.
    m_indexFavoriteWillRemove = index;
    const int last = m_model->rowCount() - 1;
    if (index < FavoriteIconModel::kFirstMovable || index >= last || !m_menu)
        return false;
    const bool pickerVisible = m_host.isPickerVisible && m_host.isPickerVisible();
    // Both actions stay visible but disabled during reorder mode, before loading is done and while
    // the picker is open, since each of these could clash with a change to the list.
    const bool enabled = !m_allowEdit && m_isLoaded && !pickerVisible;
    if (m_reorderItem)
        m_reorderItem->setEnabled(enabled);
    if (m_deleteItem)
        m_deleteItem->setEnabled(enabled);
    if (popUp) {
        const QRect item = m_view->visualRect(m_model->index(index));
        m_menu->popup(m_view->viewport()->mapToGlobal(item.center()));
    }
    return true;
}

void FavoriteAppBar::reorderFavoriteApp() { setCanEditItem(); }

void FavoriteAppBar::deleteFavoriteApp()
{
    const int index = m_indexFavoriteWillRemove;
    // With 15 entries row 14 is hidden; it is shown before the removal because the 14 that remain
    // all have a place.
    if (m_model->rowCount() > kRowLimit)
        m_view->setRowHidden(kRowLimit, false);
    // An index the list has since left behind deletes nothing; fixed entries never go.
    if (index >= FavoriteIconModel::kFirstMovable && index < m_model->rowCount() - 1)
        m_model->removeIconAt(index);
    // Comes after the removal so that the stored list no longer holds the deleted entry.
    if (m_host.storeUserCustomize)
        m_host.storeUserCustomize();
    m_view->clearSelection();
}

// ---- reorder mode -----------------------------------------------------------------------------

void FavoriteAppBar::setCanEditItem() { setEditMode(!m_allowEdit); }

// Switches everything that depends on reorder mode: the model, the veil, the host's header
// buttons, and Cancel and Done. Storing or restoring the order is left to doneReorderFavoriteApps
// and cancelReorderFavoriteApps.
void FavoriteAppBar::setEditMode(bool editing)
{
    m_allowEdit = editing;
    m_model->setAllowEdit(editing);
    if (m_veil) {
        // The veil paints its palette colour only while auto-fill is on, so the two change
        // together; alpha 128 of 255 makes it about half opaque.
        m_veil->setAutoFillBackground(editing);
        QPalette palette = m_veil->palette();
        palette.setColor(QPalette::Window, editing ? QColor(250, 250, 250, 128) : QColor(Qt::transparent));
        m_veil->setPalette(palette);
        m_veil->update();
    }
    if (m_host.setReorderChrome)
        m_host.setReorderChrome(editing);
    for (ZRButton* button : {m_cancelButton.data(), m_doneButton.data()}) {
        if (!button)
            continue;
        button->setVisible(editing);
        if (!editing) {
            // Both buttons are hidden by the very click that ends the mode, so their cells go back
            // to state 0 for the next time they appear.
            button->cell()->setButtonState(0);
            button->update();
        }
    }
    if (editing) {
        // The list as it stands on entry, before any drag, is what Cancel returns to.
        m_restoreFavoriteApps = m_model->icons();
        if (m_host.setWifiShown)
            m_host.setWifiShown(false);
    }
}

void FavoriteAppBar::cancelReorderFavoriteApps()
{
    // Moving from an optional leaves it engaged with a moved-from list, so the reset below is what
    // really empties it.
    const std::optional<QVariantList> restore = std::move(m_restoreFavoriteApps);
    m_restoreFavoriteApps.reset();
    // Edit mode ends before the old list goes back, so the model takes it in its normal state.
    // Without a saved list the current order simply stays.
    setEditMode(false);
    if (restore)
        m_model->setIcons(*restore);
    if (m_host.setWifiShown)
        m_host.setWifiShown(true);
}

// The drags have already changed the model, so keeping the new order only takes storing it; the
// saved list is then dropped so that a later Cancel cannot bring it back.
void FavoriteAppBar::doneReorderFavoriteApps()
{
    setEditMode(false);
    if (m_host.storeUserCustomize)
        m_host.storeUserCustomize();
    if (m_host.setWifiShown)
        m_host.setWifiShown(true);
    m_restoreFavoriteApps.reset();
}
