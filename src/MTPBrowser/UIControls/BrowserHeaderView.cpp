// Section drawing of the browser list's header.
#include "MTPBrowser/UIControls/BrowserHeaderView.h"

#include <QPainter>

// Draws the header sections through one cell object per column. The sort column is kept here, and
// a change only schedules a repaint, in which paintSection passes it on to the matching cell. The
// view keeps plain pointers to the cells and never deletes them, so they must stay alive while
// they are set.
BrowserHeaderView::BrowserHeaderView(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setHighlightSections(false);
    setSortIndicatorShown(false);
    setFixedHeight(kHeight);
}

void BrowserHeaderView::setCells(const QVector<BrowserHeaderCell*>& cells)
{
    m_cells = cells;
    viewport()->update();
}

BrowserHeaderCell* BrowserHeaderView::cell(int logicalIndex) const
{
    return logicalIndex >= 0 && logicalIndex < m_cells.size() ? m_cells[logicalIndex] : nullptr;
}

void BrowserHeaderView::setSortColumn(int logicalIndex, bool ascending)
{
    m_sortColumn = logicalIndex;
    m_ascending = ascending;
    viewport()->update();
}

QSize BrowserHeaderView::sizeHint() const { return QSize(QHeaderView::sizeHint().width(), kHeight); }

void BrowserHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    BrowserHeaderCell* headerCell = cell(logicalIndex);
    // Columns without a cell fall back to Qt's own drawing.
    if (!headerCell) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }
    // Repeated on every paint, because the cell drops the priority after each draw.
    if (logicalIndex == m_sortColumn)
        headerCell->drawSortIndicator(m_ascending, 0);
    headerCell->drawWithFrame(*painter, QRectF(rect));
}
