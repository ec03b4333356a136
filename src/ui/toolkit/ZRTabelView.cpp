// Hover and press looks of the menu-like table and its click reporting.
#include "ui/toolkit/ZRTabelView.h"

#include "ui/toolkit/DefineRGBColor.h"
#include "ui/toolkit/SkinDrawing.h"

#include <QFontMetricsF>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <cmath>

namespace {
// Draws every row through the table's one data cell.
class ZRTextFieldCellDelegate : public QStyledItemDelegate {
public:
    explicit ZRTextFieldCellDelegate(ZRTabelView* table) : QStyledItemDelegate(table), m_table(table) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        m_table->dataCell().drawWithFrame(*painter, QRectF(option.rect), index.data(Qt::DisplayRole).toString(),
                                          *m_table);
    }

private:
    ZRTabelView* m_table;
};

// A point outside every row, for the pointer having left the table.
const QPointF kOutside(-1e6, -1e6);
}  // namespace

std::int32_t ZRTextFieldCell::nextState(std::int32_t previous, bool over, bool down, bool up)
{
    if (down && up)
        return 2;
    if (over)
        return 1;
    if (down)
        return previous;
    return 0;
}

void ZRTextFieldCell::checkCellState(const ZRTabelView& table, const QRectF& frame)
{
    m_isMouseEntered = frame.contains(table.getMouseOverPoint());
    m_isMouseDown = frame.contains(table.getMouseDownPoint());
    m_isMouseUp = frame.contains(table.getMouseUpPoint());
    m_cellState = nextState(m_cellState, m_isMouseEntered, m_isMouseDown, m_isMouseUp);
}

void ZRTextFieldCell::updateView()
{
    switch (m_cellState) {
    case 2:
        m_titleColor = DefineRGBColor::getColorWithRGB_68_68_68();
        m_backGroundColor = GTColor::overBlueColor(0.8);
        break;
    case 1:
        m_titleColor = Qt::white;
        m_backGroundColor = GTColor::overBlueColor(0.8);
        break;
    case 0:
        m_titleColor = DefineRGBColor::getColorWithRGB_68_68_68();
        m_backGroundColor = Qt::transparent;
        break;
    default:
        break;
    }
}

void ZRTextFieldCell::drawWithFrame(QPainter& painter, const QRectF& frame, const QString& title,
                                    const ZRTabelView& table)
{
    checkCellState(table, frame);
    updateView();
    if (m_backGroundColor.isValid())
        painter.fillRect(frame, m_backGroundColor);
    const QFont font = toolkit::systemFont(12);
    const double width = frame.width() - 28;
    const QRectF at(14, std::floor(frame.y() + frame.height() / 2 - frame.height() / 3), width, frame.height());
    painter.save();
    painter.setFont(font);
    painter.setPen(m_titleColor);
    painter.drawText(at, Qt::AlignLeft | Qt::AlignTop, QFontMetricsF(font).elidedText(title, Qt::ElideRight, width));
    painter.restore();
}

ZRTabelView::ZRTabelView(QWidget* parent) : QTableView(parent)
{
    setItemDelegate(new ZRTextFieldCellDelegate(this));
    setMouseTracking(true);
    setShowGrid(false);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    setFrameShape(QFrame::NoFrame);
}

void ZRTabelView::mouseMoveEvent(QMouseEvent* event)
{
    m_mouseOverPoint = event->position();
    viewport()->update();
    QTableView::mouseMoveEvent(event);
}

void ZRTabelView::mousePressEvent(QMouseEvent* event)
{
    // Rows are never selected by clicking: the press only marks where it was.
    m_mouseDownPoint = event->position();
    viewport()->update();
    event->accept();
}

void ZRTabelView::mouseReleaseEvent(QMouseEvent* event)
{
    m_mouseUpPoint = event->position();
    viewport()->update();
    const int row = indexAt(m_mouseUpPoint.toPoint()).row();
    if (row >= 0 && m_extendedDelegate)
        m_extendedDelegate->tableViewDidClickedRow(this, row);
    QTableView::mouseReleaseEvent(event);
}

bool ZRTabelView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Leave) {
        m_mouseOverPoint = kOutside;
        viewport()->update();
    }
    return QTableView::viewportEvent(event);
}
