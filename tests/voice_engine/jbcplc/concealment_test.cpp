// Loss concealment: the attenuation curves and lag window to their digits,
// the predictor on silent input, the silence extension, and a long loss
// fading to silence.
#include "ReplayHarness.h"

#include "voice_engine/jbcplc/ConcealmentTables.h"
#include "voice_engine/jbcplc/LossConcealment.h"
#include "voice_engine/jbcplc/SampleOps.h"

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrwb/dec_if.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <set>
#include <string>

using namespace jbc_test;

TEST(JitterBufferConcealment, CurvesTakeTheGainToSilenceOverTwentyFourBlocks)
{
    const int blocks[] = {80, 160, 240};
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        double fall0 = 0, fall1 = 0, first100ms = 0;
        for (int k = 0; k < 24; ++k) {
            fall0 += double(atten0[r][k]) * blocks[r];
            fall1 += double(atten1[r][k]) * blocks[r];
            if (k < 10)
                first100ms += double(atten0[r][k]) * blocks[r];
            // The wider rows are the 8 kHz row divided by the rate ratio.
            EXPECT_NEAR(atten0[r][k] * (r + 1), atten0[0][k], atten0[0][k] * 2e-3);
            EXPECT_NEAR(atten1[r][k] * (r + 1), atten1[0][k], atten1[0][k] * 2e-3);
        }
        EXPECT_NEAR(fall0, 1.0, 2e-3);
        EXPECT_NEAR(fall1, 0.99, 2e-3);
        EXPECT_NEAR(first100ms, 0.01, 1e-4);
    }
    EXPECT_FLOAT_EQ(atten0[0][22], 2.75e-3f);
    EXPECT_FLOAT_EQ(atten1[0][8], 7.75e-4f);
    EXPECT_FLOAT_EQ(atten0[2][0], 4.16e-6f);
    const float lag[5] = {1.00003004f, 0.999876618f, 0.999506652f, 0.998890281f, 0.99802804f};
    EXPECT_TRUE(std::equal(lag, lag + 5, windowPostProcessAutoCorrelation));
}

TEST(JitterBufferConcealment, SilentInputGivesAZeroPredictorWithoutTheIllConditionLine)
{
    float zeros[160] = {}, windowed[160], r[5], a[4] = {1, 1, 1, 1};
    testing::internal::CaptureStderr();
    autocorrelation2(zeros, windowed, 80, r);
    durbin2(r, a);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(std::count(a, a + 4, 0.0f), 4);
    // A lag-0 value that is tiny but not zero is reported.
    const float tiny[5] = {1e-12f, 0, 0, 0, 0};
    testing::internal::CaptureStderr();
    durbin2(tiny, a);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Ill condition in durbin. ");
}

TEST(JitterBufferConcealment, ConcealedSilenceIsExtendedByZeroToThirtyNineSamples)
{
    Instance inst(codec("PCMU", 0, 8000, 64000));
    JBC_GlobVars_t& jbc = inst.jbc();
    for (int i = 0; i < jbc.historyLength; ++i)
        jbc.history[i] = float((i * 37) % 200 - 100);
    jbc.currentClass = 0;
    jbc.concealedCount = 1; // a later step: history is repeated
    std::set<int> extras;
    float out[kJbcCarryMax];
    for (int k = 0; k < 200; ++k) {
        const int n = scalePacket(jbc.frameA, jbc.frameB, jbc.frameA.delayed, out, jbc, 50, kScaleConceal);
        ASSERT_GE(n, 50);
        ASSERT_LE(n, 89);
        extras.insert(n - 50);
    }
    EXPECT_GT(extras.size(), 20u);
}

