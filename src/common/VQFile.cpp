// Mapping rules of the shared file record.
#include "common/VQFile.h"

const QString VQFile::emptyFolderMarker = QStringLiteral("velo|quin");

DictionaryPrototypes VQFile::dictionaryPrototypes()
{
    DictionaryPrototypes list = DictionaryCompanion::dictionaryPrototypes();
    for (const char* field : {"parentFolder", "fullPath", "fileName"}) {
        const QString name = QString::fromLatin1(field);
        list << DictionaryCompanionPrototype::prototypeWithKeyName(name, name, ClassInfo::string()).makeOptional();
    }
    list << DictionaryCompanionPrototype::numberPrototypeWithKeyName(QStringLiteral("fileSize"),
                                                                       QStringLiteral("fileSize"))
                .makeOptional();
    return list;
}
