// Instances and decoding: the pool of 20, blocks cut from decoded frames,
// the classifier's delay line, the hand-over, AMR discontinuous
// transmission, what the AMR decoder is given for lost frames and SILK's
// in-band redundancy.
#include "JbcTestSupport.h"

#include "voice_engine/jbcplc/FrameBuffers.h"
#include "voice_engine/jbcplc/FrameDecoder.h"

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrwb/dec_if.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using namespace jbc_test;

namespace {

std::vector<InPcm_t*> blocks(JBC_GlobVars_t& jbc)
{
    std::vector<InPcm_t*> out;
    for (InPcm_t* p = jbc.pcmHead; p; p = p->next)
        out.push_back(p);
    return out;
}

PktInfo_t pkt(std::vector<uint8_t> payload, uint16_t number, uint32_t arrival)
{
    PktInfo_t p{};
    std::memcpy(p.payload, payload.data(), payload.size());
    p.length = int16_t(payload.size());
    p.frameNumber = number;
    p.arrival = arrival;
    p.empty = 0;
    return p;
}

} // namespace

TEST(JitterBufferInstances, TheTwentyFirstCreateFailsAndLeavesTheOthers)
{
    Instance first(codec("PCMU", 0, 8000, 64000));
    std::vector<int> made;
    for (int i = 1; i < kJbcInstances; ++i)
        made.push_back(Create_JBC_Buffer_CH(codec("AMR-WB", 96, 16000, 23850), i));
    EXPECT_EQ(made.back(), kJbcInstances - 1);
    EXPECT_EQ(Create_JBC_Buffer_CH(codec("PCMU", 0, 8000, 64000), 99), kJbcFull);
    for (int i = 0; i < kJbcInstances; ++i) {
        EXPECT_EQ(JBControl[i].inUse, 1);
        EXPECT_NE(JBControl[i].channel, 99);
    }
    EXPECT_EQ(JBControl[5].sampleRate, 16000);
    EXPECT_EQ(JBControl[5].delayLength, 111);
    EXPECT_EQ(JBControl[5].qualityLevel, 90);
    EXPECT_EQ(first.jbc().frameDuration, 10);
    EXPECT_EQ(JBControl[5].frameDuration, 20);
    for (int i : made)
        Terminate_Tw_JBC_CH(pJBC_CH[i]);
}

TEST(JitterBufferInstances, AWideBandFrameBecomesTwoBlocksStampedTenMillisecondsApart)
{
    Instance inst(codec("AMR-WB", 96, 16000, 23850));
    JBC_GlobVars_t& jbc = inst.jbc();
    jbc.arrivalCurrent = 5000;
    Pcm frame(320);
    for (int i = 0; i < 320; ++i)
        frame[size_t(i)] = int16_t(i);
    PushFrame(frame.data(), 320, 7, 0, 0, 0, jbc);
    const auto b = blocks(jbc);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0]->blockNumber, 14);
    EXPECT_EQ(b[1]->blockNumber, 15);
    EXPECT_EQ(b[0]->timestamp, 5000);
    EXPECT_EQ(b[1]->timestamp, 5010);
    EXPECT_EQ(b[1]->samples[0], 160);
}

TEST(JitterBufferInstances, TheDelayedHalfLagsBy111SamplesAtSixteenKilohertz)
{
    Instance inst(codec("AMR-WB", 96, 16000, 23850));
    JBC_GlobVars_t& jbc = inst.jbc();
    Pcm ramp(320);
    for (int i = 0; i < 320; ++i)
        ramp[size_t(i)] = int16_t(i + 1);
    PushFrame(ramp.data(), 320, 0, 0, 0, 0, jbc);
    PcmInfo_t a{}, b{};
    GetFrame(a, jbc);
    GetFrame(b, jbc);
    for (int i = 0; i < 160; ++i)
        ASSERT_EQ(b.delayed[i], b.current[0] + i - 111) << i;
    EXPECT_EQ(a.delayed[110], 0);
    EXPECT_EQ(a.delayed[111], 1);
}

