// Choosing the send codec: a table of records against the engine's codec
// table as NAE_SetCodecList fills it.
#include "SessionTestEngine.h"
#include "voice_engine/session/SendCodecRules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using session_test::engineCodecTable;

struct Record {
    const char* name;
    int pt, rate, bitRate, maxAverage, packetTime, fec, dtx, maxPacketTime;
};

_stNAE_CodecInfo recordOf(const Record& r)
{
    _stNAE_CodecInfo c{};
    std::strncpy(c.name, r.name, sizeof c.name - 1);
    c.payloadType = r.pt;
    c.samplingRate = r.rate;
    c.bitRate = r.bitRate;
    c.maxAverageBitRate = r.maxAverage;
    c.packetTime = r.packetTime;
    c.fec = r.fec;
    c.dtx = r.dtx;
    c.maxPacketTime = uint8_t(r.maxPacketTime);
    c.recvParam = 7;
    return c;
}

TEST(SendCodecRules, RecordsCompleteTheirTableEntry)
{
    struct Expect {
        int result = 0, entryIndex = 0, sendPt = 0, step = 0, amrMode = 0, rate = 0, bitRate = 0, packetTime = 0,
            fec = 0, dtx = 0, maxPacketTime = 0;
    };
    struct Case {
        Record record;
        Expect e;
    };
    const Case cases[] = {
        // SILK falls back to 12 kHz's default bit rate, packet time 20, FEC 1, DTX 0, maximum packet time 60.
        {{"SILK", 100, 12000, 0, 4000, 30, 2, 2, 50}, {0, 4, 100, 240, -1, 12000, 25000, 20, 1, 0, 60}},
        {{"SILK", 115, 16000, 0, 35000, 20, 0, 1, 20}, {0, 4, 115, 320, -1, 16000, 30000, 20, 0, 1, 60}},
        {{"SILK", 96, 24000, 0, 20000, 60, 1, 0, 60}, {0, 4, 96, 1440, -1, 24000, 20000, 60, 1, 0, 60}},
        // AMR: an unknown bit rate gives the top mode; DTX other than 0/1 gives 1.
        {{"AMR-WB", 97, 16000, 12000, 0, 20, 0, 5, 0}, {0, 3, 97, 320, 8, 16000, 23850, 20, 0, 1, 60}},
        {{"AMR-NB", 96, 8000, 5900, 0, 40, 0, 0, 0}, {0, 2, 96, 160, 2, 8000, 5900, 40, 0, 0, 60}},
        {{"AMR-NB", 127, 8000, 1, 0, 30, 0, 1, 0}, {0, 2, 127, 160, 7, 8000, 12200, 20, 0, 1, 60}},
        // G.711 keeps the packet times it has and turns the others into 20.
        {{"PCMU", 0, 8000, 64000, 0, 30, 0, 0, 0}, {0, 0, 0, 240, -1, 8000, 64000, 30, 0, 0, 60}},
        {{"PCMU", 0, 8000, 64000, 0, 25, 0, 0, 0}, {0, 0, 0, 160, -1, 8000, 64000, 20, 0, 0, 60}},
        {{"PCMA", 8, 8000, 64000, 0, 10, 0, 0, 0}, {0, 1, 8, 80, -1, 8000, 64000, 10, 0, 0, 60}},
        // Refusals.
        {{"AMR-WB", 90, 16000, 23850, 0, 20, 0, 0, 0}, {-2, 3}},
        {{"AMR-NB", 128, 8000, 12200, 0, 20, 0, 0, 0}, {-2, 2}},
        {{"SILK", 95, 16000, 0, 30000, 20, 0, 0, 60}, {-2, 4}},
        {{"SILK", 100, 44100, 0, 30000, 20, 0, 0, 60}, {-4, 4}},
        {{"G729", 18, 8000, 8000, 0, 20, 0, 0, 0}, {-2, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.record.name << " " << c.record.pt << " " << c.record.rate);
        std::vector<_stNAE_CodecInfo> table = engineCodecTable();
        const _stNAE_CodecInfo record = recordOf(c.record);
        SendCodecChoice choice;
        ASSERT_EQ(ChooseSendCodec(&record, table.data(), int(table.size()), choice), c.e.result);
        EXPECT_EQ(choice.entry, c.e.entryIndex < 0 ? nullptr : &table[size_t(c.e.entryIndex)]);
        if (c.e.result != 0)
            continue;
        // The engine's records are packed: the unary plus reads each field into a
        // value, so that the comparison binds no reference to a misaligned member.
        const _stNAE_CodecInfo& e = *choice.entry;
        EXPECT_EQ(choice.sendPayloadType, c.e.sendPt);
        EXPECT_EQ(choice.timestampStep, c.e.step);
        EXPECT_EQ(choice.amrMode, c.e.amrMode);
        EXPECT_EQ(+e.samplingRate, c.e.rate);
        EXPECT_EQ(+e.bitRate, c.e.bitRate);
        EXPECT_EQ(+e.packetTime, c.e.packetTime);
        EXPECT_EQ(+e.fec, c.e.fec);
        EXPECT_EQ(choice.dtx, c.e.dtx);
        EXPECT_EQ(+e.maxPacketTime, c.e.maxPacketTime);
        if (std::strcmp(e.name, "SILK") == 0) {
            EXPECT_EQ(+e.maxAverageBitRate, c.e.bitRate);
        }
        if (c.e.amrMode >= 0 || std::strcmp(e.name, "SILK") == 0) {
            EXPECT_EQ(+e.recvParam, 7);
        }
    }
}

TEST(SendCodecRules, OnlyTheWideAmrEntryTakesTheRecordsPayloadType)
{
    std::vector<_stNAE_CodecInfo> table = engineCodecTable();
    SendCodecChoice choice;
    const _stNAE_CodecInfo nb = recordOf({"AMR-NB", 101, 8000, 12200, 0, 20, 0, 0, 0});
    const _stNAE_CodecInfo wb = recordOf({"AMR-WB", 102, 16000, 23850, 0, 20, 0, 0, 0});
    ASSERT_EQ(ChooseSendCodec(&nb, table.data(), int(table.size()), choice), 0);
    EXPECT_EQ(+table[2].payloadType, -1);
    ASSERT_EQ(ChooseSendCodec(&wb, table.data(), int(table.size()), choice), 0);
    EXPECT_EQ(+table[3].payloadType, 102);
    EXPECT_EQ(ChooseSendCodec(nullptr, table.data(), int(table.size()), choice), -1);
}

TEST(SendCodecRules, AmrBitRatesMapToModes)
{
    const int nb[] = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200};
    const int wb[] = {6600, 8850, 12650, 14250, 15850, 18250, 19850, 23050, 23850};
    for (int m = 0; m < 8; ++m)
        EXPECT_EQ(AmrModeOfBitRate(false, nb[m]), m);
    for (int m = 0; m < 9; ++m)
        EXPECT_EQ(AmrModeOfBitRate(true, wb[m]), m);
    EXPECT_EQ(AmrModeOfBitRate(false, 23850), -1);
    EXPECT_EQ(AmrModeOfBitRate(true, 12200), -1);
}

} // namespace
