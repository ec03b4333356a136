// Set-up, row looks, hover, context menu and drag rules of the browser's list.
#include "MTPBrowser/UIControls/LMBrowserTableView.h"

#include "MTPBrowser/UIControls/BrowserHeaderView.h"
#include "MTPBrowser/UIControls/LMCornerView.h"
#include "MTPBrowser/UIControls/RQLumoFont.h"
#include "platform/ImageStore.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QFontMetricsF>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>

// Sets up a row-based list that leaves the drawing of hover and selection to its cell delegate and
// the meaning of drags and drops to a handler. Mouse events store the row under the pointer and
// repaint; the delegate then calls drawRowHighlight for each cell. A right click first adjusts the
// selection and the menu items, then opens the menu. Row 0 is special throughout: it can't be
// dragged, and a right click on it counts as empty space.
LMBrowserTableView::LMBrowserTableView(QWidget* parent)
    : QTableView(parent)
{
    m_header = new BrowserHeaderView(this);
    setHorizontalHeader(m_header);
    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(22);
    // 22 is also the icon height in LMBrowserFileFieldCell.
    verticalHeader()->setDefaultSectionSize(22);
    setAlternatingRowColors(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setShowGrid(true);
    setGridStyle(Qt::SolidLine);
    setCornerWidget(new LMCornerView(this));
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // Without tracking, move events arrive only while a button is down and hover would not follow
    // the pointer.
    setMouseTracking(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // Drops go to the list as a whole: the handler gets the data but no row.
    setDropIndicatorShown(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // The size column takes the rest of the width at every size of the window.
    horizontalHeader()->setStretchLastSection(true);
}

// Selection wins over hover, so a selected row does not change under the pointer.
std::optional<LMBrowserTableView::RowLook> LMBrowserTableView::rowLook(bool selected, bool hovered)
{
    if (selected)
        return RowLook{QColor(127, 172, 207), QColor(121, 163, 196)};
    if (hovered)
        return RowLook{QColor(185, 210, 229), QColor(176, 199, 217)};
    return std::nullopt;
}

// Runs before the cell's content is painted. The stored hover row is -1 when there is none, which
// matches no real row.
void LMBrowserTableView::drawRowHighlight(QPainter& painter, const QRect& cellRect, int row, bool selected) const
{
    const auto look = rowLook(selected, row == m_mouseOverIndex);
    if (!look)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Cells are one row high, so filling each cell fills the row.
    painter.fillRect(cellRect, look->fill);
    // QRect's bottom() is the last pixel line inside: 21 for a cell at y 0 that is 22 high.
    painter.fillRect(QRect(cellRect.x(), cellRect.bottom(), cellRect.width(), 1), look->line);
    painter.restore();
}

void LMBrowserTableView::setMouseOverIndex(qint64 row)
{
    // Skips the repaint while the pointer moves within one row. Otherwise the whole viewport is
    // redrawn, since both the old and the new row change.
    if (row == m_mouseOverIndex)
        return;
    m_mouseOverIndex = row;
    viewport()->update();
}

void LMBrowserTableView::mouseMoveEvent(QMouseEvent* event)
{
    // Below the last row rowAt returns -1, which clears the hover.
    setMouseOverIndex(rowAt(int(event->position().y())));
    QTableView::mouseMoveEvent(event);
}

void LMBrowserTableView::leaveEvent(QEvent* event)
{
    setMouseOverIndex(-1);
    QTableView::leaveEvent(event);
}

void LMBrowserTableView::enterEvent(QEnterEvent* event)
{
    setMouseOverIndex(-1);
    QTableView::enterEvent(event);
}

void LMBrowserTableView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Read before the base call, whose doubleClicked signal may run slots that change the rows.
    // The value is -1 for a click below the last row, so receivers must expect that.
    const int row = rowAt(int(event->position().y()));
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit rowDoubleClicked(row);
}

// Works by position: action 0 follows newFolder, actions 1 and 2 follow others, and later ones
// stay untouched. A separator counts as an action too, so the menu's order must be kept.
void LMBrowserTableView::enableItems(bool newFolder, bool others)
{
    if (!m_defaultMenu)
        return;
    const QList<QAction*> items = m_defaultMenu->actions();
    for (int i = 0; i < items.size() && i < 3; ++i)
        items[i]->setEnabled(i == 0 ? newFolder : others);
}

void LMBrowserTableView::updateSelectionForPoint(const QPoint& viewportPoint)
{
    // During a transfer all three items are off and the selection stays as it is.
    if (m_isFileTransfer) {
        enableItems(false, false);
        return;
    }
    const int row = rowAt(viewportPoint.y());
    bool hit = false;
    // Row 0 and the space below the rows leave hit false, so only the new folder item is enabled.
    if (row > 0 && model()) {
        const QRect first = visualRect(model()->index(row, 0));
        const QRect last = visualRect(model()->index(row, model()->columnCount() - 1));
        const QRect rowRect = first.united(last);
        // The comparisons are strict: for a row at top 22 and 22 high, y 23 to 43 count as a hit.
        hit = viewportPoint.x() > rowRect.left() && viewportPoint.x() < rowRect.left() + rowRect.width()
            && viewportPoint.y() > rowRect.top() && viewportPoint.y() < rowRect.top() + rowRect.height();
    }
    // A click inside the selection keeps it, so with rows 2 and 3 selected a right click on 3
    // still acts on both.
    if (hit && !selectedRowNumbers().contains(row))
        selectRow(row);
    enableItems(true, hit);
}

QList<int> LMBrowserTableView::selectedRowNumbers() const
{
    QList<int> rows;
    if (!selectionModel())
        return rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.append(index.row());
    // The selection model promises no order, so the rows are sorted ascending for the callers.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void LMBrowserTableView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = contextMenuPolicy() == Qt::NoContextMenu ? nullptr : m_defaultMenu.data();
    if (!menu)
        return;
    // Must come before exec, which blocks until the menu closes.
    updateSelectionForPoint(viewport()->mapFrom(this, event->pos()));
    menu->exec(event->globalPos());
}

QImage LMBrowserTableView::dragImageForClickedImage(const QString& imageName, unsigned count)
{
    const qreal ratio = 1;
    QImage image(74, 84, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // A new QImage holds undefined pixels until it is filled.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.save();
    platform::ImageStore& images = platform::ImageStore::sharedInstance();
    // Heights below are y-up on the 84-point canvas.
    images.paint(painter, imageName, QRectF(0, 84 - 64, 64, 64));
    // Measured from the top, the icon covers y 20 to 84, the badge 10 to 35 and the number 13 to
    // 28. The badge is painted later and so lies over the icon.
    images.paint(painter, QStringLiteral("drag_number_box_nor"), QRectF(39, 84 - 49 - 25, 35, 25));
    const QFont font = RQLumoFont::fontWithPixelSize(12, false);
    const QRectF textRect(39, 84 - 56 - 15, 35, 15);
    painter.setFont(font);
    painter.setPen(QColor(255, 255, 255));
    const QString text = QFontMetricsF(font).elidedText(QString::number(count), Qt::ElideRight, textRect.width());
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, text);
    painter.restore();
    return image;
}

// Replaces Qt's own drag, as the base method is not called. One forbidden row stops the whole
// drag: with rows 0 and 3 selected nothing starts.
void LMBrowserTableView::startDrag(Qt::DropActions)
{
    const QList<int> rows = selectedRowNumbers();
    if (rows.isEmpty() || !canDragRowsWithIndexes(rows) || !m_handler)
        return;
    m_handler->tableBeginDragOfRows(rows, dragImageForClickedImage(QStringLiteral("drag_icon_music"),
                                                                   unsigned(rows.size())));
}

void LMBrowserTableView::dragEnterEvent(QDragEnterEvent* event)
{
    if (m_handler && m_handler->tableValidateDrop(event->mimeData(), event->source() == this)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// Asks the handler again on every move, so the answer can change while the drag is over the list.
void LMBrowserTableView::dragMoveEvent(QDragMoveEvent* event)
{
    if (m_handler && m_handler->tableValidateDrop(event->mimeData(), event->source() == this)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void LMBrowserTableView::dropEvent(QDropEvent* event)
{
    // The source is tested first, so a drag from this list never reaches tableAcceptDrop, which
    // starts the copy.
    if (m_handler && event->source() != this && m_handler->tableAcceptDrop(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}
