// Both AMR de-payloaders over any payload, narrow- and wide-band: accepted
// frames must fit their slots and carry the table's size, and together they
// account for the payload exactly: octet-aligned, the CMR, one ToC per frame
// and the speech octets, copied from it; bandwidth-efficient, the payload's
// bits rounded up to whole octets.
#include "voice_engine/proto/AMRDePayloader.h"
#include "voice_engine/proto/AMRPayloadTables.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

// Rejected payloads are traced; a system-log entry per input would slow the
// fuzzer to a crawl, so the trace line goes nowhere here.
void _ZTrace(const char*, ...) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RTP_Packet packet;
    packet.payload = data;
    packet.payloadLength = uint32_t(size);
    for (const char* codec : {"AMR-NB", "AMR-WB"}) {
        for (int octetAligned = 0; octetAligned < 2; ++octetAligned) {
            static mult_pkt_t frames;
            uint8_t cmr = 0;
            const int n = octetAligned ? AMR_OtectAlignedDePayloader(packet, frames, codec, &cmr)
                                       : AMR_BandwidthEffienctDePayloader(packet, frames, codec, &cmr);
            if (n < 0 || n > MULT_PKT_FRAMES || cmr > 15)
                __builtin_trap();
            if (n == 0)
                continue;
            const bool wide = codec[4] == 'W';
            size_t speechOctets = 0, bits = 4;
            for (int i = 0; i < n; ++i) {
                if (frames.frameLength[i] < 2 || frames.frameLength[i] > MULT_PKT_FRAME_BYTES)
                    __builtin_trap();
                speechOctets += size_t(frames.frameLength[i] - 2);
                bits += 6 + size_t((wide ? tab_bit_size_wide : tab_bit_size)[(frames.frame[i][1] >> 3) & 15]);
            }
            if (octetAligned) {
                if (1 + size_t(n) + speechOctets != size)
                    __builtin_trap();
                const uint8_t* speech = data + 1 + n;
                for (int i = 0; i < n; ++i) {
                    const size_t octets = size_t(frames.frameLength[i] - 2);
                    if (std::memcmp(&frames.frame[i][2], speech, octets) != 0)
                        __builtin_trap();
                    speech += octets;
                }
            } else if ((bits + 7) / 8 != size) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
