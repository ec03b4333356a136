// The notification list: a scrolling column of rows that its data source
// makes, one selected row at most, and an action run on a click.
#pragma once

#include <QScrollArea>

#include <functional>

class GTTableRowView;
class QVBoxLayout;

class NotificationTableDataSource {
public:
    virtual ~NotificationTableDataSource() = default;
    virtual int numberOfRowsInTableView() = 0;
    // Fills a fresh row for the index.
    virtual GTTableRowView* viewForRow(int row) = 0;
};

class NotificationTableView : public QScrollArea {
    Q_OBJECT
public:
    explicit NotificationTableView(QWidget* parent = nullptr);

    void setDataSource(NotificationTableDataSource* dataSource) { m_dataSource = dataSource; }
    // Run on a click on a row (after it is selected).
    void setAction(std::function<void()> action) { m_action = std::move(action); }

    void reloadData();
    int numberOfRows() const { return int(m_rows.size()); }
    GTTableRowView* rowView(int row) const;
    int rowOf(const GTTableRowView* view) const;

    // -1 when no row is selected.
    int selectedRow() const { return m_selectedRow; }
    void selectRow(int row);
    void deselectAll();

    void clickRow(GTTableRowView* view);

private:
    NotificationTableDataSource* m_dataSource = nullptr;
    std::function<void()> m_action;
    QWidget* m_content;
    QVBoxLayout* m_layout;
    QList<GTTableRowView*> m_rows;
    int m_selectedRow = -1;
};
