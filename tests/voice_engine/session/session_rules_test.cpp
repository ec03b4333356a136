// The session's smaller rules: SRTP settings, the receive-stream table and
// SSRC routing, the received-size limit, the repeat of a played timestamp,
// telephone-event timestamps and the SILK loss estimate.
#include "voice_engine/jbcplc/JitterBufferInput.h"
#include "voice_engine/session/PacketRules.h"
#include "voice_engine/session/SilkLossEstimate.h"
#include "voice_engine/session/SrtpSettings.h"
#include "voice_engine/session/StreamTable.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(SrtpSettings, DirectionsFillTheirSlotsAndBadValuesAreRefused)
{
    const char key[] = "0123456789abcdefghijklmnopqrst"; // 30 bytes of key and salt
    SrtpSettings s;
    EXPECT_EQ(EnableSRTP(s, 1, 2, key, 30), 0);
    EXPECT_EQ(s.enabled, 1);
    EXPECT_EQ(s.sendProfile, 2);
    EXPECT_EQ(std::memcmp(s.sendKey, key, 30), 0);
    EXPECT_EQ(s.recvKeyLength, 0);

    EXPECT_EQ(EnableSRTP(s, 3, 5, "short", 5), 0);
    EXPECT_EQ(s.sendProfile, 5);
    EXPECT_EQ(s.recvProfile, 5);
    EXPECT_EQ(std::memcmp(s.recvKey, "short", 5), 0);
    EXPECT_EQ(s.sendKey[5], 0) << "the longer key before is wiped";

    EXPECT_EQ(EnableSRTP(s, 2, 1, key, 31), 22);
    EXPECT_EQ(EnableSRTP(s, 2, 1, key, -1), 22);
    EXPECT_EQ(s.enabled, 1);
    EXPECT_EQ(s.recvProfile, 5);
    EXPECT_EQ(EnableSRTP(s, 4, 1, key, 30), 18);
    EXPECT_EQ(s.enabled, 0);
}

TEST(StreamTable, FreeRecordsAndRouting)
{
    StreamInforTable t;
    t.clear();
    EXPECT_EQ(t.GetValidStreamID(), 0);
    t.records[0] = {0x11111111, 0, 3, 0};
    t.records[1] = {0x22222222, 1, -1, 0}; // no jitter-buffer instance yet
    EXPECT_EQ(t.GetValidStreamID(), 2);

    struct Case {
        uint32_t ssrc;
        int channels, streams, record;
    };
    for (const Case& c : {
             Case{0x11111111, 1, 2, 0},  // its own record
             Case{0x33333333, 1, 2, -1}, // an unknown SSRC is dropped
             Case{0x22222222, 1, 2, -1}, // a record without an instance
             Case{0x33333333, 1, 0, 0},  // no added stream: all to stream 0
             Case{0x33333333, 2, 2, 0},  // several channels: all to stream 0
         }) {
        SCOPED_TRACE(testing::Message() << std::hex << c.ssrc << " " << c.channels << "/" << c.streams);
        EXPECT_EQ(t.route(c.ssrc, c.channels, c.streams), c.record);
    }
    EXPECT_EQ(t.records[0].packets, 1);

    t.records[0].nJBCID = -1;
    EXPECT_EQ(t.route(0x44444444, 1, 0), -1);
    for (int i = 0; i < kMaxStreams; ++i)
        t.records[i].SSRC = uint32_t(i);
    EXPECT_EQ(t.GetValidStreamID(), -1);
}

TEST(PacketRules, ReceivedSizeLimitIsIntegerArithmetic)
{
    struct Case {
        int bitRate, maxPacketTime, limit;
    };
    for (const Case& c : {Case{30000, 60, 236}, // SILK 16 kHz: 3750 / 16 + 2
                          Case{64000, 60, 502}, // PCMU: 8000 / 16 + 2
                          Case{20000, 20, 52}, Case{40000, 60, 314}, Case{64000, 0, -1}})
        EXPECT_EQ(MaxReceivePayload(c.bitRate, c.maxPacketTime), c.limit) << c.bitRate << "/" << c.maxPacketTime;
}

TEST(PacketRules, RepeatOfThePlayedTimestamp)
{
    EXPECT_TRUE(RepeatsPlayedTimestamp(1000, 1000));
    EXPECT_FALSE(RepeatsPlayedTimestamp(1160, 1000));
    EXPECT_FALSE(RepeatsPlayedTimestamp(840, 1000));
    EXPECT_TRUE(RepeatsPlayedTimestamp(1000 + 65536, 1000)); // the 16-bit wrap window
    EXPECT_FALSE(RepeatsPlayedTimestamp(1000 + 65435, 1000));
}

TEST(PacketRules, TelephoneEventPacketsShareTheEventsStart)
{
    // Ten packets of one digit at 160 per step: the base moves, the stamp does not.
    uint32_t base = 0xFFFFFF00;
    for (int count = 1; count <= 10; ++count) {
        base += 160;
        EXPECT_EQ(TelephoneEventTimestamp(base, count, 160), 0xFFFFFFA0u) << count;
    }
}

TEST(SilkLossEstimate, RisesAtOnceFallsByTheMeanInStepsOfTwo)
{
    LossHistory h;
    EXPECT_EQ(UpdateSilkLossEstimate(h), 2); // nothing lost: the lowest step

    ShiftLossHistory(h);
    RecordReportedLoss(h, 26); // 10.16 %
    // A rise: 0.64 x 10.16 = 6.5 -> 8.
    EXPECT_EQ(UpdateSilkLossEstimate(h), 8);
    EXPECT_FLOAT_EQ(h.peak, 10.15625f);

    ShiftLossHistory(h);
    RecordReportedLoss(h, 0);
    // Not above the last estimate: the mean of ten, 1.02 -> 2.
    EXPECT_EQ(UpdateSilkLossEstimate(h), 2);

    ShiftLossHistory(h);
    RecordReportedLoss(h, 255); // 99.6 %
    EXPECT_EQ(UpdateSilkLossEstimate(h), 16);
    EXPECT_FLOAT_EQ(h.fractionLost[7], 10.15625f);
}

} // namespace
