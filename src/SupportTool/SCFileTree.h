// Snapshots of a watched folder as trees of file records, the comparison of
// two snapshots, and the exclusion rules every snapshot applies.
#pragma once

#include "SupportTool/SCFile.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

struct SCFileNode {
    SCFile file;
    std::vector<std::unique_ptr<SCFileNode>> children;

    // This node and everything below it.
    qsizetype descendantsCount() const;
    // The records of this node and everything below it, breadth first, this node first.
    std::vector<const SCFile*> descendantsObjects() const;
};

struct SCExclusions {
    QSet<QString> fileNameExceptions;
    QStringList fileNamePrefixExceptions;
    QSet<QString> pathExceptions;
    // Longer names (101 or more characters) are always excluded.
    static constexpr qsizetype kMaxNameLength = 100;
    bool excludesName(const QString& name) const;
};

namespace SCFileTree {

// Record of the entry at rootPath + relativePath, without following a link;
// none for an unreadable entry or one that is neither a folder nor a regular file.
std::optional<SCFile> fileInfoOfFileAtPath(const QString& rootPath, const QString& relativePath);

// The tree below relativePath ("/" for the root). Unreadable, excluded and
// other entries (links, sockets, pipes) are left out; none when the entry
// itself cannot be taken.
std::unique_ptr<SCFileNode> constructTreeNodeWithPath(const QString& rootPath, const QString& relativePath,
                                                      const SCExclusions& exclusions, const SCFile* parent = nullptr);

// Every record of the tree under its file id.
QHash<quint64, SCFile> constructHashByIDWithTree(const SCFileNode& tree);

bool isActualFileTreeEqual(const SCFileNode& first, const SCFileNode& second);

} // namespace SCFileTree
