// Every binary message the phone can send, parsed by its type: none may crash,
// and a parsed message serialises again.
#include "KMS/KMSMessage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const KMSMessage::Ptr message = KMSMessage::kmsMessageWithData(bytes)) {
        (void)message->data();
        (void)message->description();
        (void)message->shouldLogMessage();
    }
    return 0;
}
