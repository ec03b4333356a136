// Choosing a channel's send codec: the record the application fills is
// checked against the engine's codec table, and the matching entry is
// completed in place (packet time, bit rate or AMR mode, SILK's limits).
#pragma once

#include "voice_engine/jbcplc/JbcCodec.h"

#include <cstdint>

struct SendCodecChoice {
    _stNAE_CodecInfo* entry = nullptr; // the table entry that became the send codec
    uint8_t sendPayloadType = 0;
    int32_t timestampStep = 0;         // RTP clock ticks per packet sent
    int16_t amrMode = -1;              // the encoder mode for AMR, else -1
    int32_t dtx = 0;                   // the transmit stream's DTX
};

// 0, -1 (no record), -2 (name not in the table, or an AMR or SILK payload
// type outside 96-127), -3 (payload type 18 or no send path), -4 (SILK
// sample rate not supported). Unsupported values of a known codec fall back
// to its defaults with a trace; they never fail.
int ChooseSendCodec(const _stNAE_CodecInfo* record, _stNAE_CodecInfo* table, int tableCount, SendCodecChoice& out);

// The AMR mode of a bit rate, or -1 when it is none of the codec's.
int AmrModeOfBitRate(bool wide, int32_t bitRate);
