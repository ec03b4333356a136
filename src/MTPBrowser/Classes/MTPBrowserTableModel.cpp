// Rows, cell texts and icons of the browser list.
#include "MTPBrowser/Classes/MTPBrowserTableModel.h"

#include "MTPBrowser/Classes/MTPBrowserTexts.h"

using namespace MTPBrowserRows;

// Holds the rows in display order and answers the view from them. New rows and a new sort order
// both go through setRows(), which sorts and stores inside one model reset, so the view never sees
// a half-ordered list.
void MTPBrowserTableModel::setRows(QVariantList rows)
{
    beginResetModel();
    if (m_sortOrder)
        sortRows(rows, *m_sortOrder);
    moveRootFirst(rows);
    m_rows = std::move(rows);
    endResetModel();
}

void MTPBrowserTableModel::setSortOrder(const SortOrder& order)
{
    m_sortOrder = order;
    // setRows() takes its argument by value, so it sorts a copy and then replaces m_rows.
    setRows(m_rows);
}

int MTPBrowserTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

int MTPBrowserTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant MTPBrowserTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const QVariant& item = m_rows[index.row()];
    // A row without a node still counts as a row but shows as blank.
    if (!nodeOf(item))
        return {};
    const int kind = kindOf(item);
    if (index.column() == FileName) {
        if (role == Qt::DisplayRole)
            return nameOf(item);
        if (role == Qt::DecorationRole)
            return kind == MTP_SIGNATURE_FILE ? MTPBrowserTexts::iconForFile(pathOf(item)) : QStringLiteral("folder_icon");
    } else if (role == Qt::DisplayRole) {
        return kind == MTP_SIGNATURE_FILE ? MTPBrowserTexts::stringFromating(lengthOf(item)) : QStringLiteral(" ");
    }
    return {};
}

Qt::ItemFlags MTPBrowserTableModel::flags(const QModelIndex& index) const
{
    // Only the area outside the rows accepts drops, so a drop targets the listed folder, never a
    // single row.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}
