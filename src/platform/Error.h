// Error values that travel up the operator tree: domain, code, description
// and user info. Shared pointers keep "the same error object" identifiable.
#pragma once

#include <QString>
#include <QVariantMap>
#include <memory>

namespace platform {

struct Error {
    QString domain;
    long code = 0;
    QString description;
    QVariantMap userInfo;

    QString toString() const;
};

// nullptr means "no error".
using ErrorPtr = std::shared_ptr<const Error>;

ErrorPtr makeError(const QString& domain, long code, const QString& description = {},
                   const QVariantMap& userInfo = {});

} // namespace platform
