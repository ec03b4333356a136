// The resampler is set up again whenever the frames' own form changes.
#include "platform/SoundFrameConverter.h"

#include "platform/Log.h"

#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace platform {

namespace {
constexpr const char* kTag = "SoundFrameConverter";
} // namespace

// Holds the fixed output form and a resampler built for the latest input form that needed one. An
// outLayout with zero channels means that the output form is still undecided.
struct SoundFrameConverter::State {
    SwrContext* swr = nullptr;
    AVChannelLayout outLayout{};
    int outRate = 0;
    // What the resampler is set for.
    AVChannelLayout inLayout{};
    int inRate = 0;
    int inFormat = -1;

    ~State()
    {
        swr_free(&swr);
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_uninit(&outLayout);
    }

    // Keeps the resampler while sample format, rate and channel layout all match, and builds a new
    // one otherwise. On failure swr is left null, which fails the first test above and makes the
    // next call build again.
    bool prepareFor(const AVFrame* frame)
    {
        if (swr && inFormat == frame->format && inRate == frame->sample_rate
            && av_channel_layout_compare(&inLayout, &frame->ch_layout) == 0)
            return true;
        swr_free(&swr);
        av_channel_layout_uninit(&inLayout);
        VQ_LOG_INFO(kTag) << "sound of " << frame->ch_layout.nb_channels << " channels, " << frame->sample_rate
                          << " Hz, format " << frame->format << " converted to " << outLayout.nb_channels
                          << " channels, " << outRate << " Hz";
        // Older libswresample takes the input layout as non-const; it is only read.
        auto* in = const_cast<AVChannelLayout*>(&frame->ch_layout);
        // The first call only allocates and sets options; swr_init makes the context usable. The
        // input form is recorded only once everything has succeeded, so it describes a working
        // resampler.
        if (swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, outRate, in,
                                static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr)
                < 0
            || swr_init(swr) < 0 || av_channel_layout_copy(&inLayout, &frame->ch_layout) < 0) {
            VQ_LOG_WARN(kTag) << "no conversion: the sound is dropped until its form changes";
            swr_free(&swr);
            av_channel_layout_uninit(&inLayout);
            return false;
        }
        inFormat = frame->format;
        inRate = frame->sample_rate;
        return true;
    }
};

SoundFrameConverter::SoundFrameConverter() : m_state(std::make_unique<State>()) {}

SoundFrameConverter::SoundFrameConverter(Format output) : SoundFrameConverter()
{
    // A non-positive value leaves the output undecided, and convert() then takes it from the first
    // valid frame.
    if (output.channels <= 0 || output.sampleRate <= 0)
        return;
    av_channel_layout_default(&m_state->outLayout, output.channels);
    m_state->outRate = output.sampleRate;
}

SoundFrameConverter::~SoundFrameConverter() = default;

std::optional<SoundFrameConverter::Format> SoundFrameConverter::outputFormat() const
{
    if (m_state->outLayout.nb_channels <= 0)
        return std::nullopt;
    return Format{m_state->outRate, m_state->outLayout.nb_channels};
}

std::vector<std::int16_t> SoundFrameConverter::convert(const AVFrame* frame)
{
    State& s = *m_state;
    if (!frame || frame->nb_samples <= 0 || frame->sample_rate <= 0 || frame->ch_layout.nb_channels <= 0
        || !av_channel_layout_check(&frame->ch_layout))
        return {};
    // The first frame fixes the output for good: after mono at 44100 Hz, a stereo frame at 48000
    // Hz is converted to mono at 44100 Hz.
    if (s.outLayout.nb_channels <= 0) {
        if (av_channel_layout_copy(&s.outLayout, &frame->ch_layout) < 0)
            return {};
        s.outRate = frame->sample_rate;
    }
    const std::size_t channels = std::size_t(s.outLayout.nb_channels);
    // Interleaved 16-bit samples already in the output form are copied from the single plane
    // data[0]. For 1024 stereo samples that is 2048 values, or 4096 bytes. Planar input has
    // another format value and goes through the resampler.
    if (frame->format == AV_SAMPLE_FMT_S16 && frame->sample_rate == s.outRate
        && av_channel_layout_compare(&frame->ch_layout, &s.outLayout) == 0) {
        std::vector<std::int16_t> samples(std::size_t(frame->nb_samples) * channels);
        std::memcpy(samples.data(), frame->data[0], samples.size() * sizeof(std::int16_t));
        return samples;
    }
    if (!s.prepareFor(frame))
        return {};
    // An upper bound per channel, which counts samples the resampler still holds from earlier
    // frames.
    const int room = swr_get_out_samples(s.swr, frame->nb_samples);
    if (room <= 0)
        return {};
    std::vector<std::int16_t> samples(std::size_t(room) * channels);
    auto* target = reinterpret_cast<std::uint8_t*>(samples.data());
    // extended_data lists every plane, even when planar sound has more channels than data has room
    // for.
    const int made = swr_convert(s.swr, &target, room, const_cast<const std::uint8_t**>(frame->extended_data),
                                 frame->nb_samples);
    if (made < 0) {
        VQ_LOG_WARN(kTag) << "swr_convert, ret: " << made;
        return {};
    }
    // Both counts are per channel: with room 1000 and made 900 in stereo, 2000 values shrink to
    // 1800. When made is 0 the result is empty, as it is on failure.
    samples.resize(std::size_t(made) * channels);
    return samples;
}

} // namespace platform
