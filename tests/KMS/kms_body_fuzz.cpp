// Data-common bodies from the phone: decoding, class lookup and mapping, and
// writing a received body again.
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
        (void)message->jsonData();
        (void)message->description();
        if (auto offer = std::dynamic_pointer_cast<KMSInitFileTransferRequestMessage>(message))
            (void)offer->fileInfos();
    }
    return 0;
}