TEST(JitterBufferConcealment, ALossLongerThan240MillisecondsFadesToSilence)
{
    const Pcm tone = sine(400, 8000, 8000 * 3, 10000);
    const auto sent = pcmuPackets(tone);
    std::vector<Arrival> arrivals;
    // 1 s in time, then 800 ms lost, then the rest.
    for (size_t i = 0; i < sent.size(); ++i)
        if (i < 50 || i >= 90)
            arrivals.push_back({i, 40.0 + 20.0 * double(i)});
    Instance inst(codec("PCMU", 0, 8000, 64000));
    const auto r = replay(inst, sent, arrivals, 3000);
    // The loss starts about 1040 ms in (40 ms delay, a step of start-up):
    // from 300 ms into it until it ends everything is silent.
    const size_t from = size_t((1040 + 300) * 8), to = size_t((1040 + 700) * 8);
    int peak = 0;
    for (size_t i = from; i < to; ++i)
        peak = std::max(peak, std::abs(int(r.output[i])));
    EXPECT_EQ(peak, 0);
    // Before 200 ms of loss the concealment still sounds.
    int early = 0;
    for (size_t i = size_t(1040 * 8 + 400); i < size_t((1040 + 100) * 8); ++i)
        early = std::max(early, std::abs(int(r.output[i])));
    EXPECT_GT(early, 2000);
    // Real signal returns afterwards.
    int late = 0;
    for (size_t i = size_t(2100 * 8); i < size_t(2500 * 8); ++i)
        late = std::max(late, std::abs(int(r.output[i])));
    EXPECT_GT(late, 8000);
}

// The windows' step 2 pi / (2n - 1) makes their sum one to within pi / (2n - 1).
TEST(JitterBufferConcealment, CrossFadeWindowsSumToAboutOne)
{
    float a[40], b[40], out[40];
    std::fill(a, a + 40, 1000.0f);
    std::fill(b, b + 40, 1000.0f);
    overlapadd_f(a, b, out, 40);
    for (float v : out)
        EXPECT_NEAR(v, 1000.0f, 1000.0f * float(M_PI / 79.0));
    std::fill(b, b + 40, 0.0f);
    overlapadd_f(a, b, out, 40);
    EXPECT_NEAR(out[0], 1000.0f, 5.0f);
    EXPECT_LT(out[39], 5.0f);
}

namespace {

int rateOf(const char* name) { return std::strcmp(name, "AMR-WB") == 0 ? 16000 : 8000; }

// A replay of the tone (-15 dBFS RMS) with the given packets lost.
Pcm replayTone(const char* name, int lostFrom, int lostCount, double frequency)
{
    const bool amr = std::strncmp(name, "AMR", 3) == 0;
    const bool wide = std::strcmp(name, "AMR-WB") == 0;
    const int rate = rateOf(name);
    const Pcm tone = sine(frequency, rate, size_t(rate) * 2, 7600);
    const auto sent = amr ? amrPackets(tone, wide) : pcmuPackets(tone);
    std::vector<Arrival> arrivals;
    for (size_t i = 0; i < sent.size(); ++i)
        if (int(i) < lostFrom || int(i) >= lostFrom + lostCount)
            arrivals.push_back({i, 40.0 + 20.0 * double(i)});
    Instance inst(amr ? codec(name, 96, rate, 12200) : codec("PCMU", 0, rate, 64000));
    AmrDecoders decoders;
    inst.jbc().decoder = &decoders;
    return replay(inst, sent, arrivals, 2000).output;
}

// RMS of each 10 ms block of a replay of the tone with the given packets lost.
std::vector<double> blockLevels(const char* name, int lostFrom, int lostCount, double frequency = 1000)
{
    const int rate = rateOf(name);
    const auto output = replayTone(name, lostFrom, lostCount, frequency);
    const size_t b = size_t(rate / 100);
    std::vector<double> out;
    for (size_t k = 0; (k + 1) * b <= output.size(); ++k) {
        double sum = 0;
        for (size_t i = k * b; i < (k + 1) * b; ++i)
            sum += double(output[i]) * output[i];
        out.push_back(std::sqrt(sum / double(b)));
    }
    return out;
}

} // namespace

