// The 8/16 kHz converter, the two-frame mixer and the noise generator: the
// fixed-point cases, and the converter's quality beside speexdsp (quality 3)
// and libswresample on the same signals.
#include "SignalMeasure.h"
#include "voice_engine/nar/AudioMixer.h"
#include "voice_engine/nar/SamplingRateConverter.h"

#include <gtest/gtest.h>
#include <speex/speex_resampler.h>
extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

using namespace voice_signal;

constexpr int kFrame = 320; // 20 ms at 16 kHz

struct Converter {
    NAR_ConvertBlock block{};
    NAR_ConvertState* state = nullptr;

    explicit Converter(int mode)
    {
        block.mode = int16_t(mode);
        block.inputRate = mode == 0 ? 8000 : 16000;
        block.outputRate = mode == 0 ? 16000 : 8000;
        block.frameLength = kFrame;
        state = NAR_ConvertSamplingRateInit(&block);
    }
    ~Converter() { NAR_ConvertSamplingRateExit(state); }

    // Whole frames of in through the converter.
    std::vector<int16_t> run(const std::vector<int16_t>& in)
    {
        const size_t inFrame = block.mode == 0 ? kFrame / 2 : kFrame;
        const size_t outFrame = block.mode == 0 ? kFrame : kFrame / 2;
        std::vector<int16_t> out;
        for (size_t at = 0; at + inFrame <= in.size(); at += inFrame) {
            std::copy_n(in.begin() + long(at), inFrame, block.input);
            EXPECT_EQ(NAR_ConvertSamplingRate(state, &block), 0);
            out.insert(out.end(), block.output, block.output + outFrame);
        }
        return out;
    }
};

std::vector<int16_t> speexConvert(const std::vector<int16_t>& in, int from, int to)
{
    int error = 0;
    SpeexResamplerState* s = speex_resampler_init(1, uint32_t(from), uint32_t(to), 3, &error);
    std::vector<int16_t> out(in.size() * size_t(to) / size_t(from) + 16);
    spx_uint32_t inLength = spx_uint32_t(in.size()), outLength = spx_uint32_t(out.size());
    speex_resampler_process_int(s, 0, in.data(), &inLength, out.data(), &outLength);
    speex_resampler_destroy(s);
    out.resize(outLength);
    return out;
}

std::vector<int16_t> swrConvert(const std::vector<int16_t>& in, int from, int to)
{
    SwrContext* swr = nullptr;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_S16, to, &mono, AV_SAMPLE_FMT_S16, from, 0, nullptr);
    swr_init(swr);
    std::vector<int16_t> out(in.size() * size_t(to) / size_t(from) + 256);
    const uint8_t* src = reinterpret_cast<const uint8_t*>(in.data());
    uint8_t* dst = reinterpret_cast<uint8_t*>(out.data());
    int n = swr_convert(swr, &dst, int(out.size()), &src, int(in.size()));
    swr_free(&swr);
    out.resize(size_t(std::max(n, 0)));
    return out;
}

double sinadOf(const std::vector<int16_t>& out, double frequency, double rate)
{
    // Skip the filters' start-up, measure over whole periods' worth of samples.
    return fitSine(toDouble(out), frequency, rate, out.size() / 4, out.size() - 64).sinadDb();
}

TEST(RateConverter, SilenceAndConstantsSettleAfterOneFrame)
{
    Converter down(1);
    std::vector<int16_t> silent = down.run(std::vector<int16_t>(kFrame, 0));
    EXPECT_EQ(silent, std::vector<int16_t>(kFrame / 2, 0));

    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        Converter c(mode);
        const size_t in = mode == 0 ? kFrame / 2 : kFrame;
        std::vector<int16_t> out = c.run(std::vector<int16_t>(in * 3, 1000));
        const size_t outFrame = out.size() / 3;
        for (size_t i = outFrame; i < out.size(); ++i)
            ASSERT_EQ(out[i], 1000) << "sample " << i;
    }
}

TEST(RateConverter, BadRatesModesAndLengthsChangeNothing)
{
    Converter c(1);
    std::fill_n(c.block.output, kFrame, int16_t(7));
    c.block.inputRate = 44100 - 65536; // 44100 as the 16-bit field holds it
    EXPECT_EQ(NAR_ConvertSamplingRate(c.state, &c.block), 2);
    c.block.inputRate = 16000;
    c.block.outputRate = 11025;
    EXPECT_EQ(NAR_ConvertSamplingRate(c.state, &c.block), 3);
    c.block.outputRate = 8000;
    c.state->mode = 2;
    EXPECT_EQ(NAR_ConvertSamplingRate(c.state, &c.block), 1);
    EXPECT_TRUE(std::all_of(c.block.output, c.block.output + kFrame, [](int16_t s) { return s == 7; }));

    NAR_ConvertBlock tooLong{};
    tooLong.frameLength = 640;
    EXPECT_EQ(NAR_ConvertSamplingRateInit(&tooLong), nullptr);
}