TEST(JitterBufferInstances, HandingOutMoreThanIsBufferedGivesWhatThereIs)
{
    Instance inst(codec("PCMU", 0, 8000, 64000));
    JBC_GlobVars_t& jbc = inst.jbc();
    int16_t samples[50];
    for (int i = 0; i < 50; ++i)
        samples[i] = int16_t(100 + i);
    PcmInfo_t unused{};
    Store2pcmbuff(samples, 50, unused, jbc);
    EXPECT_EQ(Play2waveout(jbc, 0), 50);
    EXPECT_EQ(jbc.buffered, 0);
    EXPECT_EQ(jbc.outputFrame[49], 149);
    EXPECT_EQ(Play2waveout(jbc, 0), 0);
}

TEST(JitterBufferInstances, SilkRebuildsALostFrameFromTheNextPacketsRedundancy)
{
    Instance inst(codec("SILK", 96, 16000, 20000));
    ScriptedSilk silk;
    inst.jbc().decoder = &silk;
    PktInfo_t current = pkt({30, 20}, 11, 700), next{};
    next.empty = 1;
    DecodePkt(current, next, 1, inst.jbc());
    const auto b = blocks(inst.jbc());
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(b[0]->blockNumber, 20);
    EXPECT_EQ(b[0]->fromRedundancy, 1);
    EXPECT_EQ(b[0]->samples[0], 200);
    EXPECT_EQ(b[2]->blockNumber, 22);
    EXPECT_EQ(b[2]->fromRedundancy, 0);
    EXPECT_EQ(b[2]->samples[0], 300);
    EXPECT_EQ(silk.concealed, 0);

    // Without redundancy the decoder conceals the frame itself.
    Instance other(codec("SILK", 96, 16000, 20000));
    ScriptedSilk silk2;
    other.jbc().decoder = &silk2;
    PktInfo_t bare = pkt({30}, 11, 700);
    DecodePkt(bare, next, 1, other.jbc());
    EXPECT_EQ(silk2.concealed, 1);
    EXPECT_EQ(blocks(other.jbc())[0]->concealed, 1);
}

TEST(JitterBufferInstances, AnAmrSidFrameStartsDiscontinuousTransmission)
{
    Instance inst(codec("AMR-NB", 96, 8000, 12200));
    AmrDecoders decoders;
    inst.jbc().decoder = &decoders;
    PktInfo_t none{};
    none.empty = 1;
    // CMR, ToC of a SID (type 8, Q set) and its five octets.
    PktInfo_t sid = pkt({0xF0, (8 << 3) | 0x04, 1, 2, 3, 4, 5}, 3, 100);
    DecodePkt(sid, none, 0, inst.jbc());
    EXPECT_EQ(inst.jbc().dtx, 1);
    // Re-decoded under DTX: the frame becomes NO_DATA and its blocks are marked.
    DecodePkt(sid, none, 0, inst.jbc());
    EXPECT_EQ(sid.payload[1], 0x7C);
    EXPECT_EQ(blocks(inst.jbc()).back()->dtx, 1);
}

