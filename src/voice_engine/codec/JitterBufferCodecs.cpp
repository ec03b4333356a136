// The jitter buffer's decode calls mapped onto the adapters. Frames come from
// the buffer's fixed payload slots with their length, so a frame shorter than
// its type says is decoded from a zero-padded copy, never read past.
#include "voice_engine/codec/JitterBufferCodecs.h"

#include "voice_engine/codec/AmrCodecs.h"
#include "voice_engine/codec/G711.h"
#include "voice_engine/codec/SilkCodec.h"
#include "voice_engine/jbcplc/JbcCodec.h"
#include "voice_engine/proto/AMRPayloadTables.h"

#include <algorithm>
#include <cstring>

namespace {

// 60 ms at 24 kHz: the jitter buffer's largest decode.
constexpr int kJitterDecodeRoom = 1440;

void expandAlaw(int count, const uint8_t* in, int16_t* out)
{
    alaw_expand(G711Param{count, out, const_cast<uint8_t*>(in)});
}

void expandUlaw(int count, const uint8_t* in, int16_t* out)
{
    ulaw_expand(G711Param{count, out, const_cast<uint8_t*>(in)});
}

// The storage frame from its header byte, padded with zeros to its full size.
template <int Room>
void paddedFrame(const uint8_t* fromToc, int length, const int16_t* sizes, uint8_t (&frame)[Room])
{
    std::memset(frame, 0, sizeof frame);
    const int needed = std::min<int>(sizes[(fromToc[0] >> 3) & 15] - 1, Room);
    std::memcpy(frame, fromToc, size_t(std::clamp(length, 0, needed)));
}

void decodeAmrNb(void* decoder, const uint8_t* fromToc, int length, int16_t* out, int bfi)
{
    if (!decoder || length < 1)
        return;
    uint8_t frame[kAmrNbMaxFrameBytes];
    paddedFrame(fromToc, length, tab_size, frame);
    sAMR_NBDecFrame(decoder, AmrDecParam{frame, out, int16_t(bfi)});
}

void decodeAmrWb(void* decoder, const uint8_t* fromToc, int length, int16_t* out, int bfi)
{
    if (!decoder || length < 1)
        return;
    uint8_t frame[kAmrWbMaxFrameBytes];
    paddedFrame(fromToc, length, tab_size_wide, frame);
    sAMRWBDecFrame(decoder, AmrDecParam{frame, out, int16_t(bfi)});
}

int decodeSilk(void* decoder, const uint8_t* payload, int length, int16_t* out, int lost)
{
    const int n = silkDecodePacket(decoder, payload, length, out, kJitterDecodeRoom, lost);
    return std::max(n, 0);
}

int findSilkRedundancy(void*, const uint8_t* payload, int length, int offset, uint8_t* lbrr, int room)
{
    return silkFindRedundancy(payload, length, offset, lbrr, room);
}

} // namespace

void VoiceCodecs_RegisterWithJitterBuffer()
{
    JbcCodecAdapters adapters;
    adapters.alaw_expand = expandAlaw;
    adapters.ulaw_expand = expandUlaw;
    adapters.sAMR_NBDecFrame = decodeAmrNb;
    adapters.sAMRWBDecFrame = decodeAmrWb;
    adapters.silkDecode = decodeSilk;
    adapters.silkFindRedundancy = findSilkRedundancy;
    JBC_SetCodecAdapters(adapters);
}
