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
#include <functional>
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

// Packets that arrive twice, or held back behind the next one, with nothing
// lost: a repeat is dropped without disturbing playout (SRTP's replay check
// drops it before the buffer), and once one late packet has been passed over
// (as a loss, at 200 ms) the buffer waits for the next one, takes it in its
// place and stays deep enough for those after it. From 600 ms on the speech
// keeps the lossless segmental SNR (35 dB) within 1 dB, and at no time does
// a window of it drop 20 dB below the packets decoded in order.
TEST_P(EnginePlayout, RepeatedAndLatePacketsFindTheirPlace)
{
    const CodecChoice codec = GetParam();
    using Arrivals = std::vector<call_path::Arrival>;
    // From packet 10 on, each 10th packet (from phase on) changed.
    const auto eachTenth = [](size_t phase, auto change) {
        return [=](Arrivals& a) {
            for (size_t k = 10 + phase, n = a.size(); k + 1 < n; k += 10)
                change(a, k);
        };
    };
    const auto repeatAfter = [](double ms) { return [=](Arrivals& a, size_t k) { a.push_back({k, a[k].atMs + ms}); }; };
    const auto holdBack = [](Arrivals& a, size_t k) { a[k].atMs += 25; }; // 5 ms behind the next one
    const struct {
        const char* name;
        std::function<void(Arrivals&)> apply;
    } scripts[] = {
        {"repeated 3 ms after", eachTenth(0, repeatAfter(3))},
        {"repeated behind the next packet", eachTenth(0, repeatAfter(25))},
        {"held back behind the next packet", eachTenth(0, holdBack)},
        {"held back, and repeated five packets later",
         [&](Arrivals& a) {
             eachTenth(0, holdBack)(a);
             eachTenth(5, repeatAfter(25))(a);
         }},
    };
    for (const auto& script : scripts) {
        SCOPED_TRACE(script.name);
        CallPath call(codec); // one call path at a time: the engine's state is process-wide
        ASSERT_TRUE(call.ready());
        const auto sent = call.send(speech());
        Arrivals arrivals = CallPath::onTime(sent.size());
        script.apply(arrivals);
        const Pcm played = call.play(sent, arrivals, 20.0 * double(sent.size()) + 400);
        const Pcm reference = call_path::decodeDirect(codec, sent);
        const auto windows = call_path::compareWindows(reference, played, codec.rate, codec.rate / 4);
        double snr = 0;
        int counted = 0;
        for (size_t k = 0; k < windows.size(); ++k) {
            const call_path::WindowMeasure& m = windows[k];
            if (m.referenceRms <= 100)
                continue;
            EXPECT_GT(20 * std::log10(std::max(m.playedRms, 1.0) / m.referenceRms), -20.0) << "window " << k;
            if (k >= 30)
                snr += m.snrDb, ++counted;
        }
        ASSERT_GT(counted, 0);
        EXPECT_GE(snr / counted, 34.0);
        EXPECT_LE(call.jitterBuffer().counts.stale, 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, EnginePlayout, testing::Values(call_path::kSilk, call_path::kAmrWb, call_path::kAmrNb),
                         [](const testing::TestParamInfo<CodecChoice>& info) {
                             std::string name = info.param.name;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

} // namespace
