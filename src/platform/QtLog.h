// Qt-friendly front of the tagged logger: QString, QVariant and friends.
#pragma once

#include "platform/Log.h"

#include <QDebug>
#include <QString>
#include <QVariant>

namespace platform::log {

inline void write(Level level, std::string_view tag, const QString& message)
{
    write(level, tag, std::string_view(message.toStdString()));
}

// Renders any value Qt can print (maps, lists, byte arrays) the way qDebug does.
template <typename T> QString describe(const T& value)
{
    QString text;
    QDebug(&text).nospace().noquote() << value;
    return text;
}

} // namespace platform::log

inline std::ostream& operator<<(std::ostream& os, const QString& s) { return os << s.toStdString(); }
inline std::ostream& operator<<(std::ostream& os, const QByteArray& b) { return os << b.toStdString(); }
