// Row access, the ".." rule and sorting of the browser's rows.
#include "MTPBrowser/Classes/MTPBrowserRows.h"

#include <QCollator>

#include <algorithm>

namespace MTPBrowserRows {

namespace {
// Reads the wrapper's rows, which are variant maps, through the keys below, and orders them.
// Sorting and moveRootFirst() both find the ".." row by its name and put it at index 0, whatever
// the order.
const QString kNode = QStringLiteral("NodePointer");
const QString kKind = QStringLiteral("NodeKind");
const QString kName = QStringLiteral("FileName");
const QString kPath = QStringLiteral("FilePath");
const QString kLength = QStringLiteral("FileLength");
const QString kParentName = QStringLiteral("..");
} // namespace

MTP_COMMON_NODE* nodeOf(const QVariant& row)
{
    return static_cast<MTP_COMMON_NODE*>(row.toMap().value(kNode).value<void*>());
}

int kindOf(const QVariant& row)
{
    const QVariantMap map = row.toMap();
    // The kind counts only together with a node: a row without one reports 0 even if it carries a
    // NodeKind.
    if (!map.value(kNode).value<void*>())
        return 0;
    return map.value(kKind).toInt();
}

QString nameOf(const QVariant& row) { return row.toMap().value(kName).toString(); }
QString pathOf(const QVariant& row) { return row.toMap().value(kPath).toString(); }
quint64 lengthOf(const QVariant& row) { return row.toMap().value(kLength).toULongLong(); }

int findRootIndex(const QVariantList& rows)
{
    for (int i = 0; i < rows.size(); ++i)
        if (nameOf(rows[i]) == kParentName)
            return i;
    return -1;
}

void moveRootFirst(QVariantList& rows)
{
    const int index = findRootIndex(rows);
    if (index > 0)
        rows.move(index, 0);
}

void sortRows(QVariantList& rows, const SortOrder& order)
{
    // The ".." row is taken out before sorting, so neither the column nor a descending order can
    // move it.
    std::optional<QVariant> root;
    if (const int index = findRootIndex(rows); index >= 0)
        root = rows.takeAt(index);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Stable, so rows that compare equal, such as folders of the same length, keep their previous
    // order.
    std::stable_sort(rows.begin(), rows.end(), [&](const QVariant& a, const QVariant& b) {
        int compared = 0;
        if (order.column == FileName) {
            compared = collator.compare(nameOf(a), nameOf(b));
        } else {
            const quint64 la = lengthOf(a);
            const quint64 lb = lengthOf(b);
            // Compared rather than subtracted, because an unsigned difference would wrap when la
            // is smaller.
            compared = la < lb ? -1 : (la > lb ? 1 : 0);
        }
        // Descending tests for greater instead of negating the ascending test: equal rows must
        // give false both ways, as std::stable_sort requires.
        return order.ascending ? compared < 0 : compared > 0;
    });
    if (root)
        rows.prepend(*root);
}

QString displayPath(const QString& path, const QString& modelName, const QString& friendlyName)
{
    // Replacing an empty model name would insert the friendly name between all characters of the
    // path.
    if (modelName.isEmpty() || friendlyName.isEmpty())
        return path;
    QString shown = path;
    return shown.replace(modelName, friendlyName);
}

} // namespace MTPBrowserRows
