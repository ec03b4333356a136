// Shared fixtures of the jitter-buffer tests: codec doubles with the
// adapters' signatures, a virtual millisecond clock, G.711 and AMR
// encoders to make packets, and an instance created for a codec.
#pragma once

#include "voice_engine/jbcplc/JitterBufferInstances.h"
#include "voice_engine/proto/RTPTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace jbc_test {

using Pcm = std::vector<int16_t>;

// The virtual clock every test runs the buffer on.
extern uint32_t g_nowMs;
uint32_t virtualClock();

// Installs the doubles: G.711 tables, opencore AMR-NB/WB decoders (the
// instance's decoder handle is an AmrDecoders record) and a scripted SILK
// decoder (ScriptedSilk).
void installCodecDoubles();

uint8_t ulawCompress(int16_t sample);
uint8_t alawCompress(int16_t sample);
int16_t ulawExpandOne(uint8_t code);
int16_t alawExpandOne(uint8_t code);

struct AmrDecoders {
    void* nb = nullptr;
    void* wb = nullptr;
    AmrDecoders();
    ~AmrDecoders();
    AmrDecoders(const AmrDecoders&) = delete;
    AmrDecoders& operator=(const AmrDecoders&) = delete;
};

// Encodes speech into storage-format frames (ToC octet first), 20 ms each.
class AmrEncoder {
public:
    explicit AmrEncoder(bool wideband, bool dtx = false);
    ~AmrEncoder();
    std::vector<uint8_t> encode(const int16_t* frame);
    int samplesPerFrame() const { return wideband_ ? 320 : 160; }

private:
    bool wideband_;
    bool dtx_;
    void* state_ = nullptr;
};

// A SILK payload of the double: octet 0 is the frame's sample value, octet 1
// when present the redundancy for the previous frame's value.
struct ScriptedSilk {
    int16_t lastValue = 0;
    int concealed = 0;
};

_stNAE_CodecInfo codec(const char* name, int payloadType, int rate, int bitRate);

// An instance created for the codec on the virtual clock (the pool is
// initialised once per process), terminated when the fixture goes.
struct Instance {
    explicit Instance(const _stNAE_CodecInfo& c);
    ~Instance();
    JBC_GlobVars_t& jbc() { return *slot; }
    JBC_GlobVars_t* slot = nullptr;
    int index = -1;
    _stNAE_CodecInfo info;
    JbcChannel channel;
};

RTP_Packet packet(const std::vector<uint8_t>& payload, uint16_t seq, uint32_t ts, uint8_t pt);

// One step with count 0; appends what it handed out.
int step(JBC_GlobVars_t& jbc, Pcm& out, float gain = 1.0f);

} // namespace jbc_test
