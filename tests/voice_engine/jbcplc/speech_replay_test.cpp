// Replays of espeak-ng speech: concealment quality against silence
// insertion and previous-frame repetition measured in the same run, and a
// flat latency over five minutes with the sender's clock off by 0.5 %.
#include "ReplayHarness.h"
#include "SpeechQuality.h"
#include "VoiceCorpus.h"

#include "InteropSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

using namespace jbc_test;

namespace {

// Speech with pauses at the rate, made once per run.
const Pcm& speech(int rate)
{
    // Slot 0 holds the 8000 Hz speech and slot 1 the 16000 Hz speech; another rate would land in
    // slot 0, so callers pass just these two.
    static Pcm cache[2];
    Pcm& out = cache[rate == 16000];
    // An empty slot means not made yet or failed, so a failed attempt is repeated on the next
    // call. Callers check for empty before they use the samples.
    if (!out.empty())
        return out;
    const voice_corpus::Programs programs = voice_corpus::Programs::find();
    if (!programs.complete())
        return out;
    voice_interop::ScratchDir scratch;
    const voice_corpus::Utterance utterances[] = {
        {"Hello, this is a test call from the new office, can you hear me?", "en-us+m7", 150, 40},
        {"I will send the documents tonight after dinner.", "en-gb+f5", 185, 65},
        {"Good morning, the train to London leaves in ten minutes.", "en-gb-x-rp+m2", 140, 55},
        {"Please call me back when you have a moment.", "en-us+f3", 160, 50},
    };
    out = voice_corpus::silence(0.5, rate);
    for (const auto& u : utterances) {
        const Pcm part = voice_corpus::speak(programs, u, rate, scratch.path());
        // One failed utterance discards the parts already joined, so the cache holds the whole
        // sequence or nothing.
        if (part.empty())
            return out = Pcm();
        out.insert(out.end(), part.begin(), part.end());
        const Pcm pause = voice_corpus::silence(0.6, rate);
        out.insert(out.end(), pause.begin(), pause.end());
    }
    return out;
}

// The output's offset from the reference near position at, by the best
// normalised correlation of the 20 ms before it.
long localOffset(const Pcm& out, const Pcm& ref, size_t at, int frame, long guess)
{
    // The guess comes back unchanged when no candidate window fits inside out.
    long best = guess;
    // Starts below the -1 given to a silent window, so the first window that fits is taken; on
    // equal scores the smallest offset stays.
    double bestScore = -2;
    // Searches 60 ms either way in steps of one sample: with frame 160 and guess 0, k runs from
    // -480 to 480.
    for (long k = guess - 3 * frame; k <= guess + 3 * frame; ++k) {
        if (long(at) + k - frame < 0 || size_t(long(at) + k) > out.size())
            continue;
        double xy = 0, xx = 0, yy = 0;
        // The negative i reads the frame before at, so at must be at least one frame; the unsigned
        // sum wraps back to the right index.
        for (int i = -frame; i < 0; ++i) {
            const double x = ref[at + size_t(i)], y = out[size_t(long(at) + k + i)];
            xy += x * y, xx += x * x, yy += y * y;
        }
        const double score = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : -1;
        if (score > bestScore) {
            bestScore = score;
            best = k;
        }
    }
    return best;
}

struct Comparison {
    Quality ours, silence, repetition;
};

// Concealed stretches (speech only) against the reference, beside silence
// insertion and repetition of the previous frame.
Comparison compare(const Pcm& out, const Pcm& ref, const std::vector<bool>& lost, int frame, long startOffset)
{
    QualityMeter ours, silent, repeated;
    long offset = startOffset;
    const Pcm zeros(size_t(frame), 0);
    // Starting at 2 leaves room for lost[k - 1], for the frame that repetition copies and for the
    // window localOffset reads before at.
    for (size_t k = 2; k + 1 < lost.size(); ++k) {
        // Scores only the first frame of each run of losses: with 7, 8 and 9 lost, just 7 counts.
        // The frame before it was not lost, so it can serve for both alignment and repetition.
        if (!lost[k] || lost[k - 1])
            continue;
        const size_t at = k * size_t(frame);
        // Compared below as a mean square, where 1e4 is an RMS of 100 in sample units.
        double energy = 0;
        for (int i = 0; i < frame; ++i)
            energy += double(ref[at + size_t(i)]) * ref[at + size_t(i)];
        if (energy / frame < 1e4) // speech only: about -30 dB below full scale
            continue;
        // Each match is the guess for the next loss, so the search can follow a shift that adds up
        // to more than its 60 ms reach.
        offset = localOffset(out, ref, at, frame, offset);
        if (long(at) + offset < 0 || size_t(long(at) + offset + frame) > out.size())
            continue;
        // All three meters get the same reference frame, or none does when the output frame is out
        // of range, so their results stay comparable.
        ours.add(&ref[at], &out[size_t(long(at) + offset)], frame);
        silent.add(&ref[at], zeros.data(), frame);
        repeated.add(&ref[at], &ref[at - size_t(frame)], frame);
    }
    return {ours.result(), silent.result(), repeated.result()};
}

void report(const char* name, const Comparison& c)
{
    std::printf("%s: %d frames  LSD ours %.2f dB, silence %.2f dB, repetition %.2f dB;"
                "  segSNR ours %.2f dB, silence %.2f dB, repetition %.2f dB\n",
                name, c.ours.frames, c.ours.lsdDb, c.silence.lsdDb, c.repetition.lsdDb, c.ours.segSnrDb,
                c.silence.segSnrDb, c.repetition.segSnrDb);
}

} // namespace

