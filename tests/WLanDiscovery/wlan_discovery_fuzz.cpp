// Feeds arbitrary bytes to what reads a phone's discovery input: the datagram
// decryption and the text of datagrams and TCP messages.
#include "WLanDiscovery/WLanDiscoveryCrypto.h"
#include "WLanDiscovery/WLanDiscoverManager.h"
#include "WLanDiscovery/WLanDiscoveryMessage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QByteArray key = WLanDiscoveryCrypto::discoveryKeyFromSharedText(QString::fromLatin1(WLanDiscoverManager::kDefaultSharedText));
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    QByteArray plain;
    if (WLanDiscoveryCrypto::decryptKeepingPadding(key, bytes, plain) == WLanDiscoveryCrypto::kDecryptSuccess)
        WLanDiscoveryMessage::parse(plain);

    if (const std::optional<WLanDiscoveryMessage> message = WLanDiscoveryMessage::parse(bytes)) {
        const QVariantMap node = WLanNodeInfo::fromMessage(*message, [](const QString& mac) { return mac; });
        WLanNodeInfo::isComplete(node);
        WLanNodeInfo::isSameNode(node, node);
        message->serialize();
    }
    return 0;
}
