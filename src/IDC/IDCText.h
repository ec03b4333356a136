// Text helpers of the IDC channel: eating fields off a text, the "/&%" value
// lists, and the platform's lenient readings of numbers and flags.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// The value separator inside a parameter.
extern const QString IDCParameterSeparator; // "/&%"

namespace EatString {
// Drops every leading separator; then, when the separator occurs, answers the
// text before it and removes that text and the separator. Without a further
// separator it answers a null text and leaves the string as it is.
QString eatStringUntilSeparator(QString& string, const QString& separator);
} // namespace EatString

namespace IDCText {
// The values joined by "/&%"; a null value counts as the empty text.
QString joinParameter(const QStringList& values);
// The values of a parameter; a null parameter has none.
QStringList splitParameter(const QString& parameter);
// The value at a position; a null text when the list is shorter.
QString valueAt(const QStringList& values, int position);

// Leading white space, an optional sign, then decimal digits; anything else
// reads as 0 and an overflow saturates.
int intValue(const QString& text);
qint64 longLongValue(const QString& text);
// True when the first character after white space, a sign and zeros is one of
// "YyTt" or a digit 1 to 9.
bool boolValue(const QString& text);

// A number field as written: decimal, or the empty text while unset.
QString numberText(const QVariant& number);
// A flag as written: "true" or "false" (unset is false).
QString flagText(const QVariant& flag);

// Enumerated fields travel as numbers and are held as the names of a
// one-to-one table: the name of a received number (null when the table has
// none), and the number text of a name (empty when unset or unknown).
QString enumName(const QVariantMap& table, const QString& numberText);
QString enumNumberText(const QVariantMap& table, const QString& name);
} // namespace IDCText