TEST(JitterBufferSpeech, ConcealmentBeatsSilenceAndMatchesRepetition)
{
    if (speech(8000).empty() || speech(16000).empty())
        GTEST_SKIP() << "espeak-ng or sox is missing; CI installs them through scripts/deps/voice.list";
    struct Case {
        const char* name;
        bool wide;
        double loss;
    };
    for (const Case& c : {Case{"PCMU 5 %", false, 0.05}, Case{"PCMU 10 %", false, 0.10},
                          Case{"AMR-WB 5 %", true, 0.05}, Case{"AMR-WB 10 %", true, 0.10}}) {
        SCOPED_TRACE(c.name);
        const int rate = c.wide ? 16000 : 8000, frame = rate / 50;
        const Pcm& pcm = speech(rate);
        Instance inst(c.wide ? codec("AMR-WB", 96, 16000, 23850) : codec("PCMU", 0, 8000, 64000));
        AmrDecoders decoders;
        inst.jbc().decoder = &decoders;
        const auto sent = c.wide ? amrPackets(pcm, true) : pcmuPackets(pcm);
        // The reference is the same packets decoded without a loss.
        Instance clean(inst.info);
        // The clean run has decoders of its own, so that decoding state from one replay cannot
        // reach the other.
        AmrDecoders cleanDecoders;
        clean.jbc().decoder = &cleanDecoders;
        TraceConfig none;
        const auto reference = replay(clean, sent, makeTrace(sent, none), double(sent.size()) * 20.0 + 40.0);
        // Reference aligned to the packets: drop the start-up delay.
        const long lead = long(reference.firstStartedStep) * frame / 2;
        Pcm ref(reference.output.begin() + std::min<long>(lead, long(reference.output.size())),
                reference.output.end());
        // Brings the reference to the input's length, so a short replay ends in zeros instead of
        // ending early.
        ref.resize(pcm.size(), 0);

        TraceConfig t;
        // The fixed seed makes every case draw its losses from the same starting point, run after
        // run.
        t.seed = 11;
        t.lossIid = c.loss;
        std::vector<bool> lost;
        const auto r = replay(inst, sent, makeTrace(sent, t, &lost), double(sent.size()) * 20.0 + 40.0);
        // Once playout has started, losses must not change the step size: 80 samples at 8 kHz, 160
        // at 16 kHz.
        for (size_t k = size_t(r.firstStartedStep); k < r.stepCounts.size(); ++k)
            ASSERT_EQ(r.stepCounts[k], frame / 2) << k;
        // Cut by the clean run's lead, so the comparison can start at offset 0; localOffset
        // absorbs a different start-up delay.
        const Pcm out(r.output.begin() + std::min<long>(lead, long(r.output.size())), r.output.end());
        const Comparison cmp = compare(out, ref, lost, frame, 0);
        report(c.name, cmp);
        // With ten scored frames or fewer the averages would say little, so the case stops here.
        ASSERT_GT(cmp.ours.frames, 10);
        EXPECT_LT(cmp.ours.lsdDb, cmp.silence.lsdDb);
        // A lower value is better. Repetition gets 5 % of slack: at 10 dB for repetition, ours may
        // reach 10.5 dB. The segSNR figures are printed but not checked.
        EXPECT_LE(cmp.ours.lsdDb, cmp.repetition.lsdDb * 1.05);
    }
}

TEST(JitterBufferSpeech, LatencyStaysFlatWithTheSenderClockOffByHalfAPercent)
{
    if (speech(8000).empty())
        GTEST_SKIP() << "espeak-ng or sox is missing; CI installs them through scripts/deps/voice.list";
    Pcm pcm;
    // Ends only because the speech is known not to be empty here.
    while (pcm.size() < size_t(8000 * 300))
        pcm.insert(pcm.end(), speech(8000).begin(), speech(8000).end());
    pcm.resize(size_t(8000 * 300));
    // Uncorrected, 0.5 % over 300 s would add up to 1.5 s, far beyond the 40 ms allowed below.
    for (double skew : {0.005, -0.005}) {
        SCOPED_TRACE(skew);
        Instance inst(codec("PCMU", 0, 8000, 64000));
        const auto sent = pcmuPackets(pcm, skew);
        TraceConfig t;
        t.seed = 5;
        t.jitterMeanMs = 10;
        // Taken from the last send time, because the skew makes the packet count times 20 ms
        // inexact.
        const double duration = sent.back().sendMs + 40.0;
        const auto r = replay(inst, sent, makeTrace(sent, t), duration);
        const auto& l = r.latencyPerSecond;
        // Enough seconds to keep the two one-minute windows apart; the first window also leaves
        // out second 0, the start-up.
        ASSERT_GE(l.size(), 240u);
        const double first = std::accumulate(l.begin() + 1, l.begin() + 61, 0.0) / 60.0;
        const double last = std::accumulate(l.end() - 60, l.end(), 0.0) / 60.0;
        std::printf("skew %+.3f: latency first minute %.1f ms, last minute %.1f ms\n", skew, first, last);
        EXPECT_NEAR(last, first, 40.0);
        for (size_t k = size_t(r.firstStartedStep); k < r.stepCounts.size(); ++k)
            ASSERT_EQ(r.stepCounts[k], 80) << k;
    }
}
