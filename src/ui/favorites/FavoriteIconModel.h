// The dashboard's favourite list as a list model: one row per entry, moves
// by drag only between the fixed entries and the add entry, and a drag
// payload ("dragItem") that names the collection and the list version it
// came from, so a foreign or stale payload moves nothing.
#pragma once

#include <QAbstractListModel>
#include <QVariantList>

#include <optional>

class FavoriteIconModel : public QAbstractListModel {
    Q_OBJECT
public:
    static inline const QString kDragType = QStringLiteral("dragItem");
    // Indexes 0 to 2 are fixed, as is the last (add) entry.
    static constexpr int kFirstMovable = 3;
    // The entry map itself.
    static constexpr int EntryRole = Qt::UserRole + 1;

    explicit FavoriteIconModel(QObject* parent = nullptr);

    const QVariantList& icons() const { return m_icons; }
    void setIcons(const QVariantList& icons);
    void removeIconAt(int index);

    // Reorder mode: only then can entries be dragged.
    void setAllowEdit(bool allow) { m_allowEdit = allow; }
    bool isMovable(int index) const;
    // Where a drop at proposed index i may land: 3 .. count - 1.
    bool acceptsDropIndex(int proposed) const;
    // The move of a drop: f is removed and put at i - 1 when below i, else at i.
    bool moveForDrop(int from, int proposed);

    // The payload of a drag of one entry, and the entry it names when it
    // came from this model at its current version.
    QByteArray dragPayload(int index) const;
    std::optional<int> draggedIndex(const QByteArray& payload) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override { return {kDragType}; }
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

signals:
    // After every change of the list (the arranged objects).
    void iconsChanged();

private:
    QVariantList m_icons;
    bool m_allowEdit = false;
    quint64 m_token;
    quint64 m_version = 0;
};
