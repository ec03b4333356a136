// Every binary message the phone can send, parsed by its type: none may crash,
// and a parsed message serialises to bytes that parse back to the same bytes.
#include "KMS/KMSMessage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const KMSMessage::Ptr message = KMSMessage::kmsMessageWithData(bytes)) {
        const QByteArray written = message->data();
        (void)message->description();
        (void)message->shouldLogMessage();
        const KMSMessage::Ptr again = KMSMessage::kmsMessageWithData(written);
        if (written.size() < 4 || !again || again->data() != written)
            __builtin_trap();
    }
    return 0;
}
