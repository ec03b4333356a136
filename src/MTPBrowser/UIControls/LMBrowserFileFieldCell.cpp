// Drawing of the browser list's cells.
#include "MTPBrowser/UIControls/LMBrowserFileFieldCell.h"

#include "MTPBrowser/UIControls/LMBrowserTableView.h"
#include "MTPBrowser/UIControls/RQLumoFont.h"
#include "platform/ImageStore.h"

#include <QFontMetricsF>
#include <QPainter>

// Paints a list cell in layers: the table's row highlight, then the icon, then the text. The table
// decides the highlight, since it knows the hovered row, while drawCell is static and works from
// its arguments alone. The model supplies the icon as an image name under the decoration role, not
// as a picture.
LMBrowserFileFieldCell::LMBrowserFileFieldCell(LMBrowserTableView* table)
    : QStyledItemDelegate(table)
    , m_table(table)
{
}

// A 200-point frame at x 0 with an icon gives text at x 28; without one it starts at x 3.
QRectF LMBrowserFileFieldCell::textRect(const QRectF& frame, bool withImage)
{
    const QRectF area = withImage ? QRectF(frame.x() + 25, frame.y(), frame.width() - 25, frame.height()) : frame;
    return QRectF(area.x() + 3, area.y() + 3, area.width(), 18);
}

void LMBrowserFileFieldCell::drawCell(QPainter& painter, const QRectF& frame, const QString& imageName,
                                      const QString& text, bool highlighted)
{
    painter.save();
    const bool withImage = !imageName.isEmpty();
    if (withImage)
        platform::ImageStore::sharedInstance().paint(painter, imageName, iconRect(frame));
    if (!text.isEmpty()) {
        const QRectF area = textRect(frame, withImage);
        const QFont font = RQLumoFont::fontWithPixelSize(12, false);
        painter.setFont(font);
        painter.setPen(highlighted ? QColor(255, 255, 255) : QColor(0, 0, 0));
        // Phone names are plain text: no markup, cut at the tail.
        const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, area.width());
        // The text rect moves 3 points right without getting narrower, so the clip keeps glyphs
        // out of the next column.
        painter.setClipRect(frame);
        painter.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown);
    }
    painter.restore();
}

void LMBrowserFileFieldCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const
{
    const bool selected = option.state & QStyle::State_Selected;
    // The highlight fills the whole cell, so it has to come before the icon and text.
    if (m_table)
        m_table->drawRowHighlight(*painter, option.rect, index.row(), selected);
    drawCell(*painter, option.rect, index.data(Qt::DecorationRole).toString(), index.data(Qt::DisplayRole).toString(),
             selected);
}

QSize LMBrowserFileFieldCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Adds 25 points with an icon and 3 without, matching where textRect starts the text. The
    // minimum height of 22 leaves room for the icon.
    const int extra = (index.data(Qt::DecorationRole).toString().isEmpty() ? 0 : 22) + 3;
    return QSize(size.width() + extra, qMax(size.height(), 22));
}
