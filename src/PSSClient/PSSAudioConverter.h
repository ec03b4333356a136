// Decoded sound of the Wi-Fi Display stream as the output plays it:
// interleaved 16-bit samples in the layout and rate of the first frame. The
// phone may change its sound within the stream (channels, rate, sample
// format); later frames are converted to the first frame's form, so every
// frame is read in its own layout and the output keeps the one it opened with.
#pragma once

#include <QByteArray>

#include <optional>

extern "C" {
#include <libavutil/channel_layout.h>
}

struct AVFrame;
struct SwrContext;

class PSSAudioConverter {
public:
    struct Format {
        int sampleRate = 0;
        int channels = 0;
    };

    PSSAudioConverter() = default;
    PSSAudioConverter(const PSSAudioConverter&) = delete;
    PSSAudioConverter& operator=(const PSSAudioConverter&) = delete;
    ~PSSAudioConverter();

    // The frame's samples; empty when the frame holds none or cannot be converted.
    QByteArray convert(const AVFrame* frame);
    // The form of what convert() answers, fixed by the first frame with samples.
    std::optional<Format> outputFormat() const;

private:
    bool prepareFor(const AVFrame* frame);

    SwrContext* m_swr = nullptr;
    AVChannelLayout m_outLayout{};
    int m_outRate = 0;
    // What the resampler is set for.
    AVChannelLayout m_inLayout{};
    int m_inRate = 0;
    int m_inFormat = -1;
};
