// The list is a scroll area over a column of fixed-height rows. Its rows and
// the scroll area leave mouse clicks unhandled, so they reach the enclosing view.
#include "phone_features/VQFlexibleControls.h"

#include <QVBoxLayout>

VQFlexibleTableView::VQFlexibleTableView(double rowHeight, QWidget* parent)
    : QScrollArea(parent), m_rowHeight(rowHeight), m_content(new QWidget), m_layout(new QVBoxLayout(m_content))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addStretch(1);
    setWidget(m_content);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
}

void VQFlexibleTableView::reloadData(int rowCount)
{
    while (m_layout->count() > 1) {
        QLayoutItem* item = m_layout->takeAt(0);
        delete item->widget();
        delete item;
    }
    m_rowCount = m_factory ? rowCount : 0;
    for (int row = 0; row < m_rowCount; ++row) {
        QWidget* view = m_factory(row);
        view->setFixedHeight(int(m_rowHeight));
        m_layout->insertWidget(row, view);
    }
    m_content->setMinimumHeight(int(m_rowHeight * m_rowCount));
}

QWidget* VQFlexibleTableView::rowView(int row) const
{
    if (row < 0 || row >= m_rowCount)
        return nullptr;
    return m_layout->itemAt(row)->widget();
}

int VQFlexibleTableView::rowForView(const QWidget* view) const
{
    for (const QWidget* w = view; w; w = w->parentWidget())
        for (int row = 0; row < m_rowCount; ++row)
            if (rowView(row) == w)
                return row;
    return -1;
}

QSizeF VQFlexibleTableView::naturalContentSize() const
{
    const int rows = m_rowCount > kMaxVisibleRows ? kMaxVisibleRows : m_rowCount;
    return QSizeF(width(), rows * m_rowHeight);
}

VQFlexibleTextField::VQFlexibleTextField(QWidget* parent) : QLabel(parent) {}

VQFlexibleTextField::VQFlexibleTextField(const QRect& frame, QWidget* parent)
    : QLabel(parent), m_lineHeight(frame.height())
{
    setGeometry(frame);
}

QSize VQFlexibleTextField::naturalContentSize() const
{
    if (!wordWrap())
        return sizeHint();
    return QSize(width(), roundedHeight(heightForWidth(width()), m_lineHeight, text().size()));
}

int VQFlexibleTextField::roundedHeight(int laidOutHeight, int lineHeight, qsizetype textLength)
{
    if (textLength > kLongTextLength)
        return kLongTextHeight;
    if (lineHeight > 0 && laidOutHeight % lineHeight != 0)
        return lineHeight * (laidOutHeight / lineHeight + 1);
    return laidOutHeight;
}
