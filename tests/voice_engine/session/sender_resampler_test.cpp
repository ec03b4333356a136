// The sender's frame conversion: a tone keeps its frequency and level both
// up (a capture rate below the codec's) and down, frame by frame.
#include "voice_engine/session/SenderResampler.h"

#include "SignalMeasure.h"

#include <gtest/gtest.h>

namespace {

// Feeds a 1 kHz tone through SenderFrameFromEngine in 20 ms frames, with one converter kept across
// all fifty, and fits a sine to the joined output, so a break between frames would show as noise.
// A second test covers equal frame sizes.
TEST(SenderResampler, ToneSurvivesConversionEitherWay)
{
    struct Case {
        int from, to;
    };
    for (const Case& c : {Case{16000, 8000}, Case{8000, 16000}, Case{16000, 24000}}) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        SenderResampler r;
        ASSERT_EQ(r.init(c.from, c.to), 0);
        // Fifty frames a second: 16000 gives 320 samples in, 8000 gives 160 out.
        const int inFrame = c.from / 50, outFrame = c.to / 50;
        const auto source = voice_signal::tone(1000, c.from, 8000, size_t(inFrame) * 50);
        std::vector<int16_t> out;
        for (int f = 0; f < 50; ++f) {
            std::vector<int16_t> frame(static_cast<size_t>(outFrame));
            SenderFrameFromEngine(r, source.data() + f * inFrame, inFrame, frame.data(), outFrame);
            out.insert(out.end(), frame.begin(), frame.end());
        }
        // The fit skips the first 100 ms of output, where the converter is still starting up.
        const auto fit = voice_signal::fitSine(voice_signal::toDouble(out), 1000, c.to, size_t(c.to / 10), out.size());
        EXPECT_NEAR(fit.amplitude, 8000, 800);
        EXPECT_GT(fit.sinadDb(), 30);
    }
}

TEST(SenderResampler, EqualSizesAreCopied)
{
    // Never given init(): equal sizes must not depend on a configured converter.
    SenderResampler unused;
    const int16_t in[4] = {1, -2, 3, -4};
    int16_t out[4] = {};
    SenderFrameFromEngine(unused, in, 4, out, 4);
    EXPECT_TRUE(std::equal(in, in + 4, out));
}

} // namespace
