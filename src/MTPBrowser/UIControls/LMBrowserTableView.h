// The browser's list: its own selected and hovered row look, the context menu
// whose items (0 new folder, 1 rename, 2 delete) it enables by where the
// right click lands, drags that never include row 0 with a count badge, and
// drops handed to its drop handler.
#pragma once

#include <QImage>
#include <QList>
#include <QPointer>
#include <QTableView>

#include <optional>

#include <QMenu>
class QMimeData;
class BrowserHeaderView;

// Who answers the list's drags and drops (the window controller).
class LMBrowserTableDragDropHandler {
public:
    virtual ~LMBrowserTableDragDropHandler() = default;
    // Whether a drag from elsewhere may drop here.
    virtual bool tableValidateDrop(const QMimeData* data, bool fromThisTable) = 0;
    // Takes the drop; true when a copy started.
    virtual bool tableAcceptDrop(const QMimeData* data) = 0;
    // Rows leave the list by drag, with the image the drag shows.
    virtual void tableBeginDragOfRows(const QList<int>& rows, const QImage& dragImage) = 0;
};

class LMBrowserTableView : public QTableView {
    Q_OBJECT
public:
    struct RowLook {
        QColor fill;
        QColor line;
    };

    explicit LMBrowserTableView(QWidget* parent = nullptr);

    QMenu* defaultMenu() const { return m_defaultMenu; }
    void setDefaultMenu(QMenu* menu) { m_defaultMenu = menu; }
    bool isFileTransfer() const { return m_isFileTransfer; }
    void setIsFileTransfer(bool transfer) { m_isFileTransfer = transfer; }
    qint64 mouseOverIndex() const { return m_mouseOverIndex; }
    void setDragDropHandler(LMBrowserTableDragDropHandler* handler) { m_handler = handler; }
    BrowserHeaderView* browserHeader() const { return m_header; }

    // The selected or hovered look of a row, none for a plain row.
    static std::optional<RowLook> rowLook(bool selected, bool hovered);
    void drawRowHighlight(QPainter& painter, const QRect& cellRect, int row, bool selected) const;

    // Enables the menu's items for a right click at a viewport point.
    void updateSelectionForPoint(const QPoint& viewportPoint);
    bool canDragRowsWithIndexes(const QList<int>& rows) const { return !rows.contains(0); }
    // The 74 × 84 drag picture: the icon and the count badge.
    static QImage dragImageForClickedImage(const QString& imageName, unsigned count);
    QList<int> selectedRowNumbers() const;

signals:
    void rowDoubleClicked(int row);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setMouseOverIndex(qint64 row);
    void enableItems(bool newFolder, bool others);

    QPointer<QMenu> m_defaultMenu;
    bool m_isFileTransfer = false;
    qint64 m_mouseOverIndex = -1;
    LMBrowserTableDragDropHandler* m_handler = nullptr;
    BrowserHeaderView* m_header = nullptr;
};
