// Feeds arbitrary bytes to what reads a phone's discovery input: the datagram
// decryption and the text of datagrams and TCP messages. A deciphered datagram
// is as long as the ciphertext; a message that parses carries the channel
// marker and reads back to the same fields from its own text.
#include "WLanDiscovery/WLanDiscoveryCrypto.h"
#include "WLanDiscovery/WLanDiscoverManager.h"
#include "WLanDiscovery/WLanDiscoveryMessage.h"

#include <cstddef>
#include <cstdint>

namespace {

QStringList fields(const WLanDiscoveryMessage& m)
{
    return {m.channelMarker, m.event, m.macAddress, m.name, m.ipAddress, m.port, m.field7, m.field8, m.deviceType};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QByteArray key = WLanDiscoveryCrypto::discoveryKeyFromSharedText(QString::fromLatin1(WLanDiscoverManager::kDefaultSharedText));
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    QByteArray plain;
    if (WLanDiscoveryCrypto::decryptKeepingPadding(key, bytes, plain) == WLanDiscoveryCrypto::kDecryptSuccess) {
        if (plain.size() != bytes.size())
            __builtin_trap();
        WLanDiscoveryMessage::parse(plain);
    }

    if (const std::optional<WLanDiscoveryMessage> message = WLanDiscoveryMessage::parse(bytes)) {
        if (message->channelMarker != QLatin1String(WLanDiscovery::kChannelMarker))
            __builtin_trap();
        const QVariantMap node = WLanNodeInfo::fromMessage(*message, [](const QString& mac) { return mac; });
        WLanNodeInfo::isComplete(node);
        WLanNodeInfo::isSameNode(node, node);
        const std::optional<WLanDiscoveryMessage> again = WLanDiscoveryMessage::parse(message->serialize());
        if (!again || fields(*again) != fields(*message))
            __builtin_trap();
    }
    return 0;
}
