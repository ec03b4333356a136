// Decoded sound frames as the phone's streams may bring them: the first (or
// the owner) fixes the output's form, later ones in another layout, rate or
// sample format are read in their own and converted to it.
#include "platform/SoundFrameConverter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <gtest/gtest.h>

#include <memory>

namespace {

struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;

// A frame of 1024 samples, every sample of every channel set to value.
Frame makeFrame(AVSampleFormat format, int channels, int rate, float value)
{
    Frame frame(av_frame_alloc());
    frame->format = format;
    frame->sample_rate = rate;
    frame->nb_samples = 1024;
    av_channel_layout_default(&frame->ch_layout, channels);
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    for (int plane = 0; plane < (av_sample_fmt_is_planar(format) ? channels : 1); ++plane) {
        const int count = frame->nb_samples * (av_sample_fmt_is_planar(format) ? 1 : channels);
        for (int i = 0; i < count; ++i) {
            if (format == AV_SAMPLE_FMT_FLTP)
                reinterpret_cast<float*>(frame->extended_data[plane])[i] = value;
            else
                reinterpret_cast<std::int16_t*>(frame->extended_data[plane])[i] = std::int16_t(value * 32767);
        }
    }
    return frame;
}

using platform::SoundFrameConverter;
using Samples = std::vector<std::int16_t>;

TEST(SoundFrameConverter, LaterFramesKeepTheFirstFramesForm)
{
    SoundFrameConverter converter;
    EXPECT_FALSE(converter.outputFormat());

    const Frame stereo = makeFrame(AV_SAMPLE_FMT_FLTP, 2, 48000, 0.25f);
    const Samples first = converter.convert(stereo.get());
    ASSERT_TRUE(converter.outputFormat());
    EXPECT_EQ(converter.outputFormat()->channels, 2);
    EXPECT_EQ(converter.outputFormat()->sampleRate, 48000);
    ASSERT_EQ(first.size(), 1024u * 2);
    EXPECT_NEAR(first[0], 8192, 2);

    // One plane where the resampler was set for two.
    const Frame mono = makeFrame(AV_SAMPLE_FMT_FLTP, 1, 48000, 0.5f);
    const Samples second = converter.convert(mono.get());
    ASSERT_EQ(second.size(), 1024u * 2) << "still stereo";
    EXPECT_EQ(second[10], second[11]) << "the one channel on both sides";
    EXPECT_GT(second[10], 8192);

    // Already in the output's form: the bytes as they are.
    const Frame same = makeFrame(AV_SAMPLE_FMT_S16, 2, 48000, 0.125f);
    const Samples third = converter.convert(same.get());
    const auto* given = reinterpret_cast<const std::int16_t*>(same->data[0]);
    EXPECT_EQ(third, Samples(given, given + 1024 * 2));

    // Another rate and eight channels: resampled to stereo at 48 kHz.
    const Frame other = makeFrame(AV_SAMPLE_FMT_S16, 8, 44100, 0.125f);
    const Samples fourth = converter.convert(other.get());
    EXPECT_EQ(fourth.size() % 2, 0u);
    EXPECT_LE(fourth.size(), std::size_t(1024 * 48000 / 44100 + 64) * 2);
    EXPECT_EQ(converter.outputFormat()->channels, 2);

    EXPECT_TRUE(converter.convert(nullptr).empty());
}

TEST(SoundFrameConverter, AGivenFormIsKeptFromTheFirstFrame)
{
    SoundFrameConverter converter({48000, 2});
    ASSERT_TRUE(converter.outputFormat());
    EXPECT_EQ(converter.outputFormat()->channels, 2);
    const Frame mono = makeFrame(AV_SAMPLE_FMT_FLTP, 1, 48000, 0.5f);
    const Samples samples = converter.convert(mono.get());
    ASSERT_EQ(samples.size(), 1024u * 2);
    EXPECT_EQ(samples[0], samples[1]);
}

} // namespace
