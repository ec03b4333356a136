// Formatting and splitting of the discovery text.
#include "WLanDiscovery/WLanDiscoveryMessage.h"

#include <QStringDecoder>

using namespace WLanDiscovery;

// Turns message structs into wire text and back, and parsed messages into node records. Received
// bytes are decoded strictly, split and checked for the marker before a struct exists; its record
// can then be tested for completeness and compared with others. The field order is written out
// separately for each direction, so both must change together.
QByteArray WLanDiscoveryMessage::serialize() const
{
    const QString separator = QString::fromLatin1(kSeparator);
    QString text;
    // The last field gets a separator too, so splitting this text yields ten parts, the tenth
    // empty.
    for (const QString* field : {&channelMarker, &event, &macAddress, &name, &ipAddress, &port, &field7, &field8,
                                 &deviceType})
        text += *field + separator;
    return text.toUtf8();
}

std::optional<WLanDiscoveryMessage> WLanDiscoveryMessage::parse(const QString& text)
{
    const QStringList fields = text.split(QString::fromLatin1(kSeparator));
    if (fields.size() < kFieldCount || fields[0] != QLatin1String(kChannelMarker))
        return std::nullopt;
    WLanDiscoveryMessage message;
    message.channelMarker = fields[0];
    message.event = fields[1];
    message.macAddress = fields[2];
    message.name = fields[3];
    message.ipAddress = fields[4];
    message.port = fields[5];
    message.field7 = fields[6];
    message.field8 = fields[7];
    message.deviceType = fields[8];
    return message;
}

std::optional<WLanDiscoveryMessage> WLanDiscoveryMessage::parse(const QByteArray& utf8)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoder converts only when its result becomes a QString. Naming that type here matters:
    // with auto, the error check below would run before any decoding.
    const QString text = decoder.decode(utf8);
    if (decoder.hasError())
        return std::nullopt;
    return parse(text);
}

namespace WLanNodeInfo {

// Upper-casing first gives "aa:bb" and "AA:BB" one identity. The hash function must be set, since
// calling an empty std::function throws.
QVariantMap fromMessage(const WLanDiscoveryMessage& message, const IdentityHash& identityHash)
{
    return {
        {QString::fromLatin1(kMacAddress), identityHash(message.macAddress.toUpper())},
        {QString::fromLatin1(kFriendlyName), message.name},
        {QString::fromLatin1(kIpAddress), message.ipAddress},
        {QString::fromLatin1(kDeviceType), message.deviceType},
        {QString::fromLatin1(kStatus), QString::number(kFreshStatus)},
    };
}

// A missing key reads as an empty string, so it counts as incomplete. The identity is not tested.
bool isComplete(const QVariantMap& node)
{
    return !node.value(QString::fromLatin1(kFriendlyName)).toString().isEmpty()
        && !node.value(QString::fromLatin1(kIpAddress)).toString().isEmpty()
        && !node.value(QString::fromLatin1(kDeviceType)).toString().isEmpty();
}

// A changed name or status leaves a record the same node; a changed address makes it another one.
bool isSameNode(const QVariantMap& a, const QVariantMap& b)
{
    const QString mac = QString::fromLatin1(kMacAddress);
    const QString ip = QString::fromLatin1(kIpAddress);
    return a.value(mac).toString() == b.value(mac).toString() && a.value(ip).toString() == b.value(ip).toString();
}

} // namespace WLanNodeInfo
