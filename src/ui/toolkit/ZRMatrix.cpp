// Row selection and per-row hover of the radio matrix.
#include "ui/toolkit/ZRMatrix.h"

#include "ui/toolkit/DefineRGBColor.h"
#include "ui/toolkit/SkinDrawing.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

void ZRRadioButtonCell::setRadioButtonState(std::int32_t state)
{
    m_state = state;
    const QVariantMap set = radioImageSetWithState(state);
    m_image = set.value(QStringLiteral("off")).toString();
    m_alternateImage = set.value(QStringLiteral("on")).toString();
}

QVariantMap ZRRadioButtonCell::radioImageSetWithState(std::int32_t state)
{
    // Off and on images of normal, pointer-over and disabled rows.
    static const QString images[3][2] = {{QStringLiteral("radio_off"), QStringLiteral("radio_on")},
                                         {QStringLiteral("radio_off_over"), QStringLiteral("radio_on_over")},
                                         {QStringLiteral("radio_off_dis"), QStringLiteral("radio_on_dis")}};
    if (state < 0 || state > 2)
        return {};
    return {{QStringLiteral("off"), images[state][0]}, {QStringLiteral("on"), images[state][1]}};
}

ZRMatrix::ZRMatrix(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }

void ZRMatrix::selectRow(int row)
{
    if (row < 0 || row > 1)
        return;
    m_selectedRow = row;
    update();
}

QRect ZRMatrix::rowRect(int row) const
{
    const int half = height() / 2;
    return row == 0 ? QRect(0, 0, width(), half) : QRect(0, half, width(), height() - half);
}

int ZRMatrix::rowAt(const QPoint& point) const
{
    for (int row = 0; row < 2; ++row)
        if (rowRect(row).contains(point))
            return row;
    return -1;
}

bool ZRMatrix::tracksHover() const { return isEnabled() && window()->isActiveWindow(); }

void ZRMatrix::pointerOverRow(int row)
{
    if (row == m_hoverRow)
        return;
    if (tracksHover()) {
        if (m_hoverRow >= 0)
            m_cells[std::size_t(m_hoverRow)].setRadioButtonState(0);
        if (row >= 0)
            m_cells[std::size_t(row)].setRadioButtonState(1);
        update();
    }
    m_hoverRow = row;
}

void ZRMatrix::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(toolkit::systemFont(13));
    painter.setPen(DefineRGBColor::getColorWithRGB_68_68_68());
    for (int row = 0; row < 2; ++row) {
        const ZRRadioButtonCell& cell = m_cells[std::size_t(row)];
        const QRect r = rowRect(row);
        const QImage image =
            toolkit::skinImage(row == m_selectedRow ? cell.alternateImageName() : cell.imageName());
        const QSizeF size = toolkit::imageSize(image);
        toolkit::drawImage(painter, QRectF(r.x(), r.y() + std::floor((r.height() - size.height()) / 2), size.width(),
                                           size.height()),
                           image);
        const double x = r.x() + size.width() + (size.isEmpty() ? 0 : 4);
        painter.drawText(QRectF(x, r.y(), r.width() - x, r.height()), Qt::AlignLeft | Qt::AlignVCenter, cell.title());
    }
}

void ZRMatrix::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) {
        for (auto& cell : m_cells)
            cell.setRadioButtonState(isEnabled() ? 0 : 2);
        update();
    }
    QWidget::changeEvent(event);
}

void ZRMatrix::mousePressEvent(QMouseEvent* event)
{
    const int row = rowAt(event->position().toPoint());
    if (row < 0)
        return;
    selectRow(row);
    emit clicked(row);
    if (isEnabled()) {
        m_cells[std::size_t(m_selectedRow)].setRadioButtonState(1);
        update();
    }
}

void ZRMatrix::mouseMoveEvent(QMouseEvent* event) { pointerOverRow(rowAt(event->position().toPoint())); }

void ZRMatrix::leaveEvent(QEvent*) { pointerOverRow(-1); }
