// Version texts the phone sends ("4.1.1.2", "10", "7.0"): compared number by
// number, so that "10" follows "9" and "5" follows "4.1.1.2".
#pragma once

#include <QString>

namespace DottedVersion {

// <0, 0 or >0 as a is before, equal to or after b. Pieces are the
// dot-separated leading digits of each part ("3beta" counts as 3; no digits
// as 0); a missing piece counts as 0, so "7" equals "7.0".
int compare(const QString& a, const QString& b);

// Whether the text is a version after the reference; an absent or empty text
// is never after anything.
bool isAfter(const QString& text, const QString& reference);
// Whether the text is a version before the reference; an absent or empty text
// is not before anything.
bool isBefore(const QString& text, const QString& reference);

} // namespace DottedVersion
