// A list that behaves like a menu: rows light up under the pointer and keep a
// pressed look after a click, which goes to an extended delegate instead of
// selecting the row (the settings windows' drop-down and shortcut lists).
#pragma once

#include <QColor>
#include <QPointF>
#include <QTableView>

#include <cstdint>

class ZRTabelView;

class ExtendedTableViewDelegate {
public:
    virtual ~ExtendedTableViewDelegate() = default;
    virtual void tableViewDidClickedRow(ZRTabelView* tableView, int row) = 0;
};

// The data cell every row is drawn with; one cell serves all rows, so a row
// whose state rule says "unchanged" keeps the state of the row drawn before it.
class ZRTextFieldCell {
public:
    // 0 normal, 1 hover, 2 pressed.
    std::int32_t cellState() const { return m_cellState; }
    void setCellState(std::int32_t state) { m_cellState = state; }
    // Reads the table's points against frame and recomputes the state.
    void checkCellState(const ZRTabelView& table, const QRectF& frame);
    // Takes the colours of the current state.
    void updateView();
    // Whole draw of one row: state, colours, background and title.
    void drawWithFrame(QPainter& painter, const QRectF& frame, const QString& title, const ZRTabelView& table);

    static std::int32_t nextState(std::int32_t previous, bool over, bool down, bool up);

    bool isMouseEntered() const { return m_isMouseEntered; }
    bool isMouseDown() const { return m_isMouseDown; }
    bool isMouseUp() const { return m_isMouseUp; }
    QColor titleColor() const { return m_titleColor; }
    QColor backGroundColor() const { return m_backGroundColor; }

private:
    std::int32_t m_cellState = 0;
    bool m_isMouseEntered = false;
    bool m_isMouseDown = false;
    bool m_isMouseUp = false;
    QColor m_titleColor;
    QColor m_backGroundColor;
};

class ZRTabelView : public QTableView {
    Q_OBJECT
public:
    explicit ZRTabelView(QWidget* parent = nullptr);

    // Pointer positions of the last move, press and release (viewport coordinates).
    QPointF getMouseOverPoint() const { return m_mouseOverPoint; }
    QPointF getMouseDownPoint() const { return m_mouseDownPoint; }
    QPointF getMouseUpPoint() const { return m_mouseUpPoint; }

    ExtendedTableViewDelegate* extendedDelegate() const { return m_extendedDelegate; }
    void setExtendedDelegate(ExtendedTableViewDelegate* delegate) { m_extendedDelegate = delegate; }
    ZRTextFieldCell& dataCell() { return m_cell; }

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    QPointF m_mouseOverPoint{-1, -1};
    QPointF m_mouseDownPoint{-1, -1};
    QPointF m_mouseUpPoint{-1, -1};
    ExtendedTableViewDelegate* m_extendedDelegate = nullptr;
    ZRTextFieldCell m_cell;
};
