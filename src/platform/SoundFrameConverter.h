// Decoded sound frames (FFmpeg's) as an output plays them: interleaved signed
// 16-bit samples in one fixed form, given or taken from the first frame. A
// stream may change its sound from frame to frame (channels, rate, sample
// format); every frame is read in its own form and converted to the output's.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct AVFrame;

namespace platform {

class SoundFrameConverter {
public:
    struct Format {
        int sampleRate = 0;
        int channels = 0;
    };

    // The output's form is the first frame's.
    SoundFrameConverter();
    // The output's form is fixed: channels in their default layout.
    explicit SoundFrameConverter(Format output);
    SoundFrameConverter(const SoundFrameConverter&) = delete;
    SoundFrameConverter& operator=(const SoundFrameConverter&) = delete;
    ~SoundFrameConverter();

    // The frame's samples; empty when the frame holds none or cannot be converted.
    std::vector<std::int16_t> convert(const AVFrame* frame);
    // The form of what convert() answers; none before it is known.
    std::optional<Format> outputFormat() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace platform
