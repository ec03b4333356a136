// SILK through its SDK: the handles own the SDK's state blocks.
#include "voice_engine/codec/SilkCodec.h"

#include <cstring>
#include <vector>

#ifdef VQ_HAVE_SILK
#include <SKP_Silk_SDK_API.h>

namespace {

struct SilkDecoder {
    int32_t sampleRate = 16000;
    std::vector<uint8_t> state;
};

// The SDK accepts packets up to its arithmetic coder's limit.
constexpr int kSilkCoderMax = 1024;

} // namespace

bool silkAvailable() { return true; }

void* silkCreateEncoder(SilkSetUpResult* result)
{
    SilkSetUpResult local;
    SilkSetUpResult& r = result ? *result : local;
    SKP_int32 size = 0;
    r.size = SKP_Silk_SDK_Get_Encoder_Size(&size);
    if (r.size == 0 && size <= 0)
        r.size = -1;
    if (r.size != 0)
        return nullptr;
    auto* state = new std::vector<uint8_t>(size_t(size));
    SKP_SILK_SDK_EncControlStruct status;
    r.init = SKP_Silk_SDK_InitEncoder(state->data(), &status);
    if (r.init != 0) {
        delete state;
        return nullptr;
    }
    return state;
}

void silkDeleteEncoder(void* encoder) { delete static_cast<std::vector<uint8_t>*>(encoder); }

int silkEncode(void* encoder, const SilkEncoderConfig& config, const int16_t* samples, int count, uint8_t* out,
               int room, int* outBytes)
{
    *outBytes = 0;
    if (!encoder)
        return -1;
    SKP_SILK_SDK_EncControlStruct control;
    control.API_sampleRate = config.apiSampleRate;
    control.maxInternalSampleRate = config.maxInternalSampleRate;
    control.packetSize = config.packetSize;
    control.bitRate = config.bitRate;
    control.packetLossPercentage = config.packetLossPercentage;
    control.complexity = config.complexity;
    control.useInBandFEC = config.useInBandFEC;
    control.useDTX = config.useDTX;
    SKP_int16 bytes = SKP_int16(room > 0x7FFF ? 0x7FFF : room);
    const int rc = SKP_Silk_SDK_Encode(static_cast<std::vector<uint8_t>*>(encoder)->data(), &control, samples, count,
                                       out, &bytes);
    if (rc == 0)
        *outBytes = bytes;
    return rc;
}

void* silkCreateDecoder(int32_t sampleRate, SilkSetUpResult* result)
{
    SilkSetUpResult local;
    SilkSetUpResult& r = result ? *result : local;
    SKP_int32 size = 0;
    r.size = SKP_Silk_SDK_Get_Decoder_Size(&size);
    if (r.size == 0 && size <= 0)
        r.size = -1;
    if (r.size != 0)
        return nullptr;
    auto* decoder = new SilkDecoder;
    decoder->sampleRate = sampleRate;
    decoder->state.resize(size_t(size));
    r.init = SKP_Silk_SDK_InitDecoder(decoder->state.data());
    if (r.init != 0) {
        delete decoder;
        return nullptr;
    }
    return decoder;
}

void silkDeleteDecoder(void* decoder) { delete static_cast<SilkDecoder*>(decoder); }

int silkDecodePacket(void* handle, const uint8_t* payload, int length, int16_t* out, int room, int lost)
{
    auto* decoder = static_cast<SilkDecoder*>(handle);
    if (!decoder || (!lost && (!payload || length <= 0 || length > kSilkCoderMax)))
        return -1;
    SKP_SILK_SDK_DecControlStruct control{};
    control.API_sampleRate = decoder->sampleRate;
    // One 20 ms frame at the output rate is the most one call writes.
    const int frame = int(decoder->sampleRate / 50);
    int written = 0;
    do {
        if (room - written < frame)
            break;
        SKP_int16 n = SKP_int16(frame);
        if (SKP_Silk_SDK_Decode(decoder->state.data(), &control, lost, payload, lost ? 0 : length, out + written, &n) !=
            0)
            return written > 0 ? written : -1;
        written += n;
    } while (!lost && control.moreInternalDecoderFrames);
    return written;
}

int silkFindRedundancy(const uint8_t* payload, int length, int offset, uint8_t* lbrr, int room)
{
    if (!payload || length <= 0 || length > kSilkCoderMax)
        return 0;
    // The SDK writes without a bound; it gets room for the largest packet.
    uint8_t found[kSilkCoderMax];
    SKP_int16 n = 0;
    SKP_Silk_SDK_search_for_LBRR(payload, length, offset, found, &n);
    if (n <= 0 || n > room)
        return 0;
    std::memcpy(lbrr, found, size_t(n));
    return n;
}

#else

bool silkAvailable() { return false; }
void* silkCreateEncoder(SilkSetUpResult* result)
{
    if (result)
        result->size = -1;
    return nullptr;
}
void silkDeleteEncoder(void*) {}
int silkEncode(void*, const SilkEncoderConfig&, const int16_t*, int, uint8_t*, int, int* outBytes)
{
    *outBytes = 0;
    return -1;
}
void* silkCreateDecoder(int32_t, SilkSetUpResult* result)
{
    if (result)
        result->size = -1;
    return nullptr;
}
void silkDeleteDecoder(void*) {}
int silkDecodePacket(void*, const uint8_t*, int, int16_t*, int, int) { return -1; }
int silkFindRedundancy(const uint8_t*, int, int, uint8_t*, int) { return 0; }

#endif
