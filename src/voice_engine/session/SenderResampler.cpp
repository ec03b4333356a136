// speexdsp behind the sender's frame conversion.
#include "voice_engine/session/SenderResampler.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cstring>

namespace {
// Converts capture frames to the send codec's rate through one mono speexdsp state, which
// SenderResampler owns. init must succeed before convert is called; SenderFrameFromEngine checks
// this and otherwise copies.
constexpr int kQuality = 3;
}

SenderResampler::~SenderResampler() { release(); }

int SenderResampler::init(int32_t inputRate, int32_t outputRate)
{
    // Frees the earlier state, so init can be repeated for new rates.
    release();
    int error = 0;
    state_ = speex_resampler_init(1, spx_uint32_t(inputRate), spx_uint32_t(outputRate), kQuality, &error);
    if (!state_ || error != RESAMPLER_ERR_SUCCESS) {
        release();
        return -1;
    }
    // Skips the filter's leading zeros, so the first output is not delayed by them.
    speex_resampler_skip_zeros(state_);
    return 0;
}

void SenderResampler::release()
{
    if (state_)
        speex_resampler_destroy(state_);
    state_ = nullptr;
}

void SenderResampler::convert(const int16_t* in, int inCount, int16_t* out, int outCount)
{
    spx_uint32_t inLength = spx_uint32_t(inCount), outLength = spx_uint32_t(outCount);
    // speexdsp overwrites both lengths with the samples consumed and produced; the latter shows
    // how much to pad.
    speex_resampler_process_int(state_, 0, in, &inLength, out, &outLength);
    if (int(outLength) < outCount)
        std::fill(out + outLength, out + outCount, int16_t(0));
}

void SenderFrameFromEngine(SenderResampler& resampler, const int16_t* engineFrame, int engineSamples,
                           int16_t* codecFrame, int codecSamples)
{
    // Without a ready resampler, unequal frames are cut or zero-padded, not converted.
    if (engineSamples == codecSamples || !resampler.ready()) {
        const int n = std::min(engineSamples, codecSamples);
        std::memcpy(codecFrame, engineFrame, size_t(n) * sizeof(int16_t));
        std::fill(codecFrame + n, codecFrame + codecSamples, int16_t(0));
        return;
    }
    resampler.convert(engineFrame, engineSamples, codecFrame, codecSamples);
}