// A concealment starts after the last decoded sample: the samples decoded
// before a loss, the look-ahead the concealment analyses included, play as
// they were decoded, so a loss changes nothing that was received.
TEST(JitterBufferConcealment, SamplesDecodedBeforeALossPlayUnchanged)
{
    for (const char* name : {"PCMU", "AMR-WB", "AMR-NB"}) {
        SCOPED_TRACE(name);
        const int rate = rateOf(name), frame = rate / 50;
        const Pcm clean = replayTone(name, 0, 0, 440);
        const Pcm lossy = replayTone(name, 50, 1, 440);
        // The codec's own decode of the tone, to find where the first
        // packet's samples begin in the output.
        const Pcm tone = sine(440, rate, size_t(rate) * 2, 7600);
        Pcm decoded;
        if (std::strcmp(name, "PCMU") == 0) {
            for (const SentPacket& p : pcmuPackets(tone))
                for (uint8_t c : p.payload)
                    decoded.push_back(ulawExpandOne(c));
        } else {
            AmrDecoders own;
            for (const SentPacket& p : amrPackets(tone, rate == 16000)) {
                int16_t out[320];
                if (rate == 16000)
                    D_IF_decode(own.wb, p.payload.data() + 1, out, 0);
                else
                    Decoder_Interface_Decode(own.nb, p.payload.data() + 1, out, 0);
                decoded.insert(decoded.end(), out, out + frame);
            }
        }
        size_t start = 0;
        while (start < 4000 && !std::equal(decoded.begin(), decoded.begin() + 10 * frame, clean.begin() + long(start)))
            ++start;
        ASSERT_LT(start, 4000u);
        const size_t lostAt = start + size_t(50 * frame);
        ASSERT_LE(lostAt, lossy.size());
        const auto differs = std::mismatch(clean.begin(), clean.begin() + long(lostAt), lossy.begin());
        EXPECT_EQ(differs.first - clean.begin(), long(lostAt)) << "of " << lostAt;
    }
}

// One lost 20 ms packet in a steady -15 dBFS tone: neither the concealed
// blocks nor the real ones after them (decoded, merged, faded in) leave the
// level of the same blocks without the loss by more than 3 dB.
TEST(JitterBufferConcealment, SingleLostFrameKeepsTheLevelWithinThreeDecibels)
{
    // G.711 only: the AMR decoders come back from a loss on their own terms
    // (SingleLostAmrFrameIsNotHeldDownByTheDecoder).
    const std::pair<const char*, double> cases[] = {{"PCMU", 1000}, {"PCMU", 440}, {"PCMU", 210}};
    for (const auto& [name, frequency] : cases) {
        {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(int(frequency)) + " Hz");
            const std::vector<double> clean = blockLevels(name, 0, 0, frequency);
            const std::vector<double> lossy = blockLevels(name, 50, 1, frequency);
            ASSERT_EQ(clean.size(), lossy.size());
            // Packet 50 is played from block 104 on; look from there to 300 ms after.
            for (size_t k = 100; k < 134; ++k)
                EXPECT_NEAR(20 * std::log10(lossy[k] / clean[k]), 0.0, 3.0) << "block " << k;
        }
    }
}

// After a single loss the AMR decoders' own concealment, given a frame
// without data, holds the next frames down (20-28 dB for 20-40 ms on
// AMR-WB, 10-15 dB for a tenth of a second and more on AMR-NB at 210 Hz).
// In a steady tone no block of the 300 ms after the loss falls 10 dB below
// the lossless replay or rises 3 dB above it.
TEST(JitterBufferConcealment, SingleLostAmrFrameIsNotHeldDownByTheDecoder)
{
    for (const char* name : {"AMR-WB", "AMR-NB"}) {
        for (const double frequency : {1000.0, 440.0, 210.0}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(int(frequency)) + " Hz");
            const std::vector<double> clean = blockLevels(name, 0, 0, frequency);
            const std::vector<double> lossy = blockLevels(name, 50, 1, frequency);
            ASSERT_EQ(clean.size(), lossy.size());
            for (size_t k = 100; k < 134; ++k) {
                const double db = 20 * std::log10(std::max(lossy[k], 1.0) / clean[k]);
                EXPECT_GT(db, -10.0) << "block " << k;
                EXPECT_LT(db, 3.0) << "block " << k;
            }
        }
    }
}

