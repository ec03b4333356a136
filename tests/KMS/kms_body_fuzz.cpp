// Data-common bodies from the phone: decoding, class lookup and mapping, and
// writing a received body again, which must read back as the same class.
#include "KMS/KMSDataCommonMessages.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QVariantMap> body = KMSDataCommonMessage::dictionaryWithJSONData(bytes);
    if (!body)
        return 0;
    if (const KMSDataCommonMessage::Ptr message = KMSDataCommonMessage::messageWithDictionary(*body)) {
        (void)message->description();
        if (auto offer = std::dynamic_pointer_cast<KMSInitFileTransferRequestMessage>(message))
            (void)offer->fileInfos();
        const std::optional<QVariantMap> written = KMSDataCommonMessage::dictionaryWithJSONData(message->jsonData());
        if (!written || std::string_view(KMSDataCommonMessage::classForDictionary(*written).className)
                            != std::string_view(KMSDataCommonMessage::classForDictionary(*body).className))
            __builtin_trap();
    }
    return 0;
}
