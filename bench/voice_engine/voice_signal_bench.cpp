// voice_signal_bench: the cost per stream of the voice classifier (per 10 ms
// frame) and of the 8/16 kHz converter (per 20 ms frame), each beside
// speexdsp's resampler at quality 3 on the same frames in the same run,
// rounds interleaved, medians reported with the share of one core.
//   voice_signal_bench [--seconds S] [--rounds R]
#include "voice_engine/jbcplc/VoiceClassifier.h"
#include "voice_engine/nar/SamplingRateConverter.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Speech-like test signal: voiced bursts with a wandering pitch, pauses with
// low noise, noise bursts, so every classifier stage runs.
std::vector<int16_t> testSignal(int rate, double seconds)
{
    std::mt19937 random(5);
    std::normal_distribution<double> noise;
    const size_t count = size_t(rate * seconds);
    std::vector<int16_t> out(count);
    double phase = 0;
    for (size_t i = 0; i < count; ++i) {
        const double t = double(i) / rate;
        const int segment = int(t / 0.4) % 4;
        double v = 30 * noise(random);
        if (segment == 1 || segment == 2) {
            phase = std::fmod(phase + (110 + 30 * std::sin(2 * M_PI * 0.7 * t)) / rate, 1.0);
            v += 9000 * (2 * phase - 1);
        } else if (segment == 3) {
            v += 3000 * noise(random);
        }
        out[i] = int16_t(std::clamp(std::lround(v), -32768L, 32767L));
    }
    return out;
}

// ns per frame of one pass over the frames.
double timed(size_t frames, const std::function<void(size_t)>& one)
{
    const auto start = Clock::now();
    for (size_t k = 0; k < frames; ++k)
        one(k);
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / double(frames);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void report(const char* what, double ns, double periodNs, double referenceNs)
{
    std::printf("%-40s %9.0f ns  %7.4f %% of a core   speexdsp q3 %8.0f ns  ratio %5.2f\n", what, ns,
                100 * ns / periodNs, referenceNs, ns / referenceNs);
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = 20;
    int rounds = 9;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--seconds")
            seconds = std::max(1.0, std::atof(argv[i + 1]));
        else if (std::string(argv[i]) == "--rounds")
            rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    Init_VC_table();
    volatile int sink = 0;

    std::printf("classifier: %.0f s of signal per round, median of %d rounds\n", seconds, rounds);
    for (int rate : {8000, 16000, 24000}) {
        const std::vector<int16_t> signal = testSignal(rate, seconds);
        const size_t frame = size_t(rate / 100), frames = signal.size() / frame;
        std::vector<double> ours, speex;
        std::vector<int16_t> narrow(80);
        for (int round = 0; round < rounds; ++round) {
            SignalClassifier vc;
            vc.rate = rate;
            Init_VC(vc);
            ours.push_back(timed(frames, [&](size_t k) {
                Classify_Signal(signal.data() + k * frame, vc);
                sink = sink + vc.cls;
            }));
            Release_VC(vc);
            // The reference: speexdsp bringing the same frames to 8 kHz.
            int error = 0;
            SpeexResamplerState* s = speex_resampler_init(1, spx_uint32_t(rate), 8000, 3, &error);
            speex.push_back(timed(frames, [&](size_t k) {
                spx_uint32_t in = spx_uint32_t(frame), out = 80;
                speex_resampler_process_int(s, 0, signal.data() + k * frame, &in, narrow.data(), &out);
            }));
            speex_resampler_destroy(s);
        }
        const std::string what = "Classify_Signal at " + std::to_string(rate) + " Hz, per 10 ms";
        report(what.c_str(), median(ours), 10e6, median(speex));
    }

    std::printf("converter: 20 ms frames of 320 samples at 16 kHz (160 at 8 kHz)\n");
    const std::vector<int16_t> wide = testSignal(16000, seconds), narrowSignal = testSignal(8000, seconds);
    const size_t frames = wide.size() / 320;
    for (int mode : {1, 0}) {
        const std::vector<int16_t>& in = mode == 1 ? wide : narrowSignal;
        const size_t inFrame = mode == 1 ? 320 : 160;
        std::vector<double> ours, speex;
        std::vector<int16_t> out(320);
        for (int round = 0; round < rounds; ++round) {
            NAR_ConvertBlock block{};
            block.mode = int16_t(mode);
            block.inputRate = mode == 1 ? 16000 : 8000;
            block.outputRate = mode == 1 ? 8000 : 16000;
            block.frameLength = 320;
            NAR_ConvertState* state = NAR_ConvertSamplingRateInit(&block);
            ours.push_back(timed(frames, [&](size_t k) {
                std::copy_n(in.data() + k * inFrame, inFrame, block.input);
                NAR_ConvertSamplingRate(state, &block);
                sink = sink + block.output[0];
            }));
            NAR_ConvertSamplingRateExit(state);
            int error = 0;
            SpeexResamplerState* s = speex_resampler_init(1, spx_uint32_t(block.inputRate),
                                                          spx_uint32_t(block.outputRate), 3, &error);
            speex.push_back(timed(frames, [&](size_t k) {
                spx_uint32_t n = spx_uint32_t(inFrame), m = 320;
                speex_resampler_process_int(s, 0, in.data() + k * inFrame, &n, out.data(), &m);
            }));
            speex_resampler_destroy(s);
        }
        report(mode == 1 ? "NAR_ConvertSamplingRate 16 -> 8 kHz" : "NAR_ConvertSamplingRate 8 -> 16 kHz",
               median(ours), 20e6, median(speex));
    }
    return sink == 12345 ? 1 : 0;
}
