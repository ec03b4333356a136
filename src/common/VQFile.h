// The file record shared by the transfers: where a file sits, what it is
// called and how big it is. Phone file lists and shared files derive from it.
#pragma once

#include "common/DictionaryCompanion.h"

#include <QString>

class VQFile : public DictionaryCompanion {
    VQ_DICTIONARY_CLASS(VQFile, DictionaryCompanion)
public:
    // The last component of a path that stands for an empty folder in a folder transfer.
    static const QString emptyFolderMarker; // "velo|quin"

    static DictionaryPrototypes dictionaryPrototypes();

    QString parentFolder() const { return valueForKey(QStringLiteral("parentFolder")).toString(); }
    void setParentFolder(const QString& v) { setText(QStringLiteral("parentFolder"), v); }
    QString fullPath() const { return valueForKey(QStringLiteral("fullPath")).toString(); }
    void setFullPath(const QString& v) { setText(QStringLiteral("fullPath"), v); }
    QString fileName() const { return valueForKey(QStringLiteral("fileName")).toString(); }
    void setFileName(const QString& v) { setText(QStringLiteral("fileName"), v); }
    // Bytes; 0 while unknown.
    qint64 fileSize() const { return valueForKey(QStringLiteral("fileSize")).toLongLong(); }
    void setFileSize(qint64 v) { setValueForKey(QStringLiteral("fileSize"), v); }

protected:
    // A null text unsets the field, so it stays out of what is written.
    void setText(const QString& key, const QString& v) { setValueForKey(key, v.isNull() ? QVariant() : QVariant(v)); }
};
