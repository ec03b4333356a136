// jitter_buffer_bench: 60 s of speech as PCMU and as AMR-WB through the
// standard trace (40 ms delay plus gamma jitter of mean 20 ms, 1 % loss,
// 0.5 % of packets 150 ms late, fixed seed): CPU per second of audio as a
// share of one core (input, decoding, classifier and playout), decoding
// alone timed in the same run, latency and the concealed, merged and
// dropped rates.
//   jitter_buffer_bench [--seconds S] [--rounds R]
#include "ReplayHarness.h"
#include "VoiceCorpus.h"

#include "InteropSupport.h"

#include <opencore-amrwb/dec_if.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace jbc_test;

namespace {

using Clock = std::chrono::steady_clock;

Pcm speechFor(int rate, double seconds)
{
    const voice_corpus::Programs programs = voice_corpus::Programs::find();
    Pcm one;
    if (programs.complete()) {
        voice_interop::ScratchDir scratch;
        const voice_corpus::Utterance u[] = {
            {"Hello, this is a test call from the new office, can you hear me?", "en-us+m7", 150, 40},
            {"I will send the documents tonight after dinner.", "en-gb+f5", 185, 65},
            {"Good morning, the train to London leaves in ten minutes.", "en-gb-x-rp+m2", 140, 55},
        };
        for (const auto& x : u) {
            const Pcm part = voice_corpus::speak(programs, x, rate, scratch.path());
            one.insert(one.end(), part.begin(), part.end());
            const Pcm pause = voice_corpus::silence(0.5, rate);
            one.insert(one.end(), pause.begin(), pause.end());
        }
    }
    if (one.empty()) {
        std::fprintf(stderr, "espeak-ng or sox missing: a 200 Hz tone stands in for speech\n");
        one = sine(200, rate, size_t(rate), 8000);
    }
    Pcm out;
    while (out.size() < size_t(rate * seconds))
        out.insert(out.end(), one.begin(), one.end());
    out.resize(size_t(rate * seconds));
    return out;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Decoding alone: every sent frame through the same decoder, seconds.
double decodeOnly(const std::vector<SentPacket>& sent, bool wide)
{
    int16_t out[640];
    const auto start = Clock::now();
    if (wide) {
        void* d = D_IF_init();
        for (const SentPacket& p : sent)
            D_IF_decode(d, p.payload.data() + 1, out, 0);
        D_IF_exit(d);
    } else {
        for (const SentPacket& p : sent)
            for (size_t i = 0; i < p.payload.size(); ++i)
                out[i % 640] = ulawExpandOne(p.payload[i]);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = 60;
    int rounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--seconds")
            seconds = std::atof(argv[i + 1]);
        else if (a == "--rounds")
            rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    TraceConfig trace;
    trace.seed = 2024;
    trace.delayMs = 40;
    trace.jitterMeanMs = 20;
    trace.lossIid = 0.01;
    trace.lateFraction = 0.005;

    std::printf("%-7s %9s %9s %9s | %8s %6s %6s %6s | %9s %8s %8s\n", "codec", "all %core", "decode", "jb only",
                "lat mean", "p50", "p95", "p99", "concealed", "merged", "dropped");
    for (bool wide : {false, true}) {
        const int rate = wide ? 16000 : 8000;
        const Pcm pcm = speechFor(rate, seconds);
        const auto sent = wide ? amrPackets(pcm, true) : pcmuPackets(pcm);
        const auto arrivals = makeTrace(sent, trace);
        const double audio = double(sent.size()) * 0.02;
        std::vector<double> all, decode;
        ReplayResult last;
        for (int r = 0; r < rounds; ++r) {
            Instance inst(wide ? codec("AMR-WB", 96, 16000, 23850) : codec("PCMU", 0, 8000, 64000));
            AmrDecoders decoders;
            inst.jbc().decoder = &decoders;
            const auto start = Clock::now();
            last = replay(inst, sent, arrivals, audio * 1000.0 + 40.0, 1.0f, true);
            all.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            decode.push_back(decodeOnly(sent, wide));
        }
        const double allShare = median(all) / audio * 100.0, decodeShare = median(decode) / audio * 100.0;
        const double steps = double(last.stepCounts.size());
        double sum = 0;
        for (double v : last.latencySamples)
            sum += v;
        const double mean = last.latencySamples.empty() ? 0 : sum / double(last.latencySamples.size());
        std::printf("%-7s %8.3f%% %8.3f%% %8.3f%% | %6.1fms %6.1f %6.1f %6.1f | %8.2f%% %7.2f%% %7.2f%%\n",
                    wide ? "AMR-WB" : "PCMU", allShare, decodeShare, allShare - decodeShare, mean,
                    percentile(last.latencySamples, 0.5), percentile(last.latencySamples, 0.95),
                    percentile(last.latencySamples, 0.99), 100.0 * last.counts.concealed / steps,
                    100.0 * last.counts.merged / steps,
                    100.0 * (last.counts.droppedSilence + last.counts.droppedFifo) / steps);
    }
    std::printf("share of one core = time per second of audio; latency = arrival to playout, ms "
                "(the delay line not included); rates per 10 ms step\n");
    return 0;
}
