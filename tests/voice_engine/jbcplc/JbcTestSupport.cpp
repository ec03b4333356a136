// Shared fixtures of the jitter-buffer tests: codec doubles with the
// adapters' signatures, a virtual millisecond clock, G.711 and AMR
// encoders to make packets, and an instance created for a codec.
#include "JbcTestSupport.h"

#include "voice_engine/jbcplc/PlayoutStep.h"

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>
#include <opencore-amrwb/dec_if.h>
#include <vo-amrwbenc/enc_if.h>

#include <cstring>
#include <stdexcept>

namespace jbc_test {

uint32_t g_nowMs = 1000;
uint32_t virtualClock() { return g_nowMs; }

int16_t ulawExpandOne(uint8_t code)
{
    const uint8_t u = uint8_t(~code);
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return int16_t((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

int16_t alawExpandOne(uint8_t code)
{
    const uint8_t a = uint8_t(code ^ 0x55);
    int t = (a & 0x0F) << 4;
    const int seg = (a & 0x70) >> 4;
    if (seg == 0)
        t += 8;
    else if (seg == 1)
        t += 0x108;
    else
        t = (t + 0x108) << (seg - 1);
    return int16_t((a & 0x80) ? t : -t);
}

namespace {

void ulawExpand(int count, const uint8_t* in, int16_t* out)
{
    for (int i = 0; i < count; ++i)
        out[i] = ulawExpandOne(in[i]);
}
void alawExpand(int count, const uint8_t* in, int16_t* out)
{
    for (int i = 0; i < count; ++i)
        out[i] = alawExpandOne(in[i]);
}

void amrNb(void* decoder, const uint8_t* fromToc, int length, int16_t* out, int bfi)
{
    auto* d = static_cast<AmrDecoders*>(decoder);
    // The adapter decodes only a ToC with the Q bit set and zero padding.
    if (!d || length < 1 || (fromToc[0] & 0x04) == 0 || (fromToc[0] & 0x83) != 0)
        return;
    Decoder_Interface_Decode(d->nb, fromToc, out, bfi);
}

void amrWb(void* decoder, const uint8_t* fromToc, int length, int16_t* out, int bfi)
{
    auto* d = static_cast<AmrDecoders*>(decoder);
    if (!d || length < 1)
        return;
    D_IF_decode(d->wb, fromToc, out, bfi);
}

int silkDecode(void* decoder, const uint8_t* payload, int length, int16_t* out, int lost)
{
    auto* s = static_cast<ScriptedSilk*>(decoder);
    int16_t v = 0;
    if (lost || length < 1) {
        ++s->concealed;
        v = s->lastValue;
    } else {
        v = int16_t(payload[0] * 10);
        s->lastValue = v;
    }
    for (int i = 0; i < 320; ++i)
        out[i] = v;
    return 320;
}

int silkFindRedundancy(void*, const uint8_t* payload, int length, int offset, uint8_t* lbrr, int room)
{
    if (offset != 1 || length < 2 || room < 1)
        return 0;
    lbrr[0] = payload[1];
    return 1;
}

} // namespace

uint8_t ulawCompress(int16_t sample)
{
    constexpr int kBias = 0x84, kClip = 32635;
    int s = sample;
    const uint8_t sign = s < 0 ? 0x80 : 0;
    if (s < 0)
        s = -s;
    if (s > kClip)
        s = kClip;
    s += kBias;
    int exponent = 7;
    for (int mask = 0x4000; (s & mask) == 0 && exponent > 0; mask >>= 1)
        --exponent;
    const int mantissa = (s >> (exponent + 3)) & 0x0F;
    return uint8_t(~(sign | (exponent << 4) | mantissa));
}

uint8_t alawCompress(int16_t sample)
{
    int s = sample >> 3;
    uint8_t mask = 0xD5;
    if (s < 0) {
        mask = 0x55;
        s = -s - 1;
    }
    int seg = 0;
    for (int limit = 0x1F; s > limit && seg < 8; limit = (limit << 1) | 1)
        ++seg;
    uint8_t a;
    if (seg >= 8)
        a = 0x7F;
    else
        a = uint8_t((seg << 4) | ((seg < 2 ? s >> 1 : s >> seg) & 0x0F));
    return uint8_t(a ^ mask);
}

void installCodecDoubles()
{
    JbcCodecAdapters a;
    a.ulaw_expand = ulawExpand;
    a.alaw_expand = alawExpand;
    a.sAMR_NBDecFrame = amrNb;
    a.sAMRWBDecFrame = amrWb;
    a.silkDecode = silkDecode;
    a.silkFindRedundancy = silkFindRedundancy;
    JBC_SetCodecAdapters(a);
}

AmrDecoders::AmrDecoders() : nb(Decoder_Interface_init()), wb(D_IF_init()) {}
AmrDecoders::~AmrDecoders()
{
    Decoder_Interface_exit(nb);
    D_IF_exit(wb);
}

AmrEncoder::AmrEncoder(bool wideband, bool dtx) : wideband_(wideband), dtx_(dtx)
{
    state_ = wideband ? E_IF_init() : Encoder_Interface_init(dtx ? 1 : 0);
}

AmrEncoder::~AmrEncoder()
{
    if (wideband_)
        E_IF_exit(state_);
    else
        Encoder_Interface_exit(state_);
}

std::vector<uint8_t> AmrEncoder::encode(const int16_t* frame)
{
    uint8_t out[64];
    int n = wideband_ ? E_IF_encode(state_, 8, frame, out, dtx_ ? 1 : 0)
                      : Encoder_Interface_Encode(state_, MR122, frame, out, 0);
    if (n <= 0)
        throw std::runtime_error("AMR encoder failed");
    return std::vector<uint8_t>(out, out + n);
}

_stNAE_CodecInfo codec(const char* name, int payloadType, int rate, int bitRate)
{
    _stNAE_CodecInfo c{};
    std::strncpy(c.name, name, sizeof c.name - 1);
    c.payloadType = payloadType;
    c.samplingRate = rate;
    c.bitRate = bitRate;
    return c;
}

Instance::Instance(const _stNAE_CodecInfo& c) : info(c)
{
    static const bool started = [] {
        installCodecDoubles();
        Init_JBC_Buffer_All();
        return true;
    }();
    (void)started;
    JBC_SetClock(virtualClock);
    index = Create_JBC_Buffer_CH(c, 0);
    if (index < 0 || index >= kJbcInstances)
        throw std::runtime_error("no jitter-buffer instance");
    slot = pJBC_CH[index];
    channel.packetizationMode = 1;
}

Instance::~Instance()
{
    if (slot)
        Terminate_Tw_JBC_CH(pJBC_CH[index]);
}

RTP_Packet packet(const std::vector<uint8_t>& payload, uint16_t seq, uint32_t ts, uint8_t pt)
{
    RTP_Packet p;
    p.payload = payload.data();
    p.payloadLength = uint32_t(payload.size());
    p.sequenceNumber = seq;
    p.timestamp = ts;
    p.payloadType = pt;
    return p;
}

int step(JBC_GlobVars_t& jbc, Pcm& out, float gain)
{
    int16_t count = 0;
    const int r = Tw_Jbc(count, gain, jbc);
    out.insert(out.end(), jbc.outputFrame, jbc.outputFrame + count);
    return r;
}

} // namespace jbc_test
