// Drawing of the offered apps and the title bar's window drag.
#include "ui/favorites/FavouritePickerViews.h"

#include "ui/toolkit/SkinDrawing.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

namespace {
// Paints the picker's offered apps, sets up the grid that shows them and moves the window from its
// title bar. The grid installs the delegate for its cells, and the selection and hover states it
// reports decide how strongly the mark is drawn. A double click on an item selects it and then
// runs the stored action, while the title bar keeps the press position and window frame for the
// moves that follow.
const QString kSelectMark = QStringLiteral("add_to_favorite_app_select");
}  // namespace

void FavouriteItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    const QRectF cell = option.rect;
    const QImage icon = index.data(Qt::DecorationRole).value<QImage>();
    // For a 76 by 80 cell at the origin the icon spans x 14 to 62 and y 6 to 54, and the name gets
    // the 22 pixels from y 58 down.
    const QRectF iconRect(cell.center().x() - kIconSide / 2.0, cell.top() + 6, kIconSide, kIconSide);
    if (!icon.isNull())
        painter->drawImage(iconRect, icon);
    painter->setFont(toolkit::systemFont(10));
    painter->setPen(QColor(0x44, 0x44, 0x44));
    const QRectF textRect(cell.left() + 2, iconRect.bottom() + 4, cell.width() - 4, cell.bottom() - iconRect.bottom() - 4);
    painter->drawText(textRect, Qt::AlignHCenter | Qt::AlignTop,
                      painter->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                        int(textRect.width())));
    // Selected: the mark at full strength; hovered: the same mark faintly.
    const bool selected = option.state & QStyle::State_Selected;
    const bool hovered = option.state & QStyle::State_MouseOver;
    if (selected || hovered) {
        painter->setOpacity(selected ? 1.0 : 0.3);
        toolkit::drawImage(*painter, cell, toolkit::skinImage(kSelectMark));
    }
    // Undoes the opacity too; left at 0.3 it would fade the cells painted next.
    painter->restore();
}

QSize FavouriteItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return {kItemWidth, kItemHeight};
}

FavouriteGridView::FavouriteGridView(QWidget* parent)
    : QListView(parent)
{
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setSelectionMode(QAbstractItemView::MultiSelection);
    setGridSize(QSize(FavouriteItemDelegate::kItemWidth + 4, FavouriteItemDelegate::kItemHeight + 4));
    setItemDelegate(new FavouriteItemDelegate(this));
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    // Nothing is dragged out of the picker.
    setDragEnabled(false);
    // Hover and mouse tracking give the delegate its State_MouseOver as the pointer moves with no
    // button held.
    viewport()->setAttribute(Qt::WA_Hover);
}

void FavouriteGridView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid()) {
        // In multi-selection the first press of a double click toggles the item, so one already
        // picked would now be off; selecting it again makes sure it is among the picks.
        selectionModel()->select(index, QItemSelectionModel::Select);
        if (m_doubleClick)
            m_doubleClick();
    }
    QListView::mouseDoubleClickEvent(event);
}

void VQTitleViewBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = true;
    m_pressGlobal = event->globalPosition().toPoint();
    m_pressFrame = window()->geometry();
}

void VQTitleViewBar::mouseMoveEvent(QMouseEvent* event)
{
    // The button state is tested as well as the flag, so a release that never arrived does not
    // leave the window following the pointer.
    if (!m_dragging || !(event->buttons() & Qt::LeftButton))
        return;
    // Total travel in global coordinates is applied to the frame at the press, because local
    // positions shift as the window moves. A press at (500, 300) dragged to (530, 310) moves the
    // frame by (30, 10).
    window()->setGeometry(m_pressFrame.translated(event->globalPosition().toPoint() - m_pressGlobal));
}

void VQTitleViewBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
}
