// The mixer: the render mix, rate conversion into the engine rate, the
// active-speaker event and the super-client sender mix.
#include "voice_engine/framework/SCMixer.h"

#include <gtest/gtest.h>
#include <speex/speex_resampler.h>

#include <cmath>
#include <vector>

namespace {

// Feeds CSCMixer hand-made frames and checks its results sample by sample. The fixture shares an
// engine frame size and an event handler with the mixer, and mix() runs one render pass over
// whichever slots a test names. Raised events land in a namespace-level list that the constructor
// clears. The sender tests follow a fixed order: buffer a microphone frame, run a render pass, ask
// whether the mix is ready, then fetch the mix for a channel.
std::vector<int16_t> constant(int n, int16_t v)
{
    return std::vector<int16_t>(size_t(n), v);
}

std::vector<std::pair<int, int>> raised;
// The handler is a plain function pointer and carries no fixture pointer, so events have to go
// through the namespace-level vector.
void recordEvent(int32_t channel, int32_t event)
{
    raised.emplace_back(channel, event);
}

struct MixerFixture : ::testing::Test {
    MixerFixture()
    {
        raised.clear();
        mixer.Initialize(&engineFrame, &handler);
    }
    // A channel slot must be added before its frame size is set, as SetSession refuses a removed
    // slot. The ASSERTs leave this helper but not the calling test.
    void addChannel(int slot, int samples = 320)
    {
        ASSERT_EQ(mixer.AddSession(slot), 0);
        ASSERT_EQ(mixer.SetSession(slot, samples), 0);
        mixer.m_enabled[slot] = 1;
    }
    std::vector<int16_t> mix(std::initializer_list<std::pair<int, const std::vector<int16_t>*>> frames)
    {
        // Slots a test does not name stay null, which stands for a channel with no frame in this
        // pass.
        const int16_t* inputs[kMixerChannelSlots] = {};
        for (const auto& [slot, frame] : frames)
            inputs[slot] = frame->data();
        // Filled with -1 so that samples the mixer leaves unwritten cannot pass for silence.
        std::vector<int16_t> out(kMixerFrameMax, -1);
        // EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_EQ(mixer.RenderMixingOperation(inputs, out.data()), 0);
        out.resize(engineFrame);
        return out;
    }

    // Declared before the mixer, so both outlive it: Initialize takes their addresses, and a later
    // write to engineFrame changes the mixer's output size.
    std::atomic<uint32_t> engineFrame{320};
    std::atomic<NAEMediaEventHandler> handler{&recordEvent};
    CSCMixer mixer;
};

TEST_F(MixerFixture, OneChannelPassesThroughUnlessTheUserMutesIt)
{
    addChannel(0);
    const std::vector<int16_t> frame = constant(320, 1234);
    EXPECT_EQ(mix({{0, &frame}}), frame);
    // The first index is the listener and the second the talker; row 19 is the local user, so this
    // silences channel 0 in the render mix.
    mixer.SetMixerMute(19, 0, 1);
    EXPECT_EQ(mix({{0, &frame}}), constant(320, 0));
}

TEST_F(MixerFixture, TwoChannelsAddWithSaturation)
{
    addChannel(0);
    addChannel(1);
    const std::vector<int16_t> a = constant(320, 30000), b = constant(320, 10000), c = constant(320, -30000);
    // 30000 + 10000 = 40000 is held at 32767, and below -30000 twice = -60000 is held at -32768,
    // so the sum must be wider than 16 bits.
    EXPECT_EQ(mix({{0, &a}, {1, &b}}), constant(320, 32767));
    EXPECT_EQ(mix({{0, &c}, {1, &c}}), constant(320, -32768));
    mixer.SetMixerMute(19, 1, 1);
    EXPECT_EQ(mix({{0, &c}, {1, &b}}), constant(320, -30000)) << "muted talker left out";
}

TEST_F(MixerFixture, NarrowbandChannelEntersAWidebandEngineAsSpeexConvertsIt)
{
    addChannel(0, 160);
    // One resampler runs through the five frames because its filter carries history from frame to
    // frame. Exact equality holds only if the mixer also keeps its state between passes and
    // converts with matching settings.
    SpeexResamplerState* reference = speex_resampler_init(1, 8000, 16000, 3, nullptr);
    for (int frameNo = 0; frameNo < 5; ++frameNo) {
        std::vector<int16_t> frame(160);
        for (int i = 0; i < 160; ++i)
            frame[size_t(i)] = int16_t(8000 * std::sin(2 * M_PI * 440 * (frameNo * 160 + i) / 8000.0));
        std::vector<int16_t> expected(320);
        spx_uint32_t inLen = 160, outLen = 320;
        speex_resampler_process_int(reference, 0, frame.data(), &inLen, expected.data(), &outLen);
        ASSERT_EQ(outLen, 320u);
        EXPECT_EQ(mix({{0, &frame}}), expected) << "frame " << frameNo;
    }
    speex_resampler_destroy(reference);
}

TEST_F(MixerFixture, NarrowbandEngineConvertsAWidebandChannelDown)
{
    // Changed after Initialize, yet it takes effect: 160 samples per pass, the 20 ms frame of an 8
    // kHz engine.
    engineFrame = 160;
    addChannel(0, 320);
    const std::vector<int16_t> frame = constant(320, 1000);
    std::vector<int16_t> out;
    // Ten passes let the filter's start-up transient die away before a sample in the middle of the
    // last frame is compared.
    for (int i = 0; i < 10; ++i)
        out = mix({{0, &frame}});
    ASSERT_EQ(out.size(), 160u);
    EXPECT_NEAR(out[80], 1000, 20) << "a steady level keeps its value at the engine rate";
}

TEST_F(MixerFixture, SilentActiveSpeakerHandsOverOnceToTheTalker)
{
    addChannel(0);
    addChannel(1);
    const std::vector<int16_t> silence = constant(320, 0), talk = constant(320, 3000);
    // The exact pass of the handover is left open; the test asks for one event within 150 passes.
    for (int pass = 0; pass < 150; ++pass)
        mix({{0, &silence}, {1, &talk}});
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0], std::make_pair(1, kActiveSpeakerEvent));
    EXPECT_EQ(mixer.activeSpeaker(), 1);
    for (int pass = 0; pass < 300; ++pass)
        mix({{0, &silence}, {1, &talk}});
    EXPECT_EQ(raised.size(), 1u) << "the active speaker keeps talking: no new event";
}

