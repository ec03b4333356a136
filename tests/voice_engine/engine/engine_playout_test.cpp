// A call's receive side as the program starts it, with SILK: speech encoded
// by our SILK encoder, protected by SRTP, through the session's receive
// path, the jitter buffer and its concealment, the render and OpenAL passes
// to the loopback speaker, all stepped in virtual time.
#include "CallPath.h"
#include "codec/CodecTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using call_path::CallPath;
using call_path::Pcm;

const Pcm& silkSpeech()
{
    return codec_test::speech(16000);
}

// Without loss the speaker plays what our decoder makes of the same frames,
// sample for sample after the playout delay.
TEST(EnginePlayout, SilkWithoutLossPlaysTheDecodersOwnOutput)
{
    if (!silkAvailable())
        GTEST_SKIP() << "built without the SILK codec";
    const Pcm& speech = silkSpeech();
    if (speech.empty())
        GTEST_SKIP() << "espeak-ng or sox is not installed; CI installs them through scripts/deps/voice.list";
    CallPath call(call_path::kSilk);
    ASSERT_TRUE(call.ready());
    const auto packets = call.send(speech);
    ASSERT_EQ(packets.size(), speech.size() / 320);
    // Each datagram is the header, the payload under SRTP and its 80-bit tag.
    for (const call_path::SentPacket& p : packets) {
        ASSERT_EQ(p.datagram.size(), 12 + p.payload.size() + 10);
        ASSERT_FALSE(std::equal(p.payload.begin(), p.payload.end(), p.datagram.begin() + 12));
    }
    const Pcm reference = call_path::decodeDirect(call_path::kSilk, packets);
    const Pcm played = call.play(packets, CallPath::onTime(packets.size()), 20.0 * double(packets.size()) + 400);
    const long delay = call_path::bestDelay(reference, played, 16000 / 4);
    ASSERT_GE(played.size(), reference.size() + size_t(delay));
    double error = 0, energy = 0;
    size_t differing = 0;
    for (size_t i = 0; i < reference.size(); ++i) {
        const double d = double(played[i + size_t(delay)]) - reference[i];
        error += d * d;
        energy += double(reference[i]) * reference[i];
        differing += d != 0;
    }
    EXPECT_EQ(differing, 0u) << "delay " << delay << " samples, SNR " << 10 * std::log10(energy / std::max(error, 1.0));
}

// One lost packet at a time inside the speech: no 20 ms window of what the
// speaker plays falls more than 20 dB below the same window decoded without
// loss, and nothing peaks above the lossless peak + 1 dB.
TEST(EnginePlayout, SilkSingleLossLeavesNoDropout)
{
    if (!silkAvailable())
        GTEST_SKIP() << "built without the SILK codec";
    const Pcm& speech = silkSpeech();
    if (speech.empty())
        GTEST_SKIP() << "espeak-ng or sox is not installed; CI installs them through scripts/deps/voice.list";
    std::vector<call_path::SentPacket> packets;
    {
        CallPath call(call_path::kSilk); // one call path at a time: the engine's state is process-wide
        ASSERT_TRUE(call.ready());
        packets = call.send(speech);
    }
    const double duration = 20.0 * double(packets.size()) + 400;
    const Pcm reference = call_path::decodeDirect(call_path::kSilk, packets);
    int refPeak = 0;
    for (int16_t v : reference)
        refPeak = std::max(refPeak, std::abs(int(v)));

    // Packets in voiced speech and in a pause, several apart.
    for (size_t lost : {size_t(22), size_t(30), size_t(40), size_t(47), size_t(62), size_t(81), size_t(110)}) {
        SCOPED_TRACE(testing::Message() << "packet " << lost << " lost");
        CallPath call(call_path::kSilk);
        ASSERT_TRUE(call.ready());
        const auto sent = call.send(speech);
        ASSERT_EQ(sent.size(), packets.size());
        const Pcm played = call.play(sent, CallPath::onTime(packets.size(), {lost}), duration);
        int peak = 0;
        for (int16_t v : played)
            peak = std::max(peak, std::abs(int(v)));
        EXPECT_LE(peak, refPeak * 1.122);
        const auto windows = call_path::compareWindows(reference, played, 16000, 16000 / 4);
        for (size_t k = 0; k < windows.size(); ++k) {
            const call_path::WindowMeasure& m = windows[k];
            if (m.referenceRms > 100) { // speech, not a pause
                EXPECT_GT(20 * std::log10(std::max(m.playedRms, 1.0) / m.referenceRms), -20.0) << "window " << k;
            }
        }
    }
}

} // namespace
