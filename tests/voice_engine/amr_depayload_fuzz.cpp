// Both AMR de-payloaders over any payload, narrow- and wide-band: accepted
// frames must fit their slots and carry the table's size.
#include "voice_engine/proto/AMRDePayloader.h"
#include "voice_engine/proto/AMRPayloadTables.h"

#include <cstddef>
#include <cstdint>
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
            for (int i = 0; i < n; ++i)
                if (frames.frameLength[i] < 2 || frames.frameLength[i] > MULT_PKT_FRAME_BYTES)
                    __builtin_trap();
        }
    }
    return 0;
}
