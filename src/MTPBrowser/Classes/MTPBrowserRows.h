// The browser's rows (the wrapper's item entries) as plain functions: a row's
// node and kind, the ".." row kept first, and sorting by name or size.
#pragma once

#include "MTPBrowser/MTPCore/MTPSDKWrapper.h"

#include <QVariantList>

#include <optional>

namespace MTPBrowserRows {

enum Column { FileName = 0, FileLength = 1 };

struct SortOrder {
    Column column = FileName;
    bool ascending = true;
};

MTP_COMMON_NODE* nodeOf(const QVariant& row);
// The node's Signature (1 device, 2 storage, 3 folder, 4 file); 0 without a node.
int kindOf(const QVariant& row);
QString nameOf(const QVariant& row);
QString pathOf(const QVariant& row);
quint64 lengthOf(const QVariant& row);

// Index of the ".." row, -1 when there is none.
int findRootIndex(const QVariantList& rows);
// The ".." row moved to the front when it stands elsewhere.
void moveRootFirst(QVariantList& rows);
// Sorted by the order with the ".." row kept first; folders and files mix.
void sortRows(QVariantList& rows, const SortOrder& order);

// The path as the user reads it: the model name replaced by the friendly one.
QString displayPath(const QString& path, const QString& modelName, const QString& friendlyName);

} // namespace MTPBrowserRows