TEST(RateConverter, OneKilohertzKeepsSixtyDecibelsSinadBothWays)
{
    const std::vector<int16_t> wide = tone(1000, 16000, 16384, 16000);
    const std::vector<int16_t> narrow = tone(1000, 8000, 16384, 8000);
    const double down = sinadOf(Converter(1).run(wide), 1000, 8000);
    const double up = sinadOf(Converter(0).run(narrow), 1000, 16000);
    EXPECT_GE(down, 60);
    EXPECT_GE(up, 60);
    const double speexDown = sinadOf(speexConvert(wide, 16000, 8000), 1000, 8000);
    const double speexUp = sinadOf(speexConvert(narrow, 8000, 16000), 1000, 16000);
    const double swrDown = sinadOf(swrConvert(wide, 16000, 8000), 1000, 8000);
    const double swrUp = sinadOf(swrConvert(narrow, 8000, 16000), 1000, 16000);
    std::printf("SINAD of a 1 kHz tone at -6 dBFS, down / up (dB):\n"
                "  ours %.1f / %.1f, speexdsp q3 %.1f / %.1f, libswresample %.1f / %.1f\n",
                down, up, speexDown, speexUp, swrDown, swrUp);
}

TEST(RateConverter, FiveKilohertzIsRemovedWhenDownSampling)
{
    const std::vector<int16_t> in = tone(5000, 16000, 16384, 16000);
    const std::vector<int16_t> out = Converter(1).run(in);
    const double loss = 20 * std::log10(rms(in) / std::max(rms(out, out.size() / 4), 1e-3));
    const std::vector<int16_t> reference = speexConvert(in, 16000, 8000);
    const double speex = 20 * std::log10(rms(in) / std::max(rms(reference, reference.size() / 4), 1e-3));
    std::printf("5 kHz tone lost when down-sampled: ours %.1f dB, speexdsp q3 %.1f dB\n", loss, speex);
    EXPECT_GE(loss, 55);
}

TEST(RateConverter, PassBandIsFlatWithinATenthOfADecibel)
{
    for (int mode : {0, 1}) {
        const double inRate = mode == 0 ? 8000 : 16000, outRate = mode == 0 ? 16000 : 8000;
        double lowest = 1e9, highest = -1e9;
        for (double f = 100; f <= 3400; f += 100) {
            const std::vector<int16_t> out = Converter(mode).run(tone(f, inRate, 16384, size_t(inRate)));
            const SineFit fit = fitSine(toDouble(out), f, outRate, out.size() / 4, out.size() - 64);
            const double gain = 20 * std::log10(fit.amplitude / 16384);
            lowest = std::min(lowest, gain);
            highest = std::max(highest, gain);
        }
        EXPECT_LE(highest - lowest, 0.1) << "mode " << mode << ": " << lowest << " .. " << highest << " dB";
    }
}

TEST(AudioMixer, SumsBeyondSixteenBitsTakeTheFixedValues)
{
    std::vector<int16_t> a(320, 20000), b(320, 20000), out(320, 1);
    EXPECT_EQ(NAR_AudioMixer(a.data(), b.data(), out.data(), 0), 0);
    EXPECT_EQ(out[0], 24000);
    EXPECT_EQ(out[159], 24000);
    EXPECT_EQ(out[160], 1); // mode 0 mixes 160 samples
    std::fill(a.begin(), a.end(), -20000);
    std::fill(b.begin(), b.end(), -20000);
    NAR_AudioMixer(a.data(), b.data(), out.data(), 1);
    EXPECT_EQ(out[319], -24001);
    a[0] = 100;
    b[0] = -300;
    NAR_AudioMixer(a.data(), b.data(), out.data(), 1);
    EXPECT_EQ(out[0], -200);
    out.assign(320, 5);
    NAR_AudioMixer(a.data(), b.data(), out.data(), 2);
    EXPECT_EQ(out[0], 5);
}

TEST(NoiseGenerator, SequencePeriodAndLevel)
{
    int16_t seed = 0;
    EXPECT_EQ(NAE_Random(&seed), 13849);
    EXPECT_EQ(NAE_Random(&seed), -26722);
    EXPECT_EQ(seed, -26722);

    seed = 0;
    double sum = 0;
    int period = 0;
    do {
        const int16_t v = NAE_Random(&seed);
        sum += double(v) * v;
        ++period;
    } while (seed != 0 && period <= 70000);
    EXPECT_EQ(period, 65536);
    EXPECT_NEAR(std::sqrt(sum / period), 18918, 20);
}

} // namespace
