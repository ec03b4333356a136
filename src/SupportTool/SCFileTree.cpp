// Building and comparing folder snapshots.
#include "SupportTool/SCFileTree.h"

#include <QDir>
#include <QFile>

#include <deque>
#include <sys/stat.h>

namespace {
// 2001-01-01 00:00:00 UTC in Unix time: the revision's epoch.
constexpr std::int64_t kRevisionEpoch = 978307200;
} // namespace

QString scRevisionID(std::int64_t modificationTime, quint64 size)
{
    // Only the low 32 bits are kept: time 978307260 with size 5 gives "60-5", and one second
    // before the epoch wraps to 4294967295.
    const auto seconds = static_cast<quint32>(static_cast<std::uint64_t>(modificationTime - kRevisionEpoch));
    return QStringLiteral("%1-%2").arg(seconds).arg(size);
}

qsizetype SCFileNode::descendantsCount() const
{
    qsizetype count = 1;
    for (const auto& child : children)
        count += child->descendantsCount();
    return count;
}

std::vector<const SCFile*> SCFileNode::descendantsObjects() const
{
    // The pointers refer to records inside the tree, so they are valid only while the tree lives
    // and its nodes stay in place.
    std::vector<const SCFile*> out;
    std::deque<const SCFileNode*> queue{this};
    while (!queue.empty()) {
        const SCFileNode* node = queue.front();
        queue.pop_front();
        out.push_back(&node->file);
        for (const auto& child : node->children)
            queue.push_back(child.get());
    }
    return out;
}

bool SCExclusions::excludesName(const QString& name) const
{
    // A name of exactly 100 UTF-16 units still passes; 101 does not.
    if (name.size() > kMaxNameLength || fileNameExceptions.contains(name))
        return true;
    for (const QString& prefix : fileNamePrefixExceptions) {
        if (name.startsWith(prefix))
            return true;
    }
    return false;
}

namespace SCFileTree {

std::optional<SCFile> fileInfoOfFileAtPath(const QString& rootPath, const QString& relativePath)
{
    struct stat st{};
    // lstat describes a link itself rather than its target, so links reach the last branch below
    // and yield no record.
    if (::lstat(QFile::encodeName(rootPath + relativePath).constData(), &st) != 0)
        return std::nullopt;
    SCFile file;
    if (S_ISDIR(st.st_mode))
        file.setFileType(SCFileTypeDirectory);
    else if (S_ISREG(st.st_mode))
        file.setFileType(SCFileTypeRegular);
    else
        return std::nullopt;
    // The text after the last slash is the name, "b.txt" for "/a/b.txt"; the root needs its own
    // case because nothing follows its slash.
    file.setFileName(relativePath == QLatin1String("/") ? QStringLiteral("/") : relativePath.section(u'/', -1));
    // The inode number stays the same when an entry is renamed within its file system, so a rename
    // shows up as a changed name under a known id.
    file.setFileID(quint64(st.st_ino));
    if (file.isRegularFile()) {
        file.setRevisionID(scRevisionID(std::int64_t(st.st_mtim.tv_sec), quint64(st.st_size)));
        file.setFileSize(quint64(st.st_size));
    }
    return file;
}

std::unique_ptr<SCFileNode> constructTreeNodeWithPath(const QString& rootPath, const QString& relativePath,
                                                      const SCExclusions& exclusions, const SCFile* parent)
{
    std::optional<SCFile> file = fileInfoOfFileAtPath(rootPath, relativePath);
    if (!file)
        return nullptr;
    const QString name = relativePath == QLatin1String("/") ? QStringLiteral("/") : file->fileName();
    // Path exceptions are compared with the leading slash, as in "/a/b". Returning here, before
    // the folder is listed, drops everything below it too.
    if (exclusions.excludesName(name) || exclusions.pathExceptions.contains(relativePath))
        return nullptr;
    // The starting entry gets no parent id when no parent is passed, which is what isRootDirectory
    // looks for.
    if (parent)
        file->setParentFileID(parent->fileID());
    auto node = std::make_unique<SCFileNode>();
    node->file = *file;
    if (!node->file.isDirectory())
        return node;
    QDir dir(rootPath + relativePath);
    // An unreadable subfolder stays in the tree without children, but an unreadable starting
    // folder gives no tree at all.
    if (!dir.isReadable())
        return parent ? std::move(node) : nullptr;
    // Leaving the root's slash out of the prefix makes its children "/a" rather than "//a".
    const QString prefix = relativePath == QLatin1String("/") ? QString() : relativePath;
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString& entry : entries) {
        // A null child is simply skipped, which also covers an entry that vanished between the
        // listing and its lstat.
        if (auto child = constructTreeNodeWithPath(rootPath, prefix + u'/' + entry, exclusions, &node->file))
            node->children.push_back(std::move(child));
    }
    return node;
}

QHash<quint64, SCFile> constructHashByIDWithTree(const SCFileNode& tree)
{
    QHash<quint64, SCFile> out;
    for (const SCFile* file : tree.descendantsObjects())
        out.insert(file->fileID(), *file);
    return out;
}

bool isActualFileTreeEqual(const SCFileNode& first, const SCFileNode& second)
{
    // Records are matched by id, so the order of children does not matter. With distinct ids,
    // equal counts make the one-way lookup below sufficient, since neither tree can then hold an
    // extra entry.
    if (first.descendantsCount() != second.descendantsCount())
        return false;
    const QHash<quint64, SCFile> others = constructHashByIDWithTree(second);
    for (const SCFile* a : first.descendantsObjects()) {
        const auto it = others.find(a->fileID());
        if (it == others.end())
            return false;
        const SCFile& b = *it;
        if (a->fileName() != b.fileName() || a->fileType() != b.fileType())
            return false;
        if ((a->hasParentFileID() || b.hasParentFileID()) && a->parentFileID() != b.parentFileID())
            return false;
        // Folders carry no revision and skip this test; for regular files the revision text
        // contains both time and size, so no separate size comparison is needed.
        if ((a->hasRevisionID() || b.hasRevisionID()) && a->revisionID() != b.revisionID())
            return false;
    }
    return true;
}

} // namespace SCFileTree
