// Press handling of the acting table and drawing of its cell.
#include "ui/toolkit/CustomTableView.h"

#include "ui/toolkit/DefineRGBColor.h"
#include "ui/toolkit/SkinDrawing.h"
#include "ui/toolkit/ToolkitServices.h"

#include <QFontMetricsF>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

QRectF CustomCell::imageRectForBounds(const QRectF& frame) { return {frame.x() + 5, frame.y() + 5, 21, 21}; }

QRectF CustomCell::titleRectForBounds(const QRectF& frame, double boundsWidth) const
{
    const double height = QFontMetricsF(toolkit::systemFont(13)).height();
    return {frame.x() + 31, frame.y() + 5, boundsWidth - (frame.x() + 31), height};
}

void CustomCell::drawWithFrame(QPainter& painter, const QRectF& frame, double boundsWidth) const
{
    if (!m_isEven)
        painter.fillRect(frame, toolkit::rgb255(223, 232, 240));
    if (m_isRollOver)
        painter.fillRect(frame, toolkit::rgb255(201, 234, 250));
    const QRectF imageRect = imageRectForBounds(frame);
    if (m_image.isNull())
        painter.fillRect(imageRect, QColor::fromRgbF(0.5f, 0.5f, 0.5f));
    else
        toolkit::drawImage(painter, imageRect, m_image);
    if (m_title.isEmpty())
        return;
    painter.save();
    painter.setFont(toolkit::systemFont(13));
    painter.setPen(Qt::black);
    painter.drawText(titleRectForBounds(frame, boundsWidth), Qt::AlignLeft | Qt::AlignTop, m_title);
    painter.restore();
}

class CustomCellDelegate : public QStyledItemDelegate {
public:
    explicit CustomCellDelegate(CustomTableView* table) : QStyledItemDelegate(table), m_table(table) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        CustomCell cell;
        cell.setTitle(index.data(Qt::DisplayRole).toString());
        cell.setImage(index.data(Qt::DecorationRole).value<QImage>());
        if (m_table->m_configurator)
            m_table->m_configurator(cell, index);
        cell.drawWithFrame(*painter, QRectF(option.rect), m_table->viewport()->width());
    }

private:
    CustomTableView* m_table;
};

CustomTableView::CustomTableView(QWidget* parent) : QTableView(parent)
{
    setItemDelegate(new CustomCellDelegate(this));
    setMouseTracking(true);
    setShowGrid(false);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    setFrameShape(QFrame::NoFrame);
}

void CustomTableView::setCellConfigurator(std::function<void(CustomCell&, const QModelIndex&)> configurator)
{
    m_configurator = std::move(configurator);
    viewport()->update();
}

void CustomTableView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    m_mouseOverRow = rowAt(point.y());
    if (m_mouseOverRow != m_lastRow) {
        m_lastRow = m_mouseOverRow;
        m_lastColumn = columnAt(point.x());
        viewport()->update();
    }
}

void CustomTableView::mousePressEvent(QMouseEvent* event)
{
    event->accept();  // acts on the press; rows are never selected
    if (const auto& check = toolkit::services().checkMouseLocalToCloseMoreDrop)
        check(event->globalPosition().toPoint());
    const int row = rowAt(event->position().toPoint().y());
    if (row >= 0 && m_delegate)
        m_delegate->tableViewShouldSelectRow(this, row);
}

bool CustomTableView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Enter) {
        m_mouseOverView = true;
        m_lastRow = -1;
    } else if (event->type() == QEvent::Leave) {
        m_mouseOverView = false;
        viewport()->update();
    }
    return QTableView::viewportEvent(event);
}
