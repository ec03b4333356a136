// The browser list's rows with the sort order the user last chose; every new
// content is sorted and the ".." row kept first.
#pragma once

#include "MTPBrowser/Classes/MTPBrowserRows.h"

#include <QAbstractTableModel>

#include <optional>

// A flat two-column model, name and size, that owns a copy of the rows and the chosen sort order.
// Until a sort order is set the rows keep the order they came in, apart from the ".." row. Row
// access outside the range yields an invalid QVariant, and both drags and drops are offered as
// copies only.
class MTPBrowserTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setRows(QVariantList rows);
    const QVariantList& rows() const { return m_rows; }
    QVariant row(int index) const { return index >= 0 && index < m_rows.size() ? m_rows[index] : QVariant(); }
    void setSortOrder(const MTPBrowserRows::SortOrder& order);
    std::optional<MTPBrowserRows::SortOrder> sortOrder() const { return m_sortOrder; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

private:
    QVariantList m_rows;
    std::optional<MTPBrowserRows::SortOrder> m_sortOrder;
};
