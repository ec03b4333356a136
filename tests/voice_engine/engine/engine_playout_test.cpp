// A call's receive side as the program starts it: speech encoded by our
// encoder (SILK first, as every call starts; AMR-WB and AMR-NB as well),
// protected by SRTP, through the session's receive path, the jitter buffer
// and its concealment, the render and OpenAL passes to the loopback
// speaker, all stepped in virtual time.
#include "CallPath.h"
#include "codec/CodecTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using call_path::CallPath;
using call_path::CodecChoice;
using call_path::Pcm;

class EnginePlayout : public testing::TestWithParam<CodecChoice> {
protected:
    void SetUp() override
    {
        if (std::string(GetParam().name) == "SILK" && !silkAvailable())
            GTEST_SKIP() << "built without the SILK codec";
        if (speech().empty())
            GTEST_SKIP() << "espeak-ng or sox is not installed; CI installs them through scripts/deps/voice.list";
    }
    const Pcm& speech() const { return codec_test::speech(GetParam().rate); }
    size_t frame() const { return size_t(GetParam().rate / 50); }
};

// Without loss the speaker plays what our decoder makes of the same frames,
// sample for sample after the playout delay (a pause the buffer trims may
// differ by a few units): with every packet on time, and with the stream's
// first two packets swapped before playout starts, where the first one sent
// still starts the decode.
TEST_P(EnginePlayout, WithoutLossPlaysTheDecodersOwnOutput)
{
    const CodecChoice codec = GetParam();
    std::vector<call_path::SentPacket> packets;
    {
        CallPath call(codec); // one call path at a time: the engine's state is process-wide
        ASSERT_TRUE(call.ready());
        packets = call.send(speech());
    }
    ASSERT_EQ(packets.size(), speech().size() / frame());
    // Each datagram is the header, the payload under SRTP and its 80-bit tag.
    for (const call_path::SentPacket& p : packets) {
        ASSERT_EQ(p.datagram.size(), 12 + p.payload.size() + 10);
        ASSERT_FALSE(std::equal(p.payload.begin(), p.payload.end(), p.datagram.begin() + 12));
    }
    const Pcm reference = call_path::decodeDirect(codec, packets);

    std::vector<call_path::Arrival> swapped = CallPath::onTime(packets.size());
    swapped[0].atMs = 48; // within the 10 ms step that takes the first packet,
    swapped[1].atMs = 45; // and after the second
    const struct {
        const char* name;
        std::vector<call_path::Arrival> arrivals;
    } orders[] = {{"on time", CallPath::onTime(packets.size())}, {"first two swapped", swapped}};
    for (const auto& order : orders) {
        SCOPED_TRACE(order.name);
        CallPath call(codec);
        ASSERT_TRUE(call.ready());
        const auto sent = call.send(speech()); // this session's keys and source
        ASSERT_EQ(sent.size(), packets.size());
        const Pcm played = call.play(sent, order.arrivals, 20.0 * double(packets.size()) + 400);
        const long delay = call_path::bestDelay(reference, played, codec.rate / 4);
        ASSERT_GE(played.size(), reference.size() + size_t(delay));
        // Where the buffer trims a pause a few samples of near-silence differ.
        int worst = 0;
        size_t differing = 0;
        for (size_t i = 0; i < reference.size(); ++i) {
            const int d = std::abs(int(played[i + size_t(delay)]) - reference[i]);
            worst = std::max(worst, d);
            differing += d != 0;
        }
        EXPECT_LE(worst, 8) << "delay " << delay << " samples";
        EXPECT_LE(differing, reference.size() / 100);
    }
}

// Single lost packets, in speech and in pauses: no 20 ms window of speech
// that goes on falls more than 20 dB below the same window decoded without
// loss, and nothing peaks above the lossless peak + 1 dB.
TEST_P(EnginePlayout, SingleLossLeavesNoDropout)
{
    const CodecChoice codec = GetParam();
    std::vector<call_path::SentPacket> packets;
    {
        CallPath call(codec); // one call path at a time: the engine's state is process-wide
        ASSERT_TRUE(call.ready());
        packets = call.send(speech());
    }
    const double duration = 20.0 * double(packets.size()) + 400;
    const Pcm reference = call_path::decodeDirect(codec, packets);
    int refPeak = 0;
    for (int16_t v : reference)
        refPeak = std::max(refPeak, std::abs(int(v)));

    // Every 25th packet lost, single losses half a second apart in speech
    // and in pauses alike; each run starts at another packet.
    for (size_t first = 10; first < 35; first += 6) {
        SCOPED_TRACE(testing::Message() << "every 25th packet lost from " << first);
        std::vector<size_t> lost;
        for (size_t i = first; i < packets.size(); i += 25)
            lost.push_back(i);
        CallPath call(codec);
        ASSERT_TRUE(call.ready());
        const auto sent = call.send(speech());
        ASSERT_EQ(sent.size(), packets.size());
        const Pcm played = call.play(sent, CallPath::onTime(packets.size(), lost), duration);
        int peak = 0;
        for (int16_t v : played)
            peak = std::max(peak, std::abs(int(v)));
        EXPECT_LE(peak, refPeak * 1.122);
        const auto windows = call_path::compareWindows(reference, played, codec.rate, codec.rate / 4);
        for (size_t k = 0; k < windows.size(); ++k) {
            const call_path::WindowMeasure& m = windows[k];
            // Speech that goes on: an onset lost, or the frame after a loss
            // in a pause, has nothing before it to continue.
            const bool goesOn = k >= 2 && windows[k - 2].referenceRms > 100 && windows[k - 1].referenceRms > 100;
            if (goesOn && m.referenceRms > 100) {
                EXPECT_GT(20 * std::log10(std::max(m.playedRms, 1.0) / m.referenceRms), -20.0) << "window " << k;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, EnginePlayout, testing::Values(call_path::kSilk, call_path::kAmrWb, call_path::kAmrNb),
                         [](const testing::TestParamInfo<CodecChoice>& info) {
                             std::string name = info.param.name;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

} // namespace
