// The sender's rate converter from the engine's capture rate to the send
// codec's rate, either way (speexdsp, quality 3).
#pragma once

#include <cstdint>

struct SpeexResamplerState_;

class SenderResampler {
public:
    SenderResampler() = default;
    ~SenderResampler();
    SenderResampler(const SenderResampler&) = delete;
    SenderResampler& operator=(const SenderResampler&) = delete;

    // 0, or -1 when speexdsp refuses the rates.
    int init(int32_t inputRate, int32_t outputRate);
    void release();
    bool ready() const { return state_ != nullptr; }

    // Converts one frame of inCount samples into exactly outCount samples
    // (what the codec's frame needs); a short conversion is zero-padded.
    void convert(const int16_t* in, int inCount, int16_t* out, int outCount);

private:
    SpeexResamplerState_* state_ = nullptr;
};

// The codec's frame from the engine's: copied when the sizes match,
// converted otherwise (the resampler must be ready then).
void SenderFrameFromEngine(SenderResampler& resampler, const int16_t* engineFrame, int engineSamples,
                           int16_t* codecFrame, int codecSamples);
