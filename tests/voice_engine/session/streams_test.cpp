// Transmit and receive streams: codec set-up by name, the play-as-microphone
// marks, and received telephone events sounding as local tones.
#include "voice_engine/codec/DtmfToneGenerator.h"
#include "voice_engine/session/RxStream.h"
#include "voice_engine/session/TxStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

void name(char (&field)[16], const char* text) { std::strncpy(field, text, sizeof field - 1); }

TEST(TxStream, EncodersByCodecName)
{
    struct Case {
        const char* codec;
        bool encoder;
        int16_t nbMode, wbMode;
    };
    for (const Case& c : {Case{"AMR-NB", true, 7, 0}, Case{"AMR-WB", true, 0, 8}, Case{"PCMU", true, 0, 0},
                          Case{"PCMA", true, 0, 0}, Case{"G722", false, 0, 0}, Case{"OPUS", false, 0, 0}}) {
        SCOPED_TRACE(c.codec);
        CTxStream tx;
        tx.Initialize();
        name(tx.m_codecName, c.codec);
        tx.m_amrNb.mode = 0;
        tx.m_amrWb.mode = 0;
        EXPECT_EQ(tx.InitCodec(), 0);
        EXPECT_EQ(tx.m_codecparam.handle != nullptr, c.encoder);
        EXPECT_EQ(tx.m_amrNb.mode, c.nbMode);
        EXPECT_EQ(tx.m_amrWb.mode, c.wbMode);
        EXPECT_EQ(tx.DeInitCodec(), 0);
        EXPECT_EQ(tx.m_codecparam.handle, nullptr);
    }
    CTxStream unnamed;
    unnamed.Initialize();
    EXPECT_EQ(unnamed.InitCodec(), -1);
    EXPECT_EQ(unnamed.DeInitCodec(), -1);
}

TEST(TxStream, AnEncoderIsFreedByItsKindEvenAfterARename)
{
    CTxStream tx;
    tx.Initialize();
    name(tx.m_codecName, "AMR-WB");
    ASSERT_EQ(tx.InitCodec(), 0);
    name(tx.m_codecName, "PCMU"); // a new send codec copies its name in
    EXPECT_EQ(tx.DeInitCodec(), 0); // ASan would see the wrong deleter
}

TEST(TxStream, PlayAsMicrophoneMarks)
{
    CTxStream tx;
    tx.Initialize();
    EXPECT_EQ(tx.m_playAsMicrophone, 1);
    tx.StartPlayingPCMAsMicrophone(1);
    EXPECT_EQ(tx.m_playAsMicrophone, 3);
    tx.StopPlayingFileAsMicrophone();
    EXPECT_EQ(tx.m_playAsMicrophone, 1);
    tx.StartPlayingPCMAsMicrophone(0);
    EXPECT_EQ(tx.m_playAsMicrophone, 2);
}

TEST(RxStream, DecodersByCodecName)
{
    for (const char* codec : {"AMR-NB", "AMR-WB", "PCMU", "G722"}) {
        SCOPED_TRACE(codec);
        CRxStream rx;
        rx.Initialize();
        name(rx.m_codecName, codec);
        EXPECT_EQ(rx.InitCodec(), 0);
        EXPECT_EQ(rx.m_codecparam.handle != nullptr, codec[0] == 'A');
        EXPECT_EQ(rx.DeInitCodec(), 0);
        EXPECT_EQ(rx.m_codecName[0], 0);
    }
    CRxStream unnamed;
    unnamed.Initialize();
    EXPECT_EQ(unnamed.InitCodec(), -1);
}

// Received telephone events, one 10 ms step per call: which steps sound.
class ReceivedEvents : public testing::Test {
protected:
    void SetUp() override
    {
        ResetReceivedEventPlayout();
        rx.Initialize();
        rx.m_eventRing.create(80);
    }

    void queue(uint8_t event, bool end, uint16_t duration)
    {
        const uint8_t payload[4] = {event, uint8_t(end ? 0x8A : 0x0A), uint8_t(duration >> 8), uint8_t(duration)};
        rx.m_eventRing.write(payload, 4);
    }

    // Whether this step put a tone over the frame.
    bool step()
    {
        std::vector<int16_t> frame(160, 0);
        rx.ProcessDTMF(160, frame.data(), session);
        for (int16_t v : frame)
            if (v != 0)
                return true;
        return false;
    }

    CRxStream rx;
    RxSessionView session{nullptr, 0};
};

TEST_F(ReceivedEvents, AnEventJoinedLateIsNotPlayed)
{
    queue(5, false, 800);
    EXPECT_FALSE(step());
    EXPECT_FALSE(step());
    // The next packet of that event starts anew and, joined late too, stays silent.
    queue(5, false, 960);
    EXPECT_FALSE(step());
}

TEST_F(ReceivedEvents, AnEventWithoutEndSoundsTenSteps)
{
    queue(1, false, 160);
    int sounding = 0;
    for (int i = 0; i < 15; ++i)
        sounding += step();
    EXPECT_EQ(sounding, 10);
}

TEST_F(ReceivedEvents, TheEndBitMakesItsStepTheLast)
{
    queue(9, false, 160);
    EXPECT_TRUE(step());
    queue(9, false, 320);
    EXPECT_TRUE(step());
    queue(9, true, 480);
    EXPECT_TRUE(step());
    EXPECT_FALSE(step());
}

TEST_F(ReceivedEvents, TheToneContinuesAcrossSteps)
{
    rx.m_sampleRate = 16000;
    queue(3, false, 160);
    std::vector<int16_t> a(160), b(160), whole(320);
    rx.ProcessDTMF(160, a.data(), session);
    rx.ProcessDTMF(160, b.data(), session);
    dtmf_tone_gen_16k(3, 100, 320, whole.data());
    a.insert(a.end(), b.begin(), b.end());
    EXPECT_EQ(a, whole);
}

TEST_F(ReceivedEvents, NothingSoundsAt24kHzOrInToneMode)
{
    rx.m_sampleRate = 24000;
    queue(1, false, 160);
    EXPECT_FALSE(step());
    rx.m_sampleRate = 8000;
    session.dtmfMode = 1;
    queue(1, false, 160);
    EXPECT_FALSE(step());
}

} // namespace
