// The favourite list's rows, drag rules and drag payload.
#include "ui/favorites/FavoriteIconModel.h"

#include "platform/QtLog.h"

#include <QCborArray>
#include <QCborValue>
#include <QImage>
#include <QMimeData>
#include <QRandomGenerator>

namespace {
// Holds the favourite entries as rows and lets a view reorder them by dragging. A drag begins in
// mimeData, which packs the model's random token, the list version and the entry's index; on a
// drop, canDropMimeData checks target and payload, and dropMimeData passes the move to
// moveForDrop. Each change of the list raises the version between the model's begin and end calls
// and then emits iconsChanged, so a payload made before a change no longer matches.
const char* const kTag = "FavoriteIconModel";
}  // namespace

FavoriteIconModel::FavoriteIconModel(QObject* parent)
    : QAbstractListModel(parent)
    , m_token(QRandomGenerator::global()->generate64())
{
}

void FavoriteIconModel::setIcons(const QVariantList& icons)
{
    beginResetModel();
    m_icons = icons;
    ++m_version;
    endResetModel();
    emit iconsChanged();
}

void FavoriteIconModel::removeIconAt(int index)
{
    if (index < 0 || index >= m_icons.size())
        return;
    beginRemoveRows({}, index, index);
    m_icons.removeAt(index);
    ++m_version;
    endRemoveRows();
    emit iconsChanged();
}

bool FavoriteIconModel::isMovable(int index) const
{
    // With six entries in edit mode only indexes 3 and 4 can move; with four or fewer, none can.
    return m_allowEdit && index >= kFirstMovable && index < m_icons.size() - 1;
}

bool FavoriteIconModel::acceptsDropIndex(int proposed) const
{
    // The last index is allowed here, unlike in isMovable, because a drop there lands just before
    // the add entry.
    return proposed >= kFirstMovable && proposed <= m_icons.size() - 1;
}

bool FavoriteIconModel::moveForDrop(int from, int proposed)
{
    if (!isMovable(from) || !acceptsDropIndex(proposed))
        return false;
    // The proposed index counts rows with the entry still in place, so a move down loses one: 3
    // dropped at 6 lands at 5, while 6 dropped at 4 lands at 4. Dropping 3 at 4 changes nothing
    // and succeeds without a new version or signal.
    const int to = from < proposed ? proposed - 1 : proposed;
    if (to == from)
        return true;
    beginResetModel();
    m_icons.move(from, to);
    ++m_version;
    endResetModel();
    emit iconsChanged();
    return true;
}

QByteArray FavoriteIconModel::dragPayload(int index) const
{
    return QCborValue(QCborArray{qint64(m_token), qint64(m_version), index}).toCbor();
}

std::optional<int> FavoriteIconModel::draggedIndex(const QByteArray& payload) const
{
    const QCborArray fields = QCborValue::fromCbor(payload).toArray();
    // Bytes that do not decode to a CBOR array give an empty one, which the size test turns away
    // before any field is read.
    if (fields.size() != 3 || quint64(fields[0].toInteger()) != m_token || quint64(fields[1].toInteger()) != m_version) {
        VQ_LOG_INFO(kTag) << "a drag payload from elsewhere or from an older list; refused";
        return std::nullopt;
    }
    const qint64 index = fields[2].toInteger(-1);
    if (!isMovable(int(index)))
        return std::nullopt;
    return int(index);
}

int FavoriteIconModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_icons.size());
}

QVariant FavoriteIconModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_icons.size())
        return {};
    const QVariantMap entry = m_icons.at(index.row()).toMap();
    switch (role) {
    case Qt::DisplayRole:
        return entry.value(QStringLiteral("name"));
    case Qt::DecorationRole:
        return entry.value(QStringLiteral("icon")).value<QImage>();
    case EntryRole:
        return entry;
    default:
        return {};
    }
}

Qt::ItemFlags FavoriteIconModel::flags(const QModelIndex& index) const
{
    // Only the root takes drops, so the view offers places between entries and not on them.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (isMovable(index.row()))
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

QMimeData* FavoriteIconModel::mimeData(const QModelIndexList& indexes) const
{
    // Of several indexes only the last is carried; a null result keeps the view from starting a
    // drag.
    if (indexes.isEmpty() || !isMovable(indexes.last().row()))
        return nullptr;
    auto* data = new QMimeData;
    data->setData(kDragType, dragPayload(indexes.last().row()));
    return data;
}

bool FavoriteIconModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                        const QModelIndex& parent) const
{
    if (!data || action != Qt::MoveAction || parent.isValid() || !data->hasFormat(kDragType))
        return false;
    // A drop on empty space arrives with row -1 and fails the range check.
    return acceptsDropIndex(row) && draggedIndex(data->data(kDragType)).has_value();
}

bool FavoriteIconModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                     const QModelIndex& parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    return moveForDrop(*draggedIndex(data->data(kDragType)), row);
}
