#include "platform/Error.h"

namespace platform {

QString Error::toString() const
{
    QString text = QStringLiteral("Error Domain=%1 Code=%2").arg(domain).arg(code);
    if (!description.isEmpty())
        text += QStringLiteral(" \"%1\"").arg(description);
    return text;
}

ErrorPtr makeError(const QString& domain, long code, const QString& description,
                   const QVariantMap& userInfo)
{
    auto error = std::make_shared<Error>();
    error->domain = domain;
    error->code = code;
    error->description = description;
    error->userInfo = userInfo;
    return error;
}

} // namespace platform