TEST_F(MixerFixture, AllSilentRaisesNothing)
{
    addChannel(0);
    addChannel(1);
    const std::vector<int16_t> hiss = constant(320, 100); // energy below 10
    // Well beyond the 150 passes in which the test above sees its handover, so a late event would
    // show too.
    for (int pass = 0; pass < 400; ++pass)
        mix({{0, &hiss}, {1, &hiss}});
    EXPECT_TRUE(raised.empty());
}

TEST_F(MixerFixture, SuperClientEntriesFailWhenTheModeIsOff)
{
    addChannel(0);
    std::vector<int16_t> frame = constant(320, 1), out(320);
    EXPECT_EQ(mixer.BuffData(frame.data()), -1);
    EXPECT_EQ(mixer.CheckReadyMixerBuffer(), -1);
    EXPECT_EQ(mixer.SenderMixingOperation(0, out.data()), -1);
}

TEST_F(MixerFixture, SenderMixFollowsTheMuteMatrix)
{
    ASSERT_EQ(mixer.SetSuperClinetMod(1), 0);
    ASSERT_EQ(mixer.SetSession(kMixerCaptureSlot, 320), 0);
    addChannel(0);
    addChannel(1);
    // The levels are chosen so that each sum tells who is in it: 100 + 20 = 120 for channel 0, 100
    // + 7 = 107 for channel 1. A channel that heard itself would break both.
    const std::vector<int16_t> mic = constant(320, 100), zero = constant(320, 7), one = constant(320, 20);
    std::vector<int16_t> out(320);

    // Nothing rendered yet: no channel is ready.
    ASSERT_EQ(mixer.BuffData(mic.data()), 0);
    EXPECT_EQ(mixer.CheckReadyMixerBuffer(), -1);

    // Both channels rendered: each hears the other and the microphone.
    mix({{0, &zero}, {1, &one}});
    ASSERT_EQ(mixer.CheckReadyMixerBuffer(), 0);
    EXPECT_EQ(mixer.SenderMixingOperation(0, out.data()), 320);
    EXPECT_EQ(out, constant(320, 120));
    EXPECT_EQ(mixer.SenderMixingOperation(1, out.data()), 320);
    EXPECT_EQ(out, constant(320, 107));
    mixer.SetMixerMute(0, 19, 1); // channel 0 does not hear the microphone
    // The same buffered frames serve another call after the mute changes, so a sender mix does not
    // use them up.
    EXPECT_EQ(mixer.SenderMixingOperation(0, out.data()), 320);
    EXPECT_EQ(out, constant(320, 20));

    // Only channel 0 rendered: it gets the microphone, unless muted.
    ASSERT_EQ(mixer.BuffData(mic.data()), 0);
    mix({{0, &zero}});
    ASSERT_EQ(mixer.CheckReadyMixerBuffer(), 0);
    EXPECT_EQ(mixer.SenderMixingOperation(0, out.data()), 320);
    // With the microphone muted and no other talker, the call still returns a full 320-sample
    // frame, made of silence.
    EXPECT_EQ(out, constant(320, 0));
    mixer.SetMixerMute(0, 19, 0);
    EXPECT_EQ(mixer.SenderMixingOperation(0, out.data()), 320);
    EXPECT_EQ(out, mic);

    // The microphone has no frame: nothing is ready to send.
    mix({{0, &zero}});
    EXPECT_EQ(mixer.CheckReadyMixerBuffer(), -1);
}

TEST_F(MixerFixture, SessionsAreAddedOnceAndCounted)
{
    addChannel(4);
    EXPECT_EQ(mixer.AddSession(4), -1);
    EXPECT_EQ(mixer.channelCount(), 1);
    // A reset lowers the count but keeps the slot added: the first removal still succeeds and the
    // second fails.
    EXPECT_EQ(mixer.ResetSession(4), 0);
    EXPECT_EQ(mixer.channelCount(), 0);
    EXPECT_EQ(mixer.RemoveSession(4), 0);
    EXPECT_EQ(mixer.RemoveSession(4), -1);
    EXPECT_EQ(mixer.SetSession(4, 320), -1);
    // Index 20 is out of range both as a slot and as a mute row, whereas 19 is accepted above.
    EXPECT_EQ(mixer.AddSession(20), -1);
    EXPECT_EQ(mixer.SetMixerMute(20, 0, 1), -1);
}

} // namespace