// A burst of lost packets fades block by block as the attenuation curve of
// the tone's class says (atten0: 1 % in the first 100 ms, silent after
// 240 ms) from the first concealed sample on, and stays silent until
// packets return.
TEST(JitterBufferConcealment, BurstFadesAlongTheAttenuationCurve)
{
    const Pcm clean = replayTone("PCMU", 0, 0, 1000);
    const Pcm lossy = replayTone("PCMU", 50, 20, 1000);
    const size_t first = size_t(std::mismatch(clean.begin(), clean.end(), lossy.begin()).first - clean.begin());
    // The gain of every sample from the first concealed one on.
    std::vector<double> gain(clean.size(), 1.0);
    double g = 1.0;
    for (size_t i = first; i < gain.size(); ++i) {
        gain[i] = g;
        g = std::max(g - double(atten0[0][std::min<size_t>((i - first) / 80, 23)]), 0.0);
    }
    auto rms = [](const Pcm& x, size_t from) {
        double e = 0;
        for (size_t i = from; i < from + 80; ++i)
            e += double(x[i]) * x[i];
        return std::sqrt(e / 80);
    };
    const size_t block0 = first / 80;
    for (size_t k = block0; k < block0 + 25; ++k) {
        double e = 0;
        for (size_t i = k * 80; i < k * 80 + 80; ++i)
            e += gain[i] * gain[i];
        EXPECT_NEAR(rms(lossy, k * 80) / rms(clean, k * 80), std::sqrt(e / 80), 0.03) << "block " << k - block0;
    }
    for (size_t k = (first + 24 * 80) / 80 + 1; k < block0 + 36; ++k)
        EXPECT_EQ(rms(lossy, k * 80), 0.0) << "block " << k - block0;
}

// Frames lost in the silence just before an onset or just after it (late
// packets dropped as stale alike): the speech after them is no louder than
// without the loss. In the rising sound the decoder gets frames without
// data, where a copy of the frame before would apply the rise twice and a
// skipped frame would run it to full scale; in the silence it gets copies
// of the silence, where frames without data start AMR-WB's onset 12 dB loud.
TEST(JitterBufferConcealment, LossAtAnOnsetDoesNotOvershoot)
{
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "AMR-WB" : "AMR-NB");
        const int rate = wide ? 16000 : 8000;
        Pcm onset(size_t(rate) * 2, 0);
        for (size_t i = size_t(rate / 5); i < onset.size(); ++i)
            onset[i] = int16_t(8200 * std::sin(2 * M_PI * 300 * double(i) / rate) *
                               (0.6 + 0.4 * std::sin(2 * M_PI * 4 * double(i) / rate)));
        const auto sent = amrPackets(onset, wide);
        auto peakOf = [&](std::initializer_list<size_t> lost) {
            std::vector<Arrival> arrivals;
            for (size_t i = 0; i < sent.size(); ++i)
                if (std::find(lost.begin(), lost.end(), i) == lost.end())
                    arrivals.push_back({i, 40.0 + 20.0 * double(i)});
            Instance inst(codec(wide ? "AMR-WB" : "AMR-NB", 96, rate, 12200));
            AmrDecoders decoders;
            inst.jbc().decoder = &decoders;
            const auto r = replay(inst, sent, arrivals, 2000);
            int peak = 0;
            for (int16_t v : r.output)
                peak = std::max(peak, std::abs(int(v)));
            return peak;
        };
        const int reference = peakOf({});
        for (size_t lost : {9u, 11u, 12u, 13u}) {
            const int peak = peakOf({8, lost});
            EXPECT_LE(peak, reference * 1.122) << "packet " << lost << " lost"; // +1 dB
            EXPECT_GT(peak, reference / 2) << "packet " << lost << " lost";
        }
    }
}
