// The frame reader over arbitrary streams cut at arbitrary points: the first
// byte of the input picks the largest piece handed over at a time. Every
// message is the next bytes of the stream, exactly as long as its header says.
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
    qsizetype start = 0; // where the message being read begins
    while (offset < stream.size()) {
        const QByteArray piece = stream.mid(offset, qMin(chunk, reader.bytesWanted()));
        offset += piece.size();
        const KMSFrameReader::Result result = reader.take(piece);
        // What was read of a message and what is still wanted never pass the 16-bit length.
        if (result == KMSFrameReader::Result::NeedMore
            && offset - start + reader.bytesWanted() > KMSMessageHeader::kMaxMessageLength)
            __builtin_trap();
        if (result == KMSFrameReader::Result::BadHeader)
            break;
        if (result == KMSFrameReader::Result::MessageComplete) {
            // Exactly the length its header announces, cut from the stream where the last one ended.
            const QByteArray message = reader.takeMessage();
            const std::optional<KMSMessageHeader> header = KMSMessageHeader::parse(message);
            if (!header || message.size() != header->length || message != stream.mid(start, message.size()))
                __builtin_trap();
            start += message.size();
            (void)KMSMessage::kmsMessageWithData(message);
        }
    }
    return 0;
}
