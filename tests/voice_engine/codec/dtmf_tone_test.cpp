// The DTMF oscillators: their coefficient tables, the digit pairs as a
// Goertzel detector finds them, continuity across calls and the rates that
// give silence.
#include "voice_engine/codec/DtmfToneGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Row and column frequencies by event code (0-9, *, #, A-D).
constexpr int kLowHz[16] = {941, 697, 697, 697, 770, 770, 770, 852, 852, 852, 941, 941, 697, 770, 852, 941};
constexpr int kHighHz[16] = {1336, 1209, 1336, 1477, 1209, 1336, 1477, 1209,
                             1336, 1477, 1209, 1477, 1633, 1633, 1633, 1633};
constexpr int kRows[4] = {697, 770, 852, 941};
constexpr int kColumns[4] = {1209, 1336, 1477, 1633};

int16_t q15Cosine(int hz, int rate) { return int16_t(std::lround(32768.0 * std::cos(2 * M_PI * hz / rate))); }

double goertzelPower(const std::vector<int16_t>& x, double hz, int rate)
{
    const double c = 2 * std::cos(2 * M_PI * hz / rate);
    double s1 = 0, s2 = 0;
    for (int16_t v : x) {
        const double s = v + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

int strongest(const std::vector<int16_t>& x, const int (&candidates)[4], int rate)
{
    int best = 0;
    double bestPower = -1;
    for (int hz : candidates) {
        const double p = goertzelPower(x, hz, rate);
        if (p > bestPower) {
            bestPower = p;
            best = hz;
        }
    }
    return best;
}

TEST(DtmfTone, TablesHoldTheQ15CosineOfEachDigitsPair)
{
    for (int d = 0; d < 16; ++d) {
        SCOPED_TRACE(d);
        EXPECT_EQ(dtmf_low_freq_8k[d], q15Cosine(kLowHz[d], 8000));
        EXPECT_EQ(dtmf_high_freq_8k[d], q15Cosine(kHighHz[d], 8000));
        EXPECT_EQ(dtmf_low_freq_16k[d], q15Cosine(kLowHz[d], 16000));
        EXPECT_EQ(dtmf_high_freq_16k[d], q15Cosine(kHighHz[d], 16000));
    }
}

TEST(DtmfTone, EveryDigitCarriesItsRowAndColumnTone)
{
    using Generator = void (*)(int digit, int count, int16_t* out);
    struct Case {
        const char* name;
        int rate;
        Generator generate;
    };
    const Case cases[] = {
        {"8k", 8000, [](int d, int n, int16_t* out) { dtmf_tone_gen_8k(d, 100, n, out); }},
        {"16k", 16000, [](int d, int n, int16_t* out) { dtmf_tone_gen_16k(d, 100, n, out); }},
        {"sender 8k", 8000, [](int d, int n, int16_t* out) { dtmf_tone_gen(d, 100, n, 8000, out); }},
        {"sender 16k", 16000, [](int d, int n, int16_t* out) { dtmf_tone_gen(d, 100, n, 16000, out); }},
    };
    for (const Case& c : cases) {
        for (int d = 0; d < 16; ++d) {
            SCOPED_TRACE(testing::Message() << c.name << " digit " << d);
            std::vector<int16_t> x(size_t(c.rate / 25)); // 40 ms
            c.generate(d, int(x.size()), x.data());
            EXPECT_EQ(strongest(x, kRows, c.rate), kLowHz[d]);
            EXPECT_EQ(strongest(x, kColumns, c.rate), kHighHz[d]);
            int peak = 0;
            for (int16_t v : x)
                peak = std::max(peak, std::abs(int(v)));
            // Two tones of about 4096 each.
            EXPECT_GT(peak, 6000);
            EXPECT_LT(peak, 8400);
        }
    }
}

TEST(DtmfTone, TheSameDigitContinuesWithoutAPhaseJump)
{
    std::vector<int16_t> whole(160), first(80), second(80);
    dtmf_tone_gen_8k(5, 3, 160, whole.data());
    dtmf_tone_gen_8k(5, 3, 80, first.data()); // another digit before: restart
    dtmf_tone_gen_8k(5, 5, 80, second.data());
    first.insert(first.end(), second.begin(), second.end());
    EXPECT_EQ(first, whole);

    // Naming another previous digit starts the waveform over.
    std::vector<int16_t> again(80);
    dtmf_tone_gen_8k(5, 3, 80, again.data());
    EXPECT_TRUE(std::equal(again.begin(), again.end(), whole.begin()));
}

TEST(DtmfTone, OtherRatesAndDigitsGiveSilence)
{
    std::vector<int16_t> out(160, 1234);
    dtmf_tone_gen(1, 0, 160, 44100, out.data());
    EXPECT_EQ(out, std::vector<int16_t>(160, 0));
    for (int digit : {-1, 16, 100}) {
        std::fill(out.begin(), out.end(), int16_t(1234));
        dtmf_tone_gen_8k(digit, 0, 160, out.data());
        EXPECT_EQ(out, std::vector<int16_t>(160, 0)) << digit;
    }
}

TEST(DtmfTone, ToneGenAddsToWhatIsThere)
{
    ToneGenState state;
    init_tone_gen(state, dtmf_low_freq_8k[1]);
    std::vector<int16_t> alone(40, 0), onTop(40, 100);
    ToneGenState copy = state;
    tone_gen(alone.data(), dtmf_low_freq_8k[1], 4096, 40, state);
    tone_gen(onTop.data(), dtmf_low_freq_8k[1], 4096, 40, copy);
    for (size_t i = 0; i < alone.size(); ++i)
        EXPECT_EQ(onTop[i], alone[i] + 100);
}

} // namespace
