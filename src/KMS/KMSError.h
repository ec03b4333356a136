// The refusal record of a data-common answer ("REASON": "Code", "Message").
#pragma once

#include "common/DictionaryCompanion.h"

#include <memory>

class KMSError : public DictionaryCompanion {
    VQ_DICTIONARY_CLASS(KMSError, DictionaryCompanion)
public:
    // The one refusal the computer sends: 401 "User canceled".
    static std::shared_ptr<KMSError> userCanceledError();

    static DictionaryPrototypes dictionaryPrototypes();

    qint64 code() const { return valueForKey(QStringLiteral("code")).toLongLong(); }
    void setCode(qint64 v) { setValueForKey(QStringLiteral("code"), v); }
    QString message() const { return valueForKey(QStringLiteral("message")).toString(); }
    void setMessage(const QString& v) { setValueForKey(QStringLiteral("message"), v.isNull() ? QVariant() : QVariant(v)); }

    QString description() const;
};
