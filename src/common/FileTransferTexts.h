// The two texts the transfer progress views show: a byte count and the
// estimated remaining time.
#pragma once

#include <QString>

namespace FileUtil {

// "0 byte", "%i bytes", then KB, MB and GB with two decimals; each unit starts at 1023 of the one below.
QString stringFromByteCount(double byteCount);
// The localized remaining-time text, or the empty text for -1 (no estimate).
QString remainTimeText(double seconds);

} // namespace FileUtil
