#include "KMS/KMSFileInfo.h"

DictionaryPrototypes KMSFileInfo::dictionaryPrototypes()
{
    const auto text = [](const char* key, const char* property) {
        return DictionaryCompanionPrototype::prototypeWithKeyName(QString::fromLatin1(key), QString::fromLatin1(property),
                                                                  ClassInfo::string())
            .makeOptional();
    };
    DictionaryPrototypes list = DictionaryCompanion::dictionaryPrototypes();
    list << text("ParentFolder", "parentFolder") << text("Name", "fileName")
         << DictionaryCompanionPrototype::numberPrototypeWithKeyName(QStringLiteral("Size"), QStringLiteral("fileSize"))
                .makeOptional()
         << text("fullPath", "fullPath");
    return list;
}
