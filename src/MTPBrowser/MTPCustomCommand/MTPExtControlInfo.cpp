// The control payload and the MTP string form.
#include "MTPBrowser/MTPCustomCommand/MTPExtControlInfo.h"

namespace {

// Builds the control payload: three 32-bit numbers, lowest byte first (7 becomes 07 00 00 00),
// then the packed message string.
void appendU32(QByteArray& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.append(char(value >> (8 * i)));
}

} // namespace

QByteArray PackString::dataWithPackString(const QString& text)
{
    if (text.size() > kMaxUnits)
        return {};
    QByteArray out;
    // At 254 units this is 255, the most one byte holds.
    out.append(char(text.size() + 1));
    for (QChar unit : text) {
        out.append(char(unit.unicode() & 0xFF));
        out.append(char(unit.unicode() >> 8));
    }
    out.append('\0');
    out.append('\0');
    return out;
}

QByteArray MTPExtControlInfo::data() const
{
    const QByteArray packed = PackString::dataWithPackString(messageString);
    // Empty text still packs to three bytes, so this means too long.
    if (packed.isEmpty())
        return {};
    QByteArray out;
    appendU32(out, controlType);
    appendU32(out, messageID);
    appendU32(out, messageValue);
    out.append(packed);
    return out;
}
