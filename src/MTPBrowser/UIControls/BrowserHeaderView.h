// The browser list's header: 23 points high, each section drawn by its
// BrowserHeaderCell; the primary sort column is announced to its cell before
// every draw.
#pragma once

#include "MTPBrowser/UIControls/BrowserHeaderCell.h"

#include <QHeaderView>
#include <QVector>

class BrowserHeaderView : public QHeaderView {
    Q_OBJECT
public:
    static constexpr int kHeight = 23;

    explicit BrowserHeaderView(QWidget* parent = nullptr);

    // One cell per column, in column order.
    void setCells(const QVector<BrowserHeaderCell*>& cells);
    BrowserHeaderCell* cell(int logicalIndex) const;
    // The primary sort column, -1 for none.
    void setSortColumn(int logicalIndex, bool ascending);
    int sortColumn() const { return m_sortColumn; }

    QSize sizeHint() const override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    QVector<BrowserHeaderCell*> m_cells;
    int m_sortColumn = -1;
    bool m_ascending = false;
};
