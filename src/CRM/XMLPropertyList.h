// XML property lists: the text form of nested dictionaries, arrays and plain
// values that the usage record is written in, and its reader.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>
#include <utility>
#include <vector>

namespace XMLPropertyList {

// A dictionary whose keys are written in the given order (a QVariantMap is
// written in its own, sorted order).
using OrderedDictionary = std::vector<std::pair<QString, QVariant>>;

// Values map as: QString <string>, integers <integer>, double <real>, bool
// <true/>/<false/>, QDateTime <date> (UTC), QByteArray <data> (Base64),
// QVariantMap <dict>, QVariantList <array>. Any other value is refused.
std::optional<QByteArray> dataWithDictionary(const OrderedDictionary& dictionary);
std::optional<QByteArray> dataWithValue(const QVariant& value);

// The top-level value of the document: dictionaries as QVariantMap, arrays as
// QVariantList, integers as qlonglong. None when the text is no well-formed
// property list.
std::optional<QVariant> valueWithData(const QByteArray& data);

} // namespace XMLPropertyList
