// Arbitrary bytes from the phone through the framed stream's reader: every
// packet is the input's bytes in order within the payload limit, what the
// reader keeps is the rest, and a bad header ends the stream for good.
#include "PSSClient/NewPSSFraming.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    NewPSSStreamReader reader;
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    // The bytes arrive in pieces whose sizes the input's first byte picks.
    const std::size_t piece = size ? 1 + data[0] % 64 : 1;
    NewPSSStreamReader::Packet packet;
    qsizetype consumed = 0;
    bool broken = false;
    for (std::size_t at = 0; at < size; at += piece) {
        const qsizetype given = qsizetype(std::min(at + piece, size));
        reader.append(input.mid(qsizetype(at), given - qsizetype(at)));
        NewPSSStreamReader::Result result;
        while ((result = reader.next(packet)) == NewPSSStreamReader::Result::Packet) {
            const QByteArray frame = encodeNewPSSPacket(packet.type, packet.payload);
            if (broken || packet.payload.size() > NewPSSMaxPayloadLength || frame != input.mid(consumed, frame.size()))
                __builtin_trap();
            consumed += frame.size();
        }
        if (result == NewPSSStreamReader::Result::BadHeader) {
            broken = true;
            if (reader.bufferedBytes() != 0)
                __builtin_trap();
        } else if (consumed + reader.bufferedBytes() != given) {
            __builtin_trap();
        }
    }
    // The input, repeated to a quarter MiB, goes on a stream that lasts across
    // inputs, as a connection's reader lasts across reads: a buffer keeping
    // what it cannot use grows that much a run until the memory limit stops it.
    static NewPSSStreamReader* stream = new NewPSSStreamReader;
    QByteArray repeated = input;
    while (!repeated.isEmpty() && repeated.size() < 256 * 1024)
        repeated += repeated;
    stream->append(repeated);
    NewPSSStreamReader::Result result;
    while ((result = stream->next(packet)) == NewPSSStreamReader::Result::Packet) {
    }
    if (result == NewPSSStreamReader::Result::BadHeader) {
        delete stream;
        stream = new NewPSSStreamReader;
    }
    return 0;
}
