// The browser list's data cell: an optional 22-point icon at the left and the
// text 3 points into the area beside it, white on a selected row.
#pragma once

#include <QStyledItemDelegate>

class LMBrowserTableView;

class LMBrowserFileFieldCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit LMBrowserFileFieldCell(LMBrowserTableView* table);

    // Where the icon and the text go in a cell frame (Qt coordinates).
    static QRectF iconRect(const QRectF& frame) { return QRectF(frame.x() + 1, frame.y(), 22, 22); }
    static QRectF textRect(const QRectF& frame, bool withImage);
    // The whole cell look: icon (a named image, may be empty) and text.
    static void drawCell(QPainter& painter, const QRectF& frame, const QString& imageName, const QString& text,
                         bool highlighted);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    LMBrowserTableView* m_table;
};
