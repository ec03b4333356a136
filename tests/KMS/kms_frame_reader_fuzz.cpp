// The frame reader over arbitrary streams cut at arbitrary points: the first
// byte of the input picks the largest piece handed over at a time.
#include "KMS/KMSFraming.h"
#include "KMS/KMSMessage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype chunk = qsizetype(data[0] % 16) + 1;
    const QByteArray stream(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    KMSFrameReader reader;
    qsizetype offset = 0;
    while (offset < stream.size()) {
        const QByteArray piece = stream.mid(offset, qMin(chunk, reader.bytesWanted()));
        offset += piece.size();
        const KMSFrameReader::Result result = reader.take(piece);
        if (result == KMSFrameReader::Result::BadHeader)
            break;
        if (result == KMSFrameReader::Result::MessageComplete) {
            const QByteArray message = reader.takeMessage();
            if (message.size() < 4 || message.size() > 0xFFFF)
                __builtin_trap();
            (void)KMSMessage::kmsMessageWithData(message);
        }
    }
    return 0;
}
