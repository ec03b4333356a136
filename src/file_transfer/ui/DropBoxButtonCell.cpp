// Colours and drawing of a drop-down panel entry.
#include "file_transfer/ui/DropBoxButtonCell.h"

#include "ui/toolkit/SkinDrawing.h"

#include <QFontMetricsF>
#include <QWidget>

#include <cmath>

// Turns the button state into a title and a background colour and paints a flat row with them.
// drawWithFrame calls updateViews before it paints, so a state change shows at the next draw
// without a separate update; bgColor and titleColor give the colours of the last update.
void DropBoxButtonCell::updateViews()
{
    switch (buttonState()) {
    case 0:
        m_titleColor = QColor(0, 0, 0);
        m_bgColor = QColor(250, 250, 250);
        break;
    case 1:
        m_titleColor = QColor(22, 75, 102);
        m_bgColor = QColor(229, 229, 229);
        break;
    case 2:
        m_titleColor = QColor(250, 250, 250);
        m_bgColor = QColor(85, 180, 230);
        break;
    case 4:
        m_titleColor = QColor(200, 200, 200);
        m_bgColor = QColor(250, 250, 250);
        break;
    default:
        break;
    }
}

void DropBoxButtonCell::drawWithFrame(QPainter& painter, const QRectF& frame, QWidget* controlView)
{
    updateViews();
    painter.fillRect(controlView ? QRectF(controlView->rect()) : frame, m_bgColor);
    const QString text = title();
    if (!text.isEmpty()) {
        const QFont font = toolkit::systemFont(12);
        painter.setFont(font);
        painter.setPen(m_titleColor);
        // The cell draws top-down: the title's line starts a third of its 25 points above the centre.
        const QRectF rect(13, std::floor(frame.y() + frame.height() / 2 - 25.0 / 3), frame.width() - 26, 25);
        // Of a 200 wide frame the text gets 174, 13 being kept free at both sides; a longer title
        // ends in an ellipsis, and the control's tooltip still has it whole.
        const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width());
        painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop, shown);
    }
    if (controlView)
        controlView->setToolTip(text);
}
