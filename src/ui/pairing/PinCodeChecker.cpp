// PIN to address, the button rule and the known-phone check.
#include "ui/pairing/PinCodeChecker.h"

namespace PinCodeChecker {

namespace {

// Turns the two PIN fields into an IPv4 address, decides when the connect buttons are enabled and
// looks an address up among known phones. Only decodePin checks the characters, through this
// helper; the button rule looks at length alone.
bool isHexGroup(const QString& field)
{
    if (field.size() != kFieldLength)
        return false;
    for (QChar c : field) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

} // namespace

std::optional<QString> decodePin(const QString& first, const QString& second)
{
    if (!isHexGroup(first) || !isHexGroup(second))
        return std::nullopt;
    const QString pin = first + second;
    QStringList octets;
    for (int i = 0; i < 8; i += 2)
        octets << QString::number(pin.mid(i, 2).toInt(nullptr, 16));
    return octets.join(u'.');
}

bool buttonsEnabled(const QString& first, const QString& second)
{
    return first.size() == kFieldLength && second.size() == kFieldLength;
}

bool isKnownAddress(const QString& address, const QVariantMap& recentlyDeviceInfo, const QList<QVariantMap>& listed)
{
    const QString key = QStringLiteral("NodeIpAddress");
    if (recentlyDeviceInfo.value(key).toString() == address)
        return true;
    for (const QVariantMap& node : listed) {
        // Addresses are compared as text, so entries must be written as decodePin writes them,
        // without leading zeros.
        if (node.value(key).toString() == address)
            return true;
    }
    return false;
}

} // namespace PinCodeChecker
