// The control message of the vendor-extension channel and its byte layout
// (little-endian): controlType, messageID, messageValue, then messageString
// in the MTP string form.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

class MTPExtControlInfo {
public:
    std::uint32_t controlType = 0;
    std::uint32_t messageID = 0; // 7 asks the phone to start the companion app
    std::uint32_t messageValue = 0;
    QString messageString;

    // The control payload; empty when the string is longer than the form allows.
    QByteArray data() const;
};

namespace PackString {
// The most UTF-16 units the form carries (its count byte includes the terminator).
constexpr qsizetype kMaxUnits = 254;
// A count byte (units plus one), the UTF-16LE units, and a 0x0000 terminator;
// empty for a text above kMaxUnits.
QByteArray dataWithPackString(const QString& text);
} // namespace PackString