// The decoder is given a frame for each frame lost before a decoded one, so
// that it leaves the loss in the state its own decode of the same frames
// has: in steady sound a copy of the last frame for a gap of one or two, in
// a rising sound or over a longer gap frames without data. The blocks after
// the loss are that decode's samples exactly. Given one frame for any gap,
// a decoder runs a frame out of step for good. In a rising sound AMR-WB is
// given copies whose gains hold the last frame's level: no block of the
// 100 ms after the loss falls 16 dB below the lossless decode or rises 1 dB
// above it. (The first block: 9 and 15 dB low after one and two lost
// frames, the rise into the lost frames being unknown; after frames without
// data 25 and 30 dB.)
TEST(JitterBufferInstances, EachLostAmrFrameReachesTheDecoder)
{
    enum class Fill { Copies, WithoutData, HeldCopies };
    struct Case {
        bool wide;
        int lost;
        bool rising;
        Fill fill;
    };
    const Case cases[] = {
        {false, 1, false, Fill::Copies},     {true, 1, false, Fill::Copies},     {true, 2, false, Fill::Copies},
        {false, 2, false, Fill::Copies},     {true, 3, false, Fill::WithoutData}, {false, 3, false, Fill::WithoutData},
        {true, 1, true, Fill::HeldCopies},   {true, 2, true, Fill::HeldCopies},  {false, 2, true, Fill::WithoutData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.wide ? "AMR-WB, " : "AMR-NB, ") + std::to_string(c.lost) + " lost" +
                     (c.rising ? ", rising" : ""));
        const int rate = c.wide ? 16000 : 8000, n = rate / 50;
        const int firstLost = 10;
        // A voiced tone over noise, so that both bands carry signal; the
        // rising one swells by 3 dB a frame up to the loss.
        Pcm signal(size_t(n) * 40);
        uint32_t noise = 7;
        for (size_t i = 0; i < signal.size(); ++i) {
            noise = noise * 1103515245u + 12345u;
            const double frame = double(i) / n;
            const double gain = c.rising ? std::pow(10.0, 3 * (std::min(frame, double(firstLost)) - firstLost) / 20) : 1;
            signal[i] = int16_t(gain * (6000 * std::sin(2 * M_PI * 180 * double(i) / rate) + int(noise >> 20) - 2048));
        }
        AmrEncoder encoder(c.wide);
        std::vector<std::vector<uint8_t>> frames;
        for (size_t at = 0; at < signal.size(); at += size_t(n))
            frames.push_back(encoder.encode(signal.data() + at));

        // The codec's own decode of the loss with those frames in its place,
        // and of all frames.
        AmrDecoders own, lossless;
        Pcm expected, clean;
        for (int f = 0; f < int(frames.size()); ++f) {
            int16_t out[320] = {};
            const uint8_t noData[1] = {0x7C};
            const bool gone = f >= firstLost && f < firstLost + c.lost;
            const uint8_t* bits =
                !gone ? frames[size_t(f)].data() : c.fill == Fill::Copies ? frames[firstLost - 1].data() : noData;
            if (c.wide)
                D_IF_decode(own.wb, bits, out, 0);
            else
                Decoder_Interface_Decode(own.nb, bits, out, 0);
            if (f >= firstLost + c.lost)
                expected.insert(expected.end(), out, out + n);
            if (c.wide)
                D_IF_decode(lossless.wb, frames[size_t(f)].data(), out, 0);
            else
                Decoder_Interface_Decode(lossless.nb, frames[size_t(f)].data(), out, 0);
            if (f >= firstLost + c.lost)
                clean.insert(clean.end(), out, out + n);
        }

        Instance inst(codec(c.wide ? "AMR-WB" : "AMR-NB", 96, rate, 12200));
        AmrDecoders decoders;
        inst.jbc().decoder = &decoders;
        PktInfo_t none{};
        none.empty = 1;
        for (int f = 0; f < int(frames.size()); ++f) {
            if (f >= firstLost && f < firstLost + c.lost)
                continue;
            std::vector<uint8_t> payload{0xF0}; // CMR, then the storage frame
            payload.insert(payload.end(), frames[size_t(f)].begin(), frames[size_t(f)].end());
            PktInfo_t current = pkt(payload, uint16_t(f), 0);
            DecodePkt(current, none, f == firstLost + c.lost ? 1 : 0, inst.jbc());
        }
        Pcm decoded;
        for (const InPcm_t* b : blocks(inst.jbc()))
            if (b->blockNumber >= 2 * (firstLost + c.lost))
                decoded.insert(decoded.end(), b->samples, b->samples + inst.jbc().block);
        ASSERT_EQ(decoded.size(), expected.size());
        if (c.fill != Fill::HeldCopies) {
            EXPECT_TRUE(decoded == expected);
            continue;
        }
        const size_t b = size_t(n / 2);
        for (size_t k = 0; k < 10; ++k) {
            double e = 0, ec = 0;
            for (size_t i = k * b; i < (k + 1) * b; ++i) {
                e += double(decoded[i]) * decoded[i];
                ec += double(clean[i]) * clean[i];
            }
            const double db = 10 * std::log10(std::max(e, 1.0) / ec);
            EXPECT_GT(db, -16.0) << "block " << k;
            EXPECT_LT(db, 1.0) << "block " << k;
        }
    }
}
