#include "KMS/KMSError.h"

#include "platform/QtLog.h"

std::shared_ptr<KMSError> KMSError::userCanceledError()
{
    auto error = std::make_shared<KMSError>();
    error->setCode(401);
    error->setMessage(QStringLiteral("User canceled"));
    return error;
}

DictionaryPrototypes KMSError::dictionaryPrototypes()
{
    DictionaryPrototypes list = DictionaryCompanion::dictionaryPrototypes();
    list << DictionaryCompanionPrototype::numberPrototypeWithKeyName(QStringLiteral("Code"), QStringLiteral("code"))
         << DictionaryCompanionPrototype::prototypeWithKeyName(QStringLiteral("Message"), QStringLiteral("message"),
                                                               ClassInfo::string());
    return list;
}

QString KMSError::description() const
{
    try {
        return platform::log::describe(dictionaryWithDefaultPrototypes());
    } catch (const DictionaryMappingException& e) {
        return e.reason();
    }
}
