// File records of a watched folder: the entry's file number as its id, its
// parent's id, name, type, size and, for regular files, a revision.
#pragma once

#include <QString>
#include <QVariantMap>

#include <cstdint>

inline const QString SCFileTypeDirectory = QStringLiteral("SCFileTypeDirectory");
inline const QString SCFileTypeRegular = QStringLiteral("SCFileTypeRegular");

class SCFile {
public:
    SCFile() = default;
    explicit SCFile(QVariantMap info) : m_info(std::move(info)) {}

    quint64 fileID() const { return m_info.value(QStringLiteral("SCFileID")).toULongLong(); }
    void setFileID(quint64 id) { m_info.insert(QStringLiteral("SCFileID"), id); }
    bool hasParentFileID() const { return m_info.contains(QStringLiteral("SCParentFileID")); }
    quint64 parentFileID() const { return m_info.value(QStringLiteral("SCParentFileID")).toULongLong(); }
    void setParentFileID(quint64 id) { m_info.insert(QStringLiteral("SCParentFileID"), id); }
    QString fileName() const { return m_info.value(QStringLiteral("SCFileName")).toString(); }
    void setFileName(const QString& name) { m_info.insert(QStringLiteral("SCFileName"), name); }
    QString fileType() const { return m_info.value(QStringLiteral("SCFileType")).toString(); }
    void setFileType(const QString& type) { m_info.insert(QStringLiteral("SCFileType"), type); }
    quint64 fileSize() const { return m_info.value(QStringLiteral("SCFileSize")).toULongLong(); }
    void setFileSize(quint64 size) { m_info.insert(QStringLiteral("SCFileSize"), size); }
    // "<seconds since 2001-01-01 UTC as u32>-<size>" for regular files; absent for folders.
    bool hasRevisionID() const { return m_info.contains(QStringLiteral("SCRevisionID")); }
    QString revisionID() const { return m_info.value(QStringLiteral("SCRevisionID")).toString(); }
    void setRevisionID(const QString& revision) { m_info.insert(QStringLiteral("SCRevisionID"), revision); }

    bool isDirectory() const { return fileType() == SCFileTypeDirectory; }
    bool isRegularFile() const { return fileType() == SCFileTypeRegular; }
    bool isRootDirectory() const { return isDirectory() && !hasParentFileID(); }
    QVariantMap fileInfoDictionary() const { return m_info; }
    bool operator==(const SCFile& other) const { return m_info == other.m_info; }

private:
    QVariantMap m_info;
};

// The revision text of a regular file from its modification time (seconds
// since the Unix epoch) and size.
QString scRevisionID(std::int64_t modificationTime, quint64 size);
