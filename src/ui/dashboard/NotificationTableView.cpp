// Reloading, selection and clicks of the notification list.
#include "ui/dashboard/NotificationTableView.h"

#include "ui/dashboard/GTTableRowView.h"

#include <QScrollBar>
#include <QVBoxLayout>

// Shows the rows that a data source makes in one scrolling column. reloadData() discards the old
// rows and asks for new ones, and m_rows then maps an index to its view for selection and clicks.
// m_selectedRow is an index into m_rows or -1, so a reload resets both together.
NotificationTableView::NotificationTableView(QWidget* parent)
    : QScrollArea(parent)
    , m_content(new QWidget)
    , m_layout(new QVBoxLayout(m_content))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // This stretch stays last and takes the spare height, which keeps a short list at the top.
    m_layout->addStretch(1);
    setWidget(m_content);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    m_content->setAutoFillBackground(false);
}

void NotificationTableView::reloadData()
{
    for (GTTableRowView* row : std::as_const(m_rows)) {
        row->invalidateTimer();
        row->hide();
        // Deletion waits for the event loop, since a reload may start inside a row's own event
        // handler.
        row->deleteLater();
    }
    m_rows.clear();
    m_selectedRow = -1;
    const int count = m_dataSource ? m_dataSource->numberOfRowsInTableView() : 0;
    for (int i = 0; i < count; ++i) {
        GTTableRowView* row = m_dataSource->viewForRow(i);
        if (!row)
            continue;
        // The number of rows so far is the place just before the stretch.
        m_layout->insertWidget(int(m_rows.size()), row);
        m_rows.append(row);
        row->show();
    }
    // Rows get their places now, so their widths are right for the hover's measuring.
    m_layout->activate();
}

GTTableRowView* NotificationTableView::rowView(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : nullptr;
}

int NotificationTableView::rowOf(const GTTableRowView* view) const { return int(m_rows.indexOf(view)); }

void NotificationTableView::selectRow(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    deselectAll();
    m_selectedRow = row;
    m_rows.at(row)->setSelected(true);
}

void NotificationTableView::deselectAll()
{
    if (GTTableRowView* view = rowView(m_selectedRow))
        view->setSelected(false);
    m_selectedRow = -1;
}

void NotificationTableView::clickRow(GTTableRowView* view)
{
    // Selected first, so the action can read selectedRow().
    selectRow(rowOf(view));
    if (m_action)
        m_action();
}
