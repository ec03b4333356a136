// Arbitrary bytes from the phone through the framed stream's reader.
#include "PSSClient/NewPSSFraming.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    NewPSSStreamReader reader;
    // The bytes arrive in pieces whose sizes the input's first byte picks.
    const std::size_t piece = size ? 1 + data[0] % 64 : 1;
    NewPSSStreamReader::Packet packet;
    for (std::size_t at = 0; at < size; at += piece) {
        reader.append(QByteArray(reinterpret_cast<const char*>(data + at), int(std::min(piece, size - at))));
        while (reader.next(packet) == NewPSSStreamReader::Result::Packet) {
            if (packet.payload.size() > NewPSSMaxPayloadLength)
                __builtin_trap();
        }
    }
    return 0;
}
