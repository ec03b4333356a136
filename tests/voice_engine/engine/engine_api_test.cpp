// The engine's flat interface: the codec record's bytes, the channel table,
// one table of argument and state checks with their last errors, the
// version text, and streaming a channel on 127.0.0.1 over the loopback
// sound device.
#include "EngineTestSupport.h"

#include "voice_engine/codec/G711.h"
#include "voice_engine/dal/ZTrace.h"
#include "voice_engine/framework/CodecTable.h"
#include "voice_engine/framework/NAEInterface.h"
#include "voice_engine/nar/NARCore.h"
#include "voice_engine/proto/RTPInterface.h"

#include <gtest/gtest.h>

#include <netinet/ip.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>

using namespace enginetest;

namespace {

// Adds nothing to the fixture: each test gets a freshly started engine over the shared loopback
// device. A test that terminates the engine itself must leave it so that the fixture's own
// terminate still returns 0.
class EngineApi : public EngineFixture {};

TEST_F(EngineApi, CodecRecordIsFortySevenBytesInTableOrder)
{
    _stNAE_CodecInfo silk;
    ASSERT_EQ(NAE_GetCodec(4, &silk), 0);
    // The bytes are compared as they lie in memory, so the record must have no padding and its
    // integers must be little-endian: 16 for the name, 7 x 4 for the integers and 3 single bytes
    // make 47.
    const uint8_t expected[47] = {
        'S', 'I', 'L', 'K', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // name, 16 characters
        0xFF, 0xFF, 0xFF, 0xFF,                                  // payload type -1 (dynamic)
        0x80, 0x3E, 0x00, 0x00,                                  // sample rate 16000
        0xB8, 0x88, 0x00, 0x00,                                  // bit rate 35000
        0x00, 0x00, 0x00, 0x00,                                  // maximum average bit rate 0
        0x14, 0x00, 0x00, 0x00,                                  // packet time 20 ms
        0x00, 0x00, 0x00, 0x00,                                  // FEC off
        0x00, 0x00, 0x00, 0x00,                                  // DTX off
        20,                                                      // maximum packet time 20 ms
        1,                                                       // flag byte
        0,                                                       // receive parameter byte
    };
    // The size is asserted first, since the comparison below reads 47 bytes from the record.
    ASSERT_EQ(sizeof silk, sizeof expected);
    EXPECT_EQ(std::memcmp(&silk, expected, sizeof expected), 0);
}

TEST_F(EngineApi, CodecTableHoldsTheSixOfferedCodecs)
{
    EXPECT_EQ(NAE_GetCodecCnt(), 6);
    // The index is part of the interface, so the order counts. SILK stands in the table twice: a
    // search by name alone stops at index 4, the 16 kHz entry, and only a search with the rate
    // 8000 reaches index 5.
    struct Row {
        const char* name;
        int32_t payloadType, rate, bitRate, dtx;
        uint8_t maxPacketTime;
    } const rows[] = {{"PCMU", 0, 8000, 64000, 0, 60},    {"PCMA", 8, 8000, 64000, 0, 60},
                      {"AMR-NB", -1, 8000, 12200, 1, 60}, {"AMR-WB", -1, 16000, 23850, 1, 60},
                      {"SILK", -1, 16000, 35000, 0, 20},  {"SILK", -1, 8000, 20000, 0, 20}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        _stNAE_CodecInfo c;
        ASSERT_EQ(NAE_GetCodec(i, &c), 0);
        EXPECT_STREQ(c.name, rows[i].name);
        EXPECT_EQ(c.payloadType, rows[i].payloadType);
        EXPECT_EQ(c.samplingRate, rows[i].rate);
        EXPECT_EQ(c.bitRate, rows[i].bitRate);
        EXPECT_EQ(c.packetTime, 20);
        EXPECT_EQ(c.dtx, rows[i].dtx);
        EXPECT_EQ(c.maxPacketTime, rows[i].maxPacketTime);
        EXPECT_EQ(c.flag, 1);
    }
    _stNAE_CodecInfo past;
    // Filled with a pattern first, so that the comparison with a zero record shows that a refused
    // index clears the caller's record instead of leaving it as it was.
    std::memset(&past, 0x5A, sizeof past);
    EXPECT_EQ(NAE_GetCodec(6, &past), -1);
    EXPECT_EQ(NAE_GetLastError(), 4);
    const _stNAE_CodecInfo zero{};
    EXPECT_EQ(std::memcmp(&past, &zero, sizeof past), 0);
    EXPECT_EQ(NAE_GetCodec(0, nullptr), -1);
    EXPECT_EQ(NAE_GetLastError(), 27);
}

TEST_F(EngineApi, ChannelTableTakesTheLowestFreeSlot)
{
    EXPECT_EQ(NAE_DeleteChannel(0), -1);
    EXPECT_EQ(NAE_GetLastError(), 54);
    // Channel numbers run from 0 to 18. The twentieth creation fails with error 52 and leaves the
    // count at 19.
    for (int ch = 0; ch < 19; ++ch)
        ASSERT_EQ(NAE_CreateChannel(), ch);
    EXPECT_EQ(NAE_CreateChannel(), -1);
    EXPECT_EQ(NAE_GetLastError(), 52);
    EXPECT_EQ(NAE_GetChannelCnt(), 19);

    EXPECT_EQ(NAE_DeleteChannel(3), 0);
    // A slot just freed, the number past the table's end and a negative number are refused alike
    // with error 54, and none of them changes the count checked below.
    for (int bad : {3, 19, -1}) {
        EXPECT_EQ(NAE_DeleteChannel(bad), -1);
        EXPECT_EQ(NAE_GetLastError(), 54);
    }
    EXPECT_EQ(NAE_GetChannelCnt(), 18);
    // With 0 to 2 and 4 to 18 still in use, the freed slot 3 is handed out again; a number is
    // therefore not unique over the engine's life.
    EXPECT_EQ(NAE_CreateChannel(), 3);
}

TEST_F(EngineApi, SecondInitStartsNothing)
{
    // The fixture has already started the engine, so this is the second start. It must fail
    // without resetting the channel table, which the creation of channel 0 then shows to be still
    // usable.
    EXPECT_EQ(NAE_Init(), -1);
    EXPECT_EQ(NAE_GetLastError(), 18);
    EXPECT_EQ(NAE_CreateChannel(), 0); // the running engine is untouched
}

TEST_F(EngineApi, HandlerRegisteredBeforeInitIsCleared)
{
    // The engine must be down to register a handler ahead of a start. The registration returns 0
    // even then, but the start that follows empties the slot, so an application has to register
    // after NAE_Init.
    ASSERT_EQ(NAE_Terminate(), 0);
    ASSERT_EQ(NAE_SetEventHandler(Events::handler), 0);
    ASSERT_EQ(NAE_Init(), 0);
    EXPECT_EQ(cFramework.m_media.m_eventHandler.load(), nullptr);
    // A null handler is refused with error 15, so this call cannot be used to unregister; the
    // valid registration after it still succeeds.
    EXPECT_EQ(NAE_SetEventHandler(nullptr), -1);
    EXPECT_EQ(NAE_GetLastError(), 15);
    ASSERT_EQ(NAE_SetEventHandler(Events::handler), 0);
}

// Trace lines count from the engine's start, not from an earlier start nor
// by the time of day.
TEST_F(EngineApi, TraceLinesCountFromTheEngineStart)
{
    ASSERT_EQ(NAE_Terminate(), 0);
    // Five hours are 18,000,000 ms. If the start kept this older base, the line below would begin
    // at 05:00 and not at 00:00.
    ZTraceSetTimeBase(ZTraceWallClockMs() - 5 * 3600000u); // a start five hours ago
    ASSERT_EQ(NAE_Init(), 0);
    g_dwZTraceLevel = 2; // lines to standard output as well
    testing::internal::CaptureStdout();
    // Called only because it writes a trace line. The level is raised just before it and put back
    // to 0 after the capture, so that other lines stay off standard output.
    cFramework.NAE_SetRecordHandler(0, nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    g_dwZTraceLevel = 0;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. It pins hours and minutes and leaves the seconds free.
    EXPECT_EQ(out.rfind("[NAE] 00:00:", 0), 0u) << out;
}

// One call with its expected result and last error (-100: not checked).
struct ApiCase {
    const char* what;
    // Gets the one channel that the whole table shares; cases about engine-wide settings ignore
    // it.
    std::function<int(int ch)> call;
    int result;
    int lastError;
};

// The cases run in order on one channel and one engine, and some rest on what an earlier one left
// behind: the address is read back with the text a case before it stored, and external RTP is
// switched on, tried and switched off by three cases in a row. Adding or moving a case can change
// the results of those after it.
TEST_F(EngineApi, ArgumentAndStateChecks)
{
    const std::string longText(200, '1');
    // Static, so that the lambdas can name it without capturing it, and so that text written by
    // one case is still there for the next.
    static char buffer[64];
    const ApiCase cases[] = {
        {"trace level 3", [](int) { return NAE_GetLastError() * 0 + cFramework.NAE_SetTrace(3); }, 0, 21},
        {"trace level 1", [](int) { return cFramework.NAE_SetTrace(1); }, 0, 0},
        {"TX AGC 2", [](int) { return cFramework.NAE_SetTXAGCStatus(2); }, -1, 22},
        {"AEC/NS mode 4", [](int) { return NAE_SetAecNsStatus(4); }, -1, 21},
        {"AGC 7", [](int) { return cFramework.NAE_SetAGCStatus(7); }, 0, 0},
        {"speaker volume 65536", [](int) { return NAE_SetSpeakerVolume(65536); }, -1, 14},
        {"speaker volume unset", [](int) { return NAE_GetSpeakerVolume(); }, -1, 0},
        {"CNG 2", [](int ch) { return NAE_SetCNGStatus(ch, 2); }, -1, 21},
        {"TOS 256", [](int ch) { return NAE_SetTOS(ch, 256); }, -1, 37},
        {"TOS before the socket", [](int ch) { return NAE_SetTOS(ch, 184); }, -1, 38},
        {"RTCP 2", [](int ch) { return NAE_EnableRTCP(ch, 2); }, -1, 21},
        {"RTCP on call 2", [](int ch) { return NAE_EnableRTCPOnCall(ch, 2); }, -1, 21},
        {"pinhole 2", [](int ch) { return NAE_EnableRTPPinhole(ch, 2); }, -1, 22},
        {"one-way start with status 2", [](int ch) { return NAE_StartFDSR(ch, 1, 2, 0); }, -1, 67},
        {"start without send codec", [](int ch) { return NAE_StartFDSR(ch, 0, 3, 0); }, -1, 28},
        {"stop of an idle channel", [](int ch) { return NAE_StopFDSR(ch); }, -1, 21},
        {"stop of channel 19", [](int) { return NAE_StopFDSR(19); }, -1, 54},
        {"RTCP port from RTP port",
         [](int ch) {
             // Only the RTP port is set. The RTCP port is then derived as the next one up, 13700 +
             // 1 = 13701, which the case expects as its result.
             NAE_SetSendPort(ch, 13700);
             return NAE_GetRTCPSendPort(ch);
         },
         13701, 0},
        {"no RTCP receive port", [](int ch) { return NAE_GetRTCPRecPort(ch); }, -1, 23},
        {"no receive port", [](int ch) { return NAE_GetRecPort(ch); }, -1, 23},
        {"no remote address", [](int ch) { return NAE_SetSendIP(ch, nullptr, "127.0.0.1"); }, -1, 25},
        {"local address cleared with it",
         [](int ch) { return int(std::strlen(cFramework.session(ch)->m_localAddress)); }, 0, -100},
        {"200-character remote address", [&](int ch) { return NAE_SetSendIP(ch, longText.c_str(), nullptr); }, 0, 0},
        {"no remote address stored", [](int ch) { return NAE_GetSendIP(ch, buffer, 64); }, -1, 26},
        {"address without room for its terminator",
         [](int ch) {
             // The address has 9 characters and needs 10 bytes with its terminator: a size of 9
             // fails with error 8, and the next case reads the same stored address with 10.
             NAE_SetSendIP(ch, "127.0.0.1", nullptr);
             return NAE_GetSendIP(ch, buffer, 9);
         },
         -1, 8},
        {"address read back", [](int ch) { return NAE_GetSendIP(ch, buffer, 10) + std::strcmp(buffer, "127.0.0.1"); },
         0, 0},
        {"DTMF digit 16", [](int ch) { return NAE_SendDTMF(16, ch); }, -1, 22},
        {"DTMF payload type 95", [](int ch) { return NAE_SetDTMFPayloadType(ch, 95); }, -1, 22},
        {"DTMF mode 2", [](int ch) { return NAE_SetDTMFMode(ch, 2); }, -1, 22},
        {"mixer mute outside conference", [](int) { return cFramework.NAE_SetSuperClientMixerMute(0, 1, 1); }, -1,
         66},
        {"RX tap in mode 0", [](int) { return cFramework.NAE_GetRxPCM(buffer, 4); }, -5, -100},
        {"play-out offset 1501", [](int) { return cFramework.NAE_SetPlayOutOffset(0, 1501); }, -1, -100},
        {"external RTP while off", [](int ch) { return NAE_ExternalRecvRTP(ch, buffer, 12); }, -1, 49},
        {"external RTP on", [](int) { return NAE_SetExtRecvRTPSupport(1); }, 0, 0},
        {"external RTP before streaming", [](int ch) { return NAE_ExternalRecvRTP(ch, buffer, 12); }, -1, 59},
        {"external RTP off", [](int) { return NAE_SetExtRecvRTPSupport(0); }, 0, 0},
        {"SRTP key of 31", [](int ch) { return NAE_EnableSRTP(ch, 3, 1, "0123456789012345678901234567890", 31); },
         -1, 22},
        {"SRTP direction 4", [](int ch) { return NAE_EnableSRTP(ch, 4, 1, "012345678901234567890123456789", 30); },
         -1, 18},
        {"null send codec", [](int ch) { return NAE_SetSendCodec(ch, nullptr); }, -1, 27},
        {"send codec outside the table",
         [](int ch) {
             _stNAE_CodecInfo c{};
             std::strcpy(c.name, "G729");
             return NAE_SetSendCodec(ch, &c);
         },
         -2, 28},
        {"AMR without a dynamic payload type",
         [](int ch) {
             // The table's entry carries payload type -1, meaning dynamic. The caller has to put a
             // real number in before the codec is accepted; unchanged, it is refused with -2.
             _stNAE_CodecInfo c = codecNamed("AMR-NB");
             return NAE_SetSendCodec(ch, &c);
         },
         -2, 28},
        {"no current send codec after a refusal", [](int ch) {
             _stNAE_CodecInfo c;
             // The null codec is refused, and the refusal also leaves the channel with no current
             // codec, so the query after it fails with error 28.
             NAE_SetSendCodec(ch, nullptr);
             return NAE_GetCurrentSendCodec(ch, &c);
         },
         -1, 28},
        {"AMR bit rate on PCMU",
         [](int ch) {
             // PCMU is a valid choice and stays set as the channel's send codec for the cases that
             // follow; only the AMR bit rate is refused on it.
             _stNAE_CodecInfo c = codecNamed("PCMU");
             NAE_SetSendCodec(ch, &c);
             return NAE_SetAMRBitRate(ch, 12200);
         },
         -1, 28},
        {"rates of SILK", [](int) {
             // The mask starts at 7 to show that the failing call clears it: -1 - 0 gives the
             // expected -1, while an untouched mask would give -1 - 7 = -8.
             unsigned mask = 7;
             return NAE_GetSupportedRate("SILK", &mask) - int(mask);
         },
         -1, 18},
        {"receive gain 2.5", [](int ch) { return NAE_SetRxGain(ch, 0, 2.5f); }, -1, 14},
        {"receive gain on stream 20", [](int ch) { return NAE_SetRxGain(ch, 20, 1.5f); }, -1, 57},
        {"transmit gain 129", [](int ch) { return NAE_SetTxGain(ch, 129); }, -1, 14},
        {"play type 4", [](int ch) { return NAE_PlayPCM(ch, "x", 0, 4); }, -1, 5},
        {"play type 2", [](int ch) { return NAE_PlayPCM(ch, "x", 0, 2); }, -1, 6},
        {"play without data", [](int ch) { return NAE_PlayPCMAsMicrophone(ch, nullptr, 0, 0); }, -1, 10},
        {"not playing as microphone", [](int ch) { return NAE_IsPlayingFileAsMicrophone(ch); }, 0, 7},
        {"recording stream 20", [](int ch) { return NAE_StartRecording(ch, 20, "x", 0); }, -1, 57},
        {"external receive 2", [](int) { return NAE_SetExtRecvRTCPSupport(2); }, -1, 21},
        {"pass-through 3", [](int) { return NAE_EnablePassThrough(3); }, -1, 21},
        {"super-client 2", [](int) { return NAE_SetSuperClientMode(2); }, -1, 21},
        {"mute play-out of stream 5", [](int ch) { return NAE_MutePlayOut(ch, 5); }, -1, 57},
        {"APP on an idle channel",
         [](int ch) { return NAE_SendRTCPAPP(ch, 1, reinterpret_cast<const unsigned char*>("TEST"), nullptr, 0); },
         -1, 44},
        {"null statistics", [](int ch) { return NAE_GetRTPStatistics(ch, nullptr); }, -1, 27},
        {"ext send hook null", [](int) { return NAE_SetExtRTPSendHandler(nullptr, 4); }, -1, 15},
        {"stop of an unstarted recorder", [](int) { return cFramework.NAE_StopAudioRecord(0, 1); }, 20, -100},
    };
    // Runs before the channel is created. A negative channel gives error 53 here, unlike the 54
    // that deleting or stopping an unknown channel gives.
    ASSERT_EQ(NAE_SendDTMF(5, -1), -1);
    EXPECT_EQ(NAE_GetLastError(), 53);
    const int ch = NAE_CreateChannel();
    ASSERT_EQ(ch, 0);
    for (const ApiCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A successful call resets the last error to 0. Without it, a case that sets no error
        // could pass or fail on what the previous case left.
        NAE_GetCodecCnt(); // last error 0 before each case
        EXPECT_EQ(c.call(ch), c.result);
        // -100 marks the calls whose last error is not part of what the table pins; the result of
        // each call is compared either way.
        if (c.lastError != -100) {
            EXPECT_EQ(NAE_GetLastError(), c.lastError);
        }
    }
}

TEST_F(EngineApi, VolumeSettingsTakeTheTableGain)
{
    // The gains are fixed-point with 2048 for 0 dB: -25 dB is 2048 x 0.056, about 115. Settings
    // outside the table take its end values, so -40 dB gives the gain of -25 dB, and 30 dB that of
    // 23 dB.
    const struct {
        int db;
        int32_t gain;
    } rows[] = {{-40, 115}, {-25, 115}, {0, 2048}, {23, 28917}, {30, 28917}};
    for (const auto& r : rows) {
        cFramework.NAE_SetTxLiveVolConfig(r.db);
        EXPECT_EQ(cFramework.m_settings.txVolume, r.gain) << r.db << " dB";
    }
}

TEST_F(EngineApi, VersionTextKeepsWholeLines)
{
    char text[1024];
    ASSERT_EQ(NAE_GetVersion(text, sizeof text), 0);
    const std::string full(text);
    EXPECT_EQ(full.rfind("Veloquin Audio Engine\t1.0.20\nG711U\nG711A\nAMR-NB\nAMR-WB\nSILK\n", 0), 0u);
    const size_t build = full.find("Build\t\t");
    ASSERT_NE(build, std::string::npos);
    // The SRTP library's own line and its notice, then an empty line.
    const size_t srtp = full.find("NAE JBC\nlibsrtp");
    ASSERT_NE(srtp, std::string::npos);
    const std::string notice = "\nCopyright (c) 2001-2017, Cisco Systems, Inc.\nAll rights reserved.\n\n";
    // Starting the backward search at the build line finds the last copy of the notice before it.
    // Its start plus its length must be exactly the build line's start, so nothing may stand
    // between the two.
    EXPECT_EQ(full.rfind(notice, build), build - notice.size()) << full;
    // "NAE JBC" and its line break are 8 characters, so srtp + 8 is where the library's own line
    // begins. Its first line break must be the one that opens the notice, which means the
    // library's text takes up one line only.
    EXPECT_EQ(full.find('\n', srtp + 8), build - notice.size()) << "the library's line";

    // Ending inside the build line: the text stops after the SRTP notice.
    std::memset(text, 'x', sizeof text);
    // Three bytes into the build line are not enough for it, so the whole line is left out rather
    // than cut. The buffer was filled with x before, so the text can only compare equal if the
    // call wrote the terminator itself.
    EXPECT_EQ(NAE_GetVersion(text, int(build) + 3), -1);
    EXPECT_EQ(NAE_GetLastError(), 8);
    EXPECT_EQ(std::string(text), full.substr(0, build));

    // Not even the first line fits into 5 bytes. The result is an empty terminated string with the
    // same error 8, while a size of 0 and a null buffer have errors of their own.
    EXPECT_EQ(NAE_GetVersion(text, 5), -1);
    EXPECT_EQ(NAE_GetLastError(), 8);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(NAE_GetVersion(text, 0), -1);
    EXPECT_EQ(NAE_GetLastError(), 22);
    EXPECT_EQ(NAE_GetVersion(nullptr, 10), -1);
    EXPECT_EQ(NAE_GetLastError(), 27);
}

TEST_F(EngineApi, StreamingChannelOnLoopback)
{
    const int ch = configuredChannel("PCMU");
    // The start returns with the engine's threads and sound device up, so the status can be read
    // directly after it without polling.
    ASSERT_EQ(NAE_StartFDSR(ch, 0, 3, 0), 0) << NAE_GetLastError();
    EXPECT_EQ(cFramework.m_media.m_iFRMStatus.load(), kFrmRunning);
    // Refused starts in any direction leave the running call's as it is.
    for (int mode : {0, 1, 2}) {
        EXPECT_EQ(NAE_StartFDSR(ch, mode, 3, 0), -1);
        EXPECT_EQ(NAE_GetLastError(), 62);
    }

    ASSERT_EQ(NAE_SetTOS(ch, 184), 0);
    int tos = 0;
    socklen_t len = sizeof tos;
    // Asks the socket itself for the value, which shows that the setting reached the system and
    // not only the channel's record. The table test has the other side: before a socket exists the
    // same call fails with error 38.
    ASSERT_EQ(getsockopt(cFramework.session(ch)->m_RtpSession.rtpSendSocket, IPPROTO_IP, IP_TOS, &tos, &len), 0);
    EXPECT_EQ(tos, 184);

    // A running channel's gain is stored all the same.
    EXPECT_EQ(NAE_SetTxGain(ch, 64), -1);
    EXPECT_EQ(NAE_GetLastError(), 18);
    EXPECT_EQ(cFramework.session(ch)->m_txStream.m_gainLevel, 64);
    // A running channel cannot be deleted: the call fails with error 62 and the channel goes on,
    // so the order for a caller is stop and then delete.
    EXPECT_EQ(NAE_DeleteChannel(ch), -1);
    EXPECT_EQ(NAE_GetLastError(), 62);

    // Taken before the stop, so that the time of event 1 can be measured against it. The event has
    // to come at least 100 ms after the stop was asked for.
    const auto stopAt = std::chrono::steady_clock::now();
    ASSERT_EQ(NAE_StopFDSR(ch), 0);
    // Read without waiting: the event must have been delivered by the time NAE_StopFDSR returns,
    // and exactly once.
    const std::vector<Event> stopped = Events::instance().of(1);
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].channel, ch);
    EXPECT_GE(stopped[0].at - stopAt, std::chrono::milliseconds(100));
    EXPECT_EQ(cFramework.m_media.m_iFRMStatus.load(), kFrmStopped);
    // This was the only channel, so its stop also ends the shared threads and brings both channel
    // counts back to zero.
    EXPECT_EQ(cFramework.m_iSendTaskState.load(), kTaskIdle);
    EXPECT_EQ(cFramework.m_iRTPRecvTaskState.load(), kTaskIdle);
    EXPECT_EQ(cFramework.m_nSendChannel.load(), 0);
    EXPECT_EQ(cFramework.m_nRecvChannel.load(), 0);
    EXPECT_EQ(NAE_DeleteChannel(ch), 0);
}

// Only the engine's record entries start the call recorder: from then on the
// sender thread's frames of a running channel become AMR frames in the file,
// and terminating takes the recorder's hook away again.
TEST_F(EngineApi, StreamingChannelIsRecordedOnceTheRecordEntriesStartTheRecorder)
{
    const std::string path = testing::TempDir() + "vq_engine_call.amr";
    // A file left by an earlier run would otherwise be able to satisfy the size and header checks
    // at the end.
    std::remove(path.c_str());
    const int ch = configuredChannel("PCMU");
    ASSERT_EQ(NAE_StartFDSR(ch, 0, 3, 0), 0) << NAE_GetLastError();
    EXPECT_FALSE(cFramework.m_media.m_recordHandler.load()) << "a call alone records nothing";
    // The recorder's entries return 20 for success where the rest of the interface returns 0;
    // stopping and terminating a recorder that ran return 0.
    ASSERT_EQ(cFramework.NAE_AudioRecordInit(ch, 7, 1), 20);
    ASSERT_EQ(cFramework.NAE_StartAudioRecord(ch, 7, 1, path.c_str()), 20);
    // 300 ms hold 15 frames of 20 ms. The size check below asks for only 5 of them, which leaves
    // time for the recorder to get going on a busy machine.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(cFramework.NAE_StopAudioRecord(ch, 7), 0);
    EXPECT_EQ(cFramework.NAE_AudioRecordTerminate(ch, 7), 0);
    EXPECT_FALSE(cFramework.m_media.m_recordHandler.load());
    EXPECT_EQ(NAE_StopFDSR(ch), 0);
    EXPECT_EQ(NAE_DeleteChannel(ch), 0);

    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_TRUE(file);
    std::string bytes;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        bytes.append(chunk, n);
    std::fclose(file);
    std::remove(path.c_str());
    ASSERT_GE(bytes.size(), 6u + 5 * 32) << "at least 100 ms of 12.2 kbit/s frames";
    // The file opens with the 6-byte AMR mark. A stored 12.2 kbit/s frame takes 32 bytes for 20
    // ms, so the rest must divide by 32; a frame cut short or one of another rate would leave a
    // remainder.
    EXPECT_EQ(bytes.substr(0, 6), "#!AMR\n");
    EXPECT_EQ((bytes.size() - 6) % 32, 0u);
}

// The media controls without an exported function, reached through the
// facade: the raw PCM player's two steps, the sound-device and mixer-trace
// entries that have nothing left to do, and a receive stream's trace file.
TEST_F(EngineApi, FacadeOnlyMediaControls)
{
    NortavoAudioEngineLib* facade = GetNortavoAudioEngineLib();
    const int ch = NAE_CreateChannel();
    // Preparing alone does not count as playing; the state changes only with the second step, as
    // the two queries around it show.
    EXPECT_EQ(facade->NAE_PreparePlayPCM("pcm"), 0);
    EXPECT_EQ(NAE_IsPlayingFile(ch), 0);
    EXPECT_EQ(facade->NAE_StartPlayingPCM(320), 0);
    EXPECT_EQ(NAE_IsPlayingFile(ch), 1);
    for (const auto& call : {std::function<int()>([&] { return facade->NAE_InitOpenAL(); }),
                             std::function<int()>([&] { return facade->NAE_DeinitOpenAL(); }),
                             std::function<int()>([&] { return facade->NAE_CloseMixerTraceFile(19); })}) {
        // An arbitrary error is planted so that the 0 read afterwards shows each entry resetting
        // the last error, although it does no other work.
        cFramework.m_iLastError = 99;
        EXPECT_EQ(call(), 0);
        EXPECT_EQ(NAE_GetLastError(), 0);
    }

    const std::string dir = ::testing::TempDir() + "vq_rx_trace";
    ::mkdir(dir.c_str(), 0700);
    // The name is built from the channel and the stream number without a separator: channel 0 and
    // stream 3 give OutRender03.pcm.
    const std::string file = dir + "/OutRender" + std::to_string(ch) + "3.pcm";
    std::remove(file.c_str());
    // The folder is looked up when a trace file is opened, so the variable must be set before the
    // calls below. It is taken away again at once, and the later close works without it.
    setenv("VQ_VOICE_DUMP_DIR", dir.c_str(), 1);
    EXPECT_EQ(facade->NAE_OpenRxStreamTraceFile(ch, 21), -1);
    EXPECT_EQ(facade->NAE_OpenRxStreamTraceFile(19, 3), -1);
    EXPECT_EQ(NAE_GetLastError(), 54);
    EXPECT_EQ(facade->NAE_OpenRxStreamTraceFile(ch, 3), 0);
    unsetenv("VQ_VOICE_DUMP_DIR");
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
    // The channel is 0 here, so the entry looked at is number 3. The close must set it back to
    // null, or a later write would go to a closed file.
    EXPECT_NE(cFramework.m_settings.rxStreamTrace[ch + 3], nullptr);
    EXPECT_EQ(facade->NAE_CloseRxStreamTraceFile(ch, 3), 0);
    EXPECT_EQ(cFramework.m_settings.rxStreamTrace[ch + 3], nullptr);
    std::remove(file.c_str());
}

// Initialising the recorder stores the facade, channel and handle in the
// core, registers the handler through the facade and takes the first entry
// of the core's slot table; only the handle it was given ends it.
TEST_F(EngineApi, RecorderInitialisationTakesASlotAndRegistersTheHandler)
{
    // Format 3 is refused with 0, which is not the success value here, and nothing is set up; the
    // same channel and handle with format 1 then succeed.
    EXPECT_EQ(cFramework.NAE_AudioRecordInit(2, 7, 3), 0) << "format outside 0..2";
    ASSERT_EQ(cFramework.NAE_AudioRecordInit(2, 7, 1), 20);
    // The pointer is good only until the matching terminate. After that the test looks at the
    // global alone and never through this copy.
    NAR_Core* core = g_NARCore.load();
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core->m_pNAELib, GetNortavoAudioEngineLib());
    EXPECT_EQ(core->m_channel, 2);
    EXPECT_EQ(core->m_handle, 7);
    EXPECT_EQ(core->recordSlot(0), 1);
    EXPECT_EQ(core->recordSlot(1), 0);
    EXPECT_EQ(cFramework.m_media.m_recordHandler.load(), &NAE_RecordCallbackHandler);
    // The core's own task starts on another thread, so its state is polled, for 1000 turns of a
    // millisecond at most.
    for (int polls = 0; polls < 1000 && core->GetCoreTaskState() != kNarStopped; ++polls)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A repeated start still answers 20, but it takes no second slot: entry 1 stays 0.
    EXPECT_EQ(cFramework.NAE_AudioRecordInit(2, 7, 1), 20) << "already initialised";
    EXPECT_EQ(core->recordSlot(1), 0);
    // A foreign handle gets 1 and changes nothing, which the next line depends on: handle 7 can
    // still end the recorder with 0.
    EXPECT_EQ(cFramework.NAE_AudioRecordTerminate(2, 8), 1);
    EXPECT_EQ(cFramework.NAE_AudioRecordTerminate(2, 7), 0);
    EXPECT_EQ(g_NARCore.load(), nullptr);
    EXPECT_EQ(cFramework.m_media.m_recordHandler.load(), nullptr);
}

// The render and sender threads call the recorder's handler all through a
// call, also while the application ends the recorder: the core goes away
// only once no handler call is inside it (the case to run under ASan and
// TSan).
TEST_F(EngineApi, RecorderTerminatesWhileTheThreadsRecord)
{
    const std::string path = testing::TempDir() + "vq_recorder_terminate.amr";
    std::atomic<bool> done{false};
    // Plays the part of an engine thread: hands over the same 20 ms frame (160 samples, 320 bytes
    // at 8 kHz) without a pause, so that calls are very likely under way when a cycle ends the
    // recorder. The two directions carry different tones.
    const auto thread = [&](int direction) {
        int16_t frame[160];
        for (int i = 0; i < 160; ++i)
            frame[i] = int16_t(4000 * std::sin(2 * M_PI * (direction ? 440 : 700) * i / 8000.0));
        while (!done.load())
            NAE_RecordCallbackHandler(frame, sizeof frame, 8000, direction);
    };
    std::thread render(thread, 0), sender(thread, 1);
    // The loop uses EXPECT and leaves on a failure by its condition. An ASSERT would return past
    // the joins below, and destroying a thread that is still joinable ends the whole process.
    for (int cycle = 0; cycle < 40 && !HasFailure(); ++cycle) {
        EXPECT_EQ(cFramework.NAE_AudioRecordInit(0, 7, 2), 20);
        EXPECT_EQ(cFramework.NAE_StartAudioRecord(0, 7, 2, path.c_str()), 20);
        EXPECT_EQ(cFramework.NAE_StopAudioRecord(0, 7), 0);
        EXPECT_EQ(cFramework.NAE_AudioRecordTerminate(0, 7), 0);
    }
    done = true;
    render.join();
    sender.join();
    std::remove(path.c_str());
}

// Holds the RTCP receive thread inside the event callback of a received
// report, and records socket failures.
struct RtcpHold {
    // The engine takes plain function pointers with no context argument, so the callbacks reach
    // their state through this one object. It outlives a test, which is why its counters are reset
    // before each use.
    static RtcpHold& instance()
    {
        static RtcpHold h;
        return h;
    }
    static void onEvent(int channel, int event)
    {
        // This handler replaces the fixture's, so it passes each event on first; the recorder of
        // events stays complete.
        Events::handler(channel, event);
        if (event != 44)
            return;
        RtcpHold& h = instance();
        std::unique_lock<std::mutex> lock(h.mutex);
        // Reports are numbered from 1, and number n waits until released is at least n. After
        // release(1) the first goes on while the second is held; release(1000) lets all the
        // reports of a test through.
        const int report = ++h.reports;
        h.changed.notify_all();
        // Never longer than a second: a thread the engine waits for goes on.
        h.changed.wait_for(lock, std::chrono::seconds(1), [&] { return report <= h.released; });
    }
    static void onSocketError(int, int error)
    {
        std::lock_guard<std::mutex> lock(instance().mutex);
        instance().socketErrors.push_back(error);
    }
    void release(int upTo)
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = upTo;
        changed.notify_all();
    }
    // Returns false when the reports do not arrive within 2 seconds. A report is counted as it
    // enters the callback, so true means that the thread has got that far, not that it has left.
    bool waitForReports(int n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(2), [&] { return reports >= n; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    // Counts the callbacks entered, while released holds the highest number that may leave. Both
    // change only under the mutex, together with a notification.
    int reports = 0;
    int released = 0;
    std::vector<int> socketErrors;
};

// A receiver report from the far end to a local RTCP port.
void sendReceiverReport(int port)
{
    // The length field counts 32-bit words less one: (7 + 1) x 4 = 32 bytes, the size of the
    // array. 0x81 is version 2 with one report block, and the fields of that block after its
    // source number stay zero.
    const uint8_t rr[32] = {0x81, 201, 0, 7, 0xAB, 0xCD, 0xEF, 0x01, 0x12, 0x34, 0x56, 0x78};
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(uint16_t(port));
    ::sendto(fd, rr, sizeof rr, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ::close(fd);
}

// Two channels with RTCP stream; the RTCP receive thread is held while it
// handles channel a's report of a wait in which channel b's socket was
// readable too, and end(a, b) runs meanwhile. Whatever end closes, the
// thread must not read a descriptor closed under it (a failed read of a
// closed descriptor, or worse one that now belongs to someone else).
void endWhileTheRtcpThreadHoldsBothSockets(const std::function<void(int a, int b)>& end)
{
    RtcpHold& hold = RtcpHold::instance();
    {
        std::lock_guard<std::mutex> lock(hold.mutex);
        // Counts left from the previous test would let the first report straight through or
        // satisfy the wait before anything was received.
        hold.reports = hold.released = 0;
        hold.socketErrors.clear();
    }
    ASSERT_EQ(NAE_SetEventHandler(RtcpHold::onEvent), 0);
    ASSERT_EQ(NAE_SetSocketErrorHandler(RtcpHold::onSocketError), 0);
    int ports[2] = {};
    int channels[2] = {};
    for (int i = 0; i < 2; ++i) {
        channels[i] = configuredChannel("PCMU");
        // configuredChannel takes its receive port from a pair that was found free together, so
        // the port above it can serve for RTCP.
        ports[i] = NAE_GetRecPort(channels[i]) + 1;
        ASSERT_EQ(NAE_SetRTCPRecPort(channels[i], ports[i]), 0);
        ASSERT_EQ(NAE_EnableRTCP(channels[i], 1), 0);
    }
    for (int ch : channels)
        ASSERT_EQ(NAE_StartFDSR(ch, 0, 3, 0), 0) << NAE_GetLastError();
    // The thread reads the sockets from its next wait on.
    bool held = false;
    // A single datagram may come before the thread watches the socket, so the report is sent again
    // every 100 ms, up to 20 times. The lock is released at the end of each turn, or the callback
    // could never count the report.
    for (int attempt = 0; attempt < 20 && !held; ++attempt) {
        sendReceiverReport(ports[0]);
        std::unique_lock<std::mutex> lock(hold.mutex);
        held = hold.changed.wait_for(lock, std::chrono::milliseconds(100), [&] { return hold.reports >= 1; });
    }
    ASSERT_TRUE(held);
    // Both sockets are readable when the thread next waits on them.
    sendReceiverReport(ports[0]);
    sendReceiverReport(ports[1]);
    // Lets the first report go. The thread waits again, finds both sockets readable and stops in
    // the callback of the second report, with the other socket's datagram still to be read from
    // the same wait.
    hold.release(1);
    ASSERT_TRUE(hold.waitForReports(2));
    // Runs while the callback is held. It may wait for the thread, since the hold ends by itself
    // after a second.
    end(channels[0], channels[1]);
    hold.release(1000);
    // Gives the thread time to go on to the socket it had left over; a read that failed there
    // would be reported through the error handler.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::lock_guard<std::mutex> lock(hold.mutex);
    // The message is put together only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(hold.socketErrors.empty()) << "socket error " << hold.socketErrors.front();
}

TEST_F(EngineApi, StreamingChannelStopClosesItsRtcpSocketOnceTheThreadIsPastIt)
{
    endWhileTheRtcpThreadHoldsBothSockets([](int a, int b) {
        // Channel b goes first because it is the one whose socket the held thread still means to
        // read.
        EXPECT_EQ(NAE_StopFDSR(b), 0);
        EXPECT_EQ(NAE_StopFDSR(a), 0);
    });
}

TEST_F(EngineApi, StreamingTerminateClosesTheSocketsOnceTheThreadsStopped)
{
    // The fixture terminates the engine once more after the test and expects 0 again, so
    // terminating an engine that is already down has to succeed.
    endWhileTheRtcpThreadHoldsBothSockets([](int, int) { EXPECT_EQ(NAE_Terminate(), 0); });
}

// SILK at 12 kHz: a start with it is refused with error 58 after the
// engine's status was set, as a second call's start can be.
_stNAE_CodecInfo silkAtAnUnsupportedRate()
{
    _stNAE_CodecInfo silk = codecNamed("SILK", 16000);
    // The table's payload type is -1, so a number is filled in to get the record past
    // NAE_SetSendCodec. That call accepts the 12000 Hz rate; the refusal comes only from the
    // start.
    silk.payloadType = 96;
    silk.samplingRate = 12000;
    silk.maxAverageBitRate = 20000;
    return silk;
}

TEST_F(EngineApi, StartRefusedForAnUnsupportedRateStopsAtOnce)
{
    const int ch = NAE_CreateChannel();
    NAE_SetSendIP(ch, "127.0.0.1", "127.0.0.1");
    NAE_SetRecPort(ch, freePortPair());
    NAE_SetSendPort(ch, freePortPair());
    _stNAE_CodecInfo silk = silkAtAnUnsupportedRate();
    ASSERT_EQ(NAE_SetSendCodec(ch, &silk), 0);
    EXPECT_EQ(NAE_StartFDSR(ch, 0, 3, 0), -1);
    EXPECT_EQ(NAE_GetLastError(), 58);
    const auto before = std::chrono::steady_clock::now();
    // A stop after a failed start is the normal way to clean up, so it must return 0. The limit of
    // a second shows that it does not sit waiting for threads that were never started.
    EXPECT_EQ(NAE_StopFDSR(ch), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
    // The failed start was never counted: the counts stay at zero.
    EXPECT_EQ(cFramework.m_nSendChannel.load(), 0);
    EXPECT_EQ(cFramework.m_nRecvChannel.load(), 0);
}

// No microphone, no speaker or neither: the start fails once its counts are
// taken, with a last error that names what is missing and a device error
// that says why each missing device did not open; the stop that follows
// takes back exactly what the start did, the microphone a missing speaker
// left open among it.
TEST_F(EngineApi, StartWithoutMicrophoneOrSpeakerFailsAndStopsCleanly)
{
    // Each missing device has its own error, 16 for the microphone and 17 for the speaker, and
    // both together give 19, not one of the two. The text then names the playback device first and
    // joins the two reasons with a semicolon.
    struct Case {
        bool microphone, speaker;
        int error;
        const char* told;
    } const cases[] = {
        {false, true, 16, "the default capture device did not open (OpenAL context error: invalid value)"},
        {true, false, 17, "the default playback device did not open (OpenAL context error: invalid value)"},
        {false, false, 19,
         "the default playback device did not open (OpenAL context error: invalid value); "
         "the default capture device did not open (OpenAL context error: invalid value)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        soundDevice().failCaptureOpen(!c.microphone);
        soundDevice().failPlaybackOpen(!c.speaker);
        const int ch = configuredChannel("PCMU");
        EXPECT_EQ(NAE_StartFDSR(ch, 0, 3, 0), -1);
        EXPECT_EQ(NAE_GetLastError(), c.error);
        char told[256];
        EXPECT_EQ(NAE_GetSoundDeviceError(told, sizeof told), 0);
        EXPECT_STREQ(told, c.told);
        // The device object is shared by the whole process, so the failures are switched off as
        // soon as the start has been tried; left on, they would hit the next start too.
        soundDevice().failCaptureOpen(false);
        soundDevice().failPlaybackOpen(false);
        // The flag is set for a failed start as well: it says that the start is over, not that it
        // worked.
        EXPECT_EQ(cFramework.m_control[ch].startFinished.load(), 1);
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(NAE_StopFDSR(ch), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
        EXPECT_EQ(cFramework.m_nSendChannel.load(), 0);
        EXPECT_EQ(cFramework.m_nRecvChannel.load(), 0);
        EXPECT_EQ(cFramework.m_media.m_iFRMStatus.load(), kFrmStopped);
        // Matters most for the missing speaker, where the microphone had already been opened and
        // has to be closed by the stop.
        EXPECT_FALSE(soundDevice().captureOpen());
        EXPECT_EQ(NAE_DeleteChannel(ch), 0);
        // The engine starts the next call normally, with no device error.
        const int next = configuredChannel("PCMU");
        EXPECT_EQ(NAE_StartFDSR(next, 0, 3, 0), 0) << NAE_GetLastError();
        EXPECT_EQ(NAE_GetSoundDeviceError(told, sizeof told), 0);
        // The device text belongs to the latest start, so a good one leaves it empty instead of
        // repeating the old reason.
        EXPECT_STREQ(told, "");
        EXPECT_EQ(NAE_StopFDSR(next), 0);
        EXPECT_EQ(NAE_DeleteChannel(next), 0);
    }
}

TEST_F(EngineApi, TwoChannelsStoppingOneKeepsTheOther)
{
    const int a = configuredChannel("PCMU");
    const int b = configuredChannel("PCMA");
    ASSERT_EQ(NAE_StartFDSR(a, 0, 3, 0), 0) << NAE_GetLastError();
    ASSERT_EQ(NAE_StartFDSR(b, 0, 3, 0), 0) << NAE_GetLastError();
    // The sender, receive and capture threads serve both channels. Stopping one lowers only that
    // channel's run flag; the threads and the engine's status end with the last channel, as the
    // second stop shows.
    ASSERT_EQ(NAE_StopFDSR(a), 0);
    EXPECT_EQ(cFramework.m_media.m_iFRMStatus.load(), kFrmRunning);
    EXPECT_EQ(cFramework.m_iSendTaskState.load(), kTaskRunning);
    EXPECT_EQ(cFramework.m_iRTPRecvTaskState.load(), kTaskRunning);
    EXPECT_EQ(cFramework.m_media.m_iCaptureTaskState.load(), kTaskRunning);
    EXPECT_EQ(cFramework.m_iSenderTaskRunFlag[a].load(), 0);
    EXPECT_EQ(cFramework.m_iSenderTaskRunFlag[b].load(), 1);
    ASSERT_EQ(NAE_StopFDSR(b), 0);
    EXPECT_EQ(cFramework.m_media.m_iFRMStatus.load(), kFrmStopped);
}

// A second channel whose start is refused once its direction is set (a
// SILK rate the engine does not run) is stopped by its caller as usual; the
// call already streaming keeps its capture, its threads and its rings.
TEST_F(EngineApi, TwoChannelsStoppingOneWhoseStartFailedKeepsTheOther)
{
    const int live = configuredChannel("PCMU");
    ASSERT_EQ(NAE_StartFDSR(live, 0, 3, 0), 0) << NAE_GetLastError();
    const int failed = configuredChannel("PCMA");
    _stNAE_CodecInfo silk = silkAtAnUnsupportedRate();
    // Replaces the PCMA codec that the helper had chosen. The channel is otherwise complete, so
    // the sample rate alone makes the start fail.
    ASSERT_EQ(NAE_SetSendCodec(failed, &silk), 0);
    EXPECT_EQ(NAE_StartFDSR(failed, 0, 3, 0), -1);
    EXPECT_EQ(NAE_GetLastError(), 58);
    ASSERT_EQ(NAE_StopFDSR(failed), 0);

    // The failed channel must not be counted, nor its stop subtract one for the call that is
    // streaming. Either mistake would show here or in the zero expected at the end.
    EXPECT_EQ(cFramework.m_nRunningCh.load(), 1);
    EXPECT_EQ(cFramework.m_media.m_iFRMStatus.load(), kFrmRunning);
    EXPECT_EQ(cFramework.m_media.m_iCaptureTaskState.load(), kTaskRunning);
    EXPECT_EQ(cFramework.m_iSendTaskState.load(), kTaskRunning);
    EXPECT_EQ(cFramework.m_iRTPRecvTaskState.load(), kTaskRunning);
    EXPECT_EQ(cFramework.m_iSenderTaskRunFlag[live].load(), 1);
    // A ring with no capacity would mean that the failed channel's stop had released the buffers
    // the running call still records into.
    EXPECT_GT(cFramework.m_media.m_CaptureBuffer.capacity(), 0);

    ASSERT_EQ(NAE_StopFDSR(live), 0);
    EXPECT_EQ(cFramework.m_nRunningCh.load(), 0);
    EXPECT_EQ(cFramework.m_media.m_iFRMStatus.load(), kFrmStopped);
    EXPECT_EQ(cFramework.m_iSendTaskState.load(), kTaskIdle);
}

std::mutex traceMutex;
// Filled from the engine's threads while the test polls it, hence the mutex. A set is enough,
// since the test asks only whether a line was traced and not how often or in which order.
std::set<std::string> tracedFormats;

// Receives the format text before the values are put in, so the test compares lines with their %d
// and %s still in place.
void keepTraceFormat(const char* format)
{
    std::lock_guard<std::mutex> lock(traceMutex);
    tracedFormats.insert(format);
}

bool traced(const char* format)
{
    std::lock_guard<std::mutex> lock(traceMutex);
    return tracedFormats.count(format) != 0;
}

// A call with RTCP through start, a stream change's pause and stop: the
// network threads say which state each enters, and the sender what frame
// size it took over from the capture start.
TEST_F(EngineApi, StreamingNetworkThreadsTraceTheirStates)
{
    {
        std::lock_guard<std::mutex> lock(traceMutex);
        tracedFormats.clear();
    }
    // An object and not a pair of calls, so that the observer is also removed when an ASSERT
    // leaves the test early.
    struct Observing {
        Observing() { ZTraceSetObserver(keepTraceFormat); }
        ~Observing() { ZTraceSetObserver(nullptr); }
    } observing;
    const int ch = configuredChannel("PCMU");
    ASSERT_EQ(NAE_EnableRTCP(ch, 1), 0);
    ASSERT_EQ(NAE_StartFDSR(ch, 0, 3, 0), 0) << NAE_GetLastError();
    const char* const sizeTaken = "[Sampling][SENDER] CleanUp Done, nENGINE_FRAMESZ[%d], nENGINE_FRAMESZ_BYTE[%d]\n";
    // Waits up to 2 seconds for the sender to take the size over before the pause is asked for;
    // without the wait the pause could come first and the line be missing.
    for (int poll = 0; poll < 200 && !traced(sizeTaken); ++poll)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(cFramework.pauseStreaming(), SessionEngine::Pause::Paused);
    cFramework.resumeStreaming();
    for (int poll = 0; poll < 200 && !traced("%s - %s \n"); ++poll)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(NAE_StopFDSR(ch), 0);

    // Checked after the stop because the list includes the stopping states, and the idle states
    // may come last.
    for (const char* line :
         {"SENDTASK_STATE_READY\n", "[Sampling][SENDER] CleanUp Start\n", sizeTaken, "SENDTASK_STATE_STOPPING\n",
          "RTPTASK_STATE_IDLE\n", "RTPTASK_STATE_READY\n", "RTPTASK_STATE_PAUSE\n", "%s - %s \n",
          "RTPTASK_STATE_STOPPING\n", "RTCP_STATE_IDLE\n", "RTCP_RECEIVER STATE_READY\n", "RTCP_STATE_STOPPING\n"})
        EXPECT_TRUE(traced(line)) << line;
}

std::mutex hookMutex;
std::vector<std::vector<uint8_t>> hookPackets;

// Runs on the engine's sending side, so it copies the bytes and returns at once; the test takes
// the copies away on its own thread. The 0 tells the engine that the packet was sent.
int keepPacket(int, const void* packet, int length)
{
    const auto* p = static_cast<const uint8_t*>(packet);
    std::lock_guard<std::mutex> lock(hookMutex);
    hookPackets.emplace_back(p, p + length);
    return 0;
}

// Packets handed out by the send hook and handed back through external
// receive play out; an oversized datagram is cut, not read past.
TEST_F(EngineApi, ExternalSendAndReceiveHooksCarryTheCall)
{
    ASSERT_EQ(NAE_SetExtRTPSendHandler(keepPacket, 0), 0);
    ASSERT_EQ(NAE_SetExtRecvRTPSupport(1), 0);
    const int ch = configuredChannel("PCMU");
    ASSERT_EQ(NAE_StartFDSR(ch, 0, 3, 0), 0) << NAE_GetLastError();
    // The received audio can be fetched with NAE_GetRxPCM only in this mode; in mode 0 that call
    // returns -5, as the table of checks shows.
    ASSERT_EQ(cFramework.NAE_SetTxPCMCaptureMode(1), 0);
    std::vector<int16_t> tone(16000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = int16_t(6000 * std::sin(2 * M_PI * 440 * double(i) / 8000));
    soundDevice().feedCapture(tone.data(), tone.size());

    const std::vector<uint8_t> oversized(2000, 0x80);
    // 2000 bytes are accepted with 0 although they are more than a receive buffer takes. A
    // negative length is an error of the caller and gives 14.
    EXPECT_EQ(NAE_ExternalRecvRTP(ch, oversized.data(), int(oversized.size())), 0);
    EXPECT_EQ(NAE_ExternalRecvRTP(ch, oversized.data(), -1), -1);
    EXPECT_EQ(NAE_GetLastError(), 14);

    double energy = 0;
    int16_t block[160];
    for (int polls = 0; polls < 300 && energy == 0; ++polls) {
        std::vector<std::vector<uint8_t>> packets;
        {
            std::lock_guard<std::mutex> lock(hookMutex);
            // Swapped out under the lock and handed in after it is released, so that the hook
            // never waits for the engine's receive call.
            packets.swap(hookPackets);
        }
        for (const auto& p : packets)
            EXPECT_EQ(NAE_ExternalRecvRTP(ch, p.data(), int(p.size())), 0);
        // Reads until the engine has no more whole blocks. One sample other than zero is enough to
        // end the outer loop, which otherwise gives up after 300 turns of 10 ms.
        while (cFramework.NAE_GetRxPCM(block, sizeof block) == 0)
            for (int16_t v : block)
                energy += double(v) * v;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(energy, 0.0);
    EXPECT_EQ(NAE_StopFDSR(ch), 0);
    NAE_SetExtRTPSendHandler(nullptr, 0);
}

// Also serves to throw away what an earlier test or phase left in the list, since the list lives
// as long as the process.
std::vector<std::vector<uint8_t>> takeSentPackets()
{
    std::vector<std::vector<uint8_t>> packets;
    std::lock_guard<std::mutex> lock(hookMutex);
    packets.swap(hookPackets);
    return packets;
}

struct RecordedFrame {
    std::vector<uint8_t> bytes;
    unsigned timestamp;
};
std::mutex recordedMutex;
std::vector<RecordedFrame> sentFrames;
std::vector<RecordedFrame> receivedFrames;

// Copies the frame under its own mutex, because the send hook, the two recording hooks and the
// test all run on different schedules.
int keepSentFrame(int, unsigned char* frame, unsigned length, unsigned timestamp)
{
    std::lock_guard<std::mutex> lock(recordedMutex);
    sentFrames.push_back({{frame, frame + length}, timestamp});
    return 0;
}

int keepReceivedFrame(int, unsigned char* frame, unsigned length, unsigned timestamp)
{
    std::lock_guard<std::mutex> lock(recordedMutex);
    receivedFrames.push_back({{frame, frame + length}, timestamp});
    return 0;
}

// 16000 samples computed for 8 kHz, that is two seconds of 440 Hz, queued on the loopback
// microphone.
void feedTone()
{
    std::vector<int16_t> tone(16000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = int16_t(6000 * std::sin(2 * M_PI * 440 * double(i) / 8000));
    soundDevice().feedCapture(tone.data(), tone.size());
}

// What each conference channel sent, decoded from its PCMU packets.
std::mutex conferenceMutex;
std::vector<int16_t> conferenceHeard[kEngineChannels];

int hearConferencePacket(int ch, const void* packet, int length)
{
    const auto* p = static_cast<const uint8_t*>(packet);
    // Keeps only packets with a payload after the 12-byte header and with payload type 0; the mask
    // removes the marker bit, so 0x80 counts as PCMU too. Others are skipped but still answered
    // with 0.
    if (ch < 0 || ch >= kEngineChannels || length <= 12 || (p[1] & 0x7F) != 0)
        return 0;
    std::lock_guard<std::mutex> lock(conferenceMutex);
    for (int i = 12; i < length; ++i)
        conferenceHeard[ch].push_back(g711::linearFromUlaw(p[i]));
    return 0;
}

// The share of a block's energy that one frequency carries.
double toneShare(const std::vector<int16_t>& x, double frequency, int rate)
{
    // Goertzel's recurrence: the power of one frequency without a full transform. The scaling
    // makes a pure tone give about 1, two equal tones about 0.5 each. Silence or an empty block
    // gives 0, as the total would otherwise divide by zero.
    const double k = 2 * std::cos(2 * M_PI * frequency / rate);
    double s1 = 0, s2 = 0, total = 0;
    for (int16_t v : x) {
        const double s0 = v + k * s1 - s2;
        s2 = s1;
        s1 = s0;
        total += double(v) * v;
    }
    return total > 0 ? (s1 * s1 + s2 * s2 - k * s1 * s2) * 2 / double(x.size()) / total : 0;
}

// In super-client mode the sender sends each channel the other channel's
// audio and the microphone, never the channel's own.
TEST_F(EngineApi, StreamingConferenceSendsEachChannelTheOthersAndTheMicrophone)
{
    ASSERT_EQ(NAE_SetSuperClientMode(1), 0);
    ASSERT_EQ(NAE_SetExtRTPSendHandler(hearConferencePacket, 0), 0);
    ASSERT_EQ(NAE_SetExtRecvRTPSupport(1), 0);
    {
        std::lock_guard<std::mutex> lock(conferenceMutex);
        for (auto& heard : conferenceHeard)
            heard.clear();
    }
    const int channels[2] = {configuredChannel("PCMU"), configuredChannel("PCMU")};
    const double talks[2] = {1000, 2000}; // each far end's tone; the microphone's is 440 Hz
    for (int ch : channels)
        ASSERT_EQ(NAE_StartFDSR(ch, 0, 3, 0), 0) << NAE_GetLastError();
    // Fed twice for four seconds of microphone, more than the three seconds (150 x 20 ms) that the
    // far ends talk, so the tone is still there in the part that is measured.
    feedTone();
    feedTone();

    const auto start = std::chrono::steady_clock::now();
    for (uint32_t frame = 0; frame < 150; ++frame) {
        for (int side = 0; side < 2; ++side) {
            // The timestamp and the tone's phase both run on from frame to frame: frame 2 starts
            // at sample 320. A phase that began anew in each packet would spread the tone over
            // other frequencies.
            const uint32_t ts = frame * 160;
            std::vector<uint8_t> packet = {0x80, 0, uint8_t(frame >> 8), uint8_t(frame), uint8_t(ts >> 24),
                                           uint8_t(ts >> 16), uint8_t(ts >> 8), uint8_t(ts), 0x10, 0x20, 0x30,
                                           uint8_t(side)};
            for (uint32_t i = 0; i < 160; ++i)
                packet.push_back(g711::ulawFromLinear(
                    int16_t(6000 * std::sin(2 * M_PI * talks[side] * double(frame * 160 + i) / 8000))));
            ASSERT_EQ(NAE_ExternalRecvRTP(channels[side], packet.data(), int(packet.size())), 0);
        }
        // Sleeps to a time counted from the start, so that one late turn does not push all the
        // later packets back.
        std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * (frame + 1)));
    }
    for (int ch : channels)
        EXPECT_EQ(NAE_StopFDSR(ch), 0);
    NAE_SetExtRTPSendHandler(nullptr, 0);
    NAE_SetExtRecvRTPSupport(0);
    EXPECT_EQ(NAE_SetSuperClientMode(0), 0);

    std::lock_guard<std::mutex> lock(conferenceMutex);
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        const std::vector<int16_t>& heard = conferenceHeard[channels[side]];
        ASSERT_GE(heard.size(), 8000u) << "a second of what the channel sent";
        // Judges the last second only, when both calls and the microphone are running. 8000
        // samples at 8 kHz hold whole cycles of 440, 1000 and 2000 Hz, so one tone does not leak
        // into another's share.
        const std::vector<int16_t> last(heard.end() - 8000, heard.end());
        // With two equal tones each has a share near 0.5, so 0.15 leaves room for level
        // differences, and the 0.02 for the channel's own tone allows little more than coding
        // noise.
        EXPECT_GT(toneShare(last, talks[1 - side], 8000), 0.15) << "the other channel";
        EXPECT_GT(toneShare(last, 440, 8000), 0.15) << "the microphone";
        EXPECT_LT(toneShare(last, talks[side], 8000), 0.02) << "the channel's own audio";
    }
}

// The recording hooks see the call's encoded frames: each frame the channel
// sends, as it goes out in a packet, and each frame it receives, before it
// is decoded. The stop takes both hooks away.
TEST_F(EngineApi, ExternalRecordingHooksSeeTheFramesSentAndReceived)
{
    ASSERT_EQ(NAE_SetExtRTPSendHandler(keepPacket, 0), 0);
    ASSERT_EQ(NAE_SetExtRecvRTPSupport(1), 0);
    const int ch = configuredChannel("PCMU");
    // The third argument picks the direction: 1 for the frames sent, 2 for those received.
    ASSERT_EQ(NAE_SetExternalRecordingHandler(ch, 0, 1, keepSentFrame), 0);
    ASSERT_EQ(NAE_SetExternalRecordingHandler(ch, 0, 2, keepReceivedFrame), 0);
    {
        std::lock_guard<std::mutex> lock(recordedMutex);
        sentFrames.clear();
        receivedFrames.clear();
    }
    takeSentPackets();
    ASSERT_EQ(NAE_StartFDSR(ch, 0, 3, 0), 0) << NAE_GetLastError();
    feedTone();

    bool sentSeen = false;
    bool receivedSeen = false;
    std::vector<std::vector<uint8_t>> packets;
    for (int poll = 0; poll < 300 && !(sentSeen && receivedSeen); ++poll) {
        // Sequence number and timestamp advance together, by 1 and 160 for each packet, so the
        // engine sees one continuous stream and not repeats.
        const std::vector<uint8_t> in = pcmuPacket(uint16_t(100 + poll), 16000 + 160 * uint32_t(poll), 0x2A);
        ASSERT_EQ(NAE_ExternalRecvRTP(ch, in.data(), int(in.size())), 0);
        for (auto& p : takeSentPackets())
            packets.push_back(std::move(p));
        std::lock_guard<std::mutex> lock(recordedMutex);
        // A frame and the packet that carries it can turn up in different turns of the loop, so
        // both lists grow and each frame is compared with each packet: 12 header bytes, then
        // exactly the frame.
        for (const RecordedFrame& f : sentFrames)
            for (const auto& p : packets)
                sentSeen = sentSeen || (p.size() == 12 + f.bytes.size() &&
                                        std::equal(f.bytes.begin(), f.bytes.end(), p.begin() + 12));
        for (const RecordedFrame& f : receivedFrames)
            receivedSeen = receivedSeen || (!f.bytes.empty() && std::all_of(f.bytes.begin(), f.bytes.end(),
                                                                            [](uint8_t b) { return b == 0x2A; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(sentSeen) << "no packet carried a frame the transmit hook saw";
    EXPECT_TRUE(receivedSeen) << "the receive hook saw none of the frames handed in";
    ASSERT_EQ(NAE_StopFDSR(ch), 0);
    EXPECT_EQ(cFramework.transmitRecordingHook(ch), nullptr);
    NAE_SetExtRTPSendHandler(nullptr, 0);
    ASSERT_EQ(NAE_SetExtRecvRTPSupport(0), 0);
}

// Hooks that keep the sender thread waiting: the application's own send and
// its recording of the frames sent. Meanwhile the caller's codec settings
// still take effect at once, as they would not if the sender held the codec
// records across the hooks.
struct HookGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    // Open at first, so a hook that runs before close() goes straight through.
    bool open = true;
    // Waits without a time limit, so each close() needs a release(); otherwise the sender thread
    // never returns and the stop has nothing to wait for but that.
    void hold()
    {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
    }
    void close()
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Cleared on closing, so that waitEntered() answers for a hook call made after this point
        // and not for an earlier one.
        entered = false;
        open = false;
    }
    bool waitEntered()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [this] { return entered; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
} hookGate;

int holdPacket(int, const void*, int)
{
    hookGate.hold();
    return 0;
}

int holdSentFrame(int, unsigned char*, unsigned, unsigned)
{
    hookGate.hold();
    return 0;
}

TEST_F(EngineApi, ExternalHooksThatWaitHoldUpNoCodecSetting)
{
    for (const bool viaSendHook : {true, false}) {
        SCOPED_TRACE(viaSendHook ? "send hook" : "recording hook");
        // In the second round the send hook only stores packets, so that the recording hook alone
        // is what holds the sender up.
        ASSERT_EQ(NAE_SetExtRTPSendHandler(viaSendHook ? holdPacket : keepPacket, 0), 0);
        const int ch = configuredChannel("PCMU");
        if (!viaSendHook)
            ASSERT_EQ(NAE_SetExternalRecordingHandler(ch, 0, 1, holdSentFrame), 0);
        // Closed before the start, since the sender may call the hook as soon as the channel runs.
        hookGate.close();
        ASSERT_EQ(NAE_StartFDSR(ch, 0, 3, 0), 0) << NAE_GetLastError();
        feedTone();
        // Kept as a value and checked after the release: an ASSERT here would leave the test with
        // the gate closed and the sender thread stuck in its hook.
        const bool held = hookGate.waitEntered();
        // Made on a thread of its own, so that a setting that does block shows up as a timeout
        // after 5 seconds and does not hang the test.
        auto setting = std::async(std::launch::async, [ch] { return NAE_EnableDtx(ch, 1); });
        const bool settled = setting.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        hookGate.release();
        EXPECT_TRUE(held) << "the hook never ran";
        EXPECT_TRUE(settled) << "the setting waited for the hook";
        EXPECT_EQ(setting.get(), 0);
        EXPECT_EQ(NAE_StopFDSR(ch), 0);
        EXPECT_EQ(NAE_DeleteChannel(ch), 0);
        NAE_SetExtRTPSendHandler(nullptr, 0);
        takeSentPackets();
    }
}

// With IP packet loop-back on, what the channel receives goes back out in
// place of its own audio, payload type included; switched off, the
// microphone's frames are sent again.
TEST_F(EngineApi, ExternalLoopbackSendsBackWhatWasReceived)
{
    ASSERT_EQ(NAE_SetExtRTPSendHandler(keepPacket, 0), 0);
    ASSERT_EQ(NAE_SetExtRecvRTPSupport(1), 0);
    ASSERT_EQ(NAE_SetIPPktLoopback(1), 0);
    const int ch = configuredChannel("PCMU");
    takeSentPackets();
    ASSERT_EQ(NAE_StartFDSR(ch, 0, 3, 0), 0) << NAE_GetLastError();
    feedTone();

    // The packet carries payload type 8 while the channel sends type 0, so an echo cannot be
    // mistaken for the channel's own packet of the same 12 + 160 = 172 bytes.
    const std::vector<uint8_t> in = pcmuPacket(7, 32000, 0x5C, 8);
    const auto isEcho = [](const std::vector<uint8_t>& p) {
        return p.size() == 172 && (p[1] & 0x7F) == 8 && std::all_of(p.begin() + 12, p.end(), [](uint8_t b) {
                   return b == 0x5C;
               });
    };
    bool echoed = false;
    for (int poll = 0; poll < 300 && !echoed; ++poll) {
        // The packet is handed in again every tenth turn, about every 100 ms, so the test does not
        // hang on one packet being taken up.
        if (poll % 10 == 0) {
            ASSERT_EQ(NAE_ExternalRecvRTP(ch, in.data(), int(in.size())), 0);
        }
        for (const auto& p : takeSentPackets())
            echoed = echoed || isEcho(p);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(echoed) << "no packet carried the received payload back";
    ASSERT_EQ(NAE_SetIPPktLoopback(0), 0);
    // Switching off must also drop a received packet that still waits to go back; it would
    // otherwise be sent among the microphone's frames.
    EXPECT_FALSE(cFramework.loopbackPending());

    bool ownAudio = false;
    for (int poll = 0; poll < 300 && !ownAudio; ++poll) {
        for (const auto& p : takeSentPackets())
            ownAudio = ownAudio || (p.size() == 172 && (p[1] & 0x7F) == 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ownAudio);
    ASSERT_EQ(NAE_StopFDSR(ch), 0);
    NAE_SetExtRTPSendHandler(nullptr, 0);
    ASSERT_EQ(NAE_SetExtRecvRTPSupport(0), 0);
}

// A 40 ms PCMU channel put on receive only for a while and back on sending:
// every packet it sends after that carries the whole packet time, the first
// one too.
TEST_F(EngineApi, ExternalSendHookGetsWholePacketsOnceSendingResumes)
{
    ASSERT_EQ(NAE_SetExtRTPSendHandler(keepPacket, 0), 0);
    const int ch = configuredChannel("PCMU");
    _stNAE_CodecInfo pcmu = codecNamed("PCMU");
    pcmu.packetTime = 40;
    ASSERT_EQ(NAE_SetSendCodec(ch, &pcmu), 0);
    ASSERT_EQ(NAE_StartFDSR(ch, 0, 3, 0), 0) << NAE_GetLastError();
    feedTone();
    // 40 ms of PCMU are 320 bytes at 8 kHz, behind a 12-byte header. Half a packet left over from
    // before the pause would show up as 12 + 160 = 172.
    const size_t whole = 12 + 320;
    const auto firstPackets = [](size_t wanted) {
        std::vector<std::vector<uint8_t>> got;
        for (int poll = 0; poll < 300 && got.size() < wanted; ++poll) {
            for (auto& p : takeSentPackets())
                got.push_back(std::move(p));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return got;
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Status 2 leaves the channel receiving only, and 3 turns sending back on. The wait and
        // the emptied list between them remove packets that were still under way when sending
        // ended.
        ASSERT_EQ(NAE_SetVEStatus(ch, 2), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        takeSentPackets();
        ASSERT_EQ(NAE_SetVEStatus(ch, 3), 0);
        const auto sent = firstPackets(3);
        ASSERT_GE(sent.size(), 3u);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(sent[i].size(), whole) << "packet " << i << " after sending resumed";
    }
    ASSERT_EQ(NAE_StopFDSR(ch), 0);
    NAE_SetExtRTPSendHandler(nullptr, 0);
}

// External input runs through the receive thread, which the start wakes
// although it reads no socket; what is still queued when the call stops
// never reaches the next call.
TEST_F(EngineApi, ExternalPacketsAreDrainedByTheReceiveThreadAndDroppedAtStop)
{
    ASSERT_EQ(NAE_SetExtRecvRTPSupport(1), 0);
    const int ch = configuredChannel("PCMU");
    ASSERT_EQ(NAE_StartFDSR(ch, 0, 3, 0), 0) << NAE_GetLastError();
    EXPECT_EQ(cFramework.m_iRTPRecvTaskState.load(), kTaskRunning);

    // Sequence 1, timestamp 160. The payload of 0xFF is silence in PCMU.
    uint8_t packet[172] = {0x80, 0x00, 0x00, 0x01, 0, 0, 0, 160, 0x11, 0x22, 0x33, 0x44};
    std::memset(packet + 12, 0xFF, 160);
    ASSERT_EQ(NAE_ExternalRecvRTP(ch, packet, sizeof packet), 0);
    bool drained = false;
    for (int polls = 0; polls < 2500 && !drained; ++polls) {
        // An empty queue is the proof that the receive thread runs: nothing else takes packets out
        // while the channel streams.
        drained = cFramework.m_extRtpQueue.size() == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(drained);

    // More than the queue holds, handed in faster than one cycle takes each:
    // the overflow is dropped, never an error for the caller.
    for (size_t i = 0; i < 2 * ExternalReceiveQueue::kCapacity; ++i)
        ASSERT_EQ(NAE_ExternalRecvRTP(ch, packet, sizeof packet), 0);
    EXPECT_LE(cFramework.m_extRtpQueue.size(), ExternalReceiveQueue::kCapacity);
    ASSERT_EQ(NAE_StopFDSR(ch), 0);
    EXPECT_EQ(cFramework.m_extRtpQueue.size(), 0u);
    EXPECT_EQ(cFramework.m_iRTPRecvTaskState.load(), kTaskIdle);

    // Switching it off empties what a caller queued too.
    ASSERT_EQ(NAE_StartFDSR(ch, 0, 3, 0), 0) << NAE_GetLastError();
    // Put in past the interface, to have something in the queue at the moment external input is
    // switched off.
    cFramework.m_extRtpQueue.push(ch, packet, sizeof packet);
    ASSERT_EQ(NAE_SetExtRecvRTPSupport(0), 0);
    EXPECT_EQ(cFramework.m_extRtpQueue.size(), 0u);
    ASSERT_EQ(NAE_StopFDSR(ch), 0);
}

struct RtcpAppCalls {
    static int handler(int ch, unsigned char subtype, unsigned char* name, unsigned char* data, unsigned len)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The name is four characters without a terminator, so its length is given; reading it as
        // a C string could run on past the packet's name field.
        calls.push_back({ch, subtype, std::string(reinterpret_cast<char*>(name), 4),
                         std::vector<uint8_t>(data, data + len)});
        return 0;
    }
    struct Call {
        int channel;
        unsigned char subtype;
        std::string name;
        std::vector<uint8_t> data;
    };
    static inline std::mutex mutex;
    static inline std::vector<Call> calls;
};

// The APP receive handler is handed to channel 0's session: APP packets of
// another channel reach no handler, and a channel 0 made again starts
// without one.
TEST_F(EngineApi, StreamingRtcpAppHandlerBelongsToChannelZerosSession)
{
    RtcpAppCalls::calls.clear();
    ASSERT_EQ(NAE_SetExtRecvRTCPSupport(1), 0);
    const auto streamingChannel = [] {
        const int ch = configuredChannel("PCMU");
        EXPECT_EQ(NAE_EnableRTCP(ch, 1), 0);
        EXPECT_EQ(NAE_StartFDSR(ch, 0, 3, 0), 0) << NAE_GetLastError();
        return ch;
    };
    const int first = streamingChannel();
    const int second = streamingChannel();
    // Asserted because the handler goes to channel 0, and the test means something only if the
    // first of the two channels is that one.
    ASSERT_EQ(first, 0);
    ASSERT_EQ(NAE_SetRTCPAPPRecvHandler(RtcpAppCalls::handler), 0);

    // The phone's APP packet, made by a pair of RTCP instances of its own.
    const int peerTx = __XAN_RTPInterface_InitRTP(0x5555), peerRx = __XAN_RTPInterface_InitRTP(-1);
    const int peerTxRtcp = __XAN_RTPInterface_InitRTCP(peerTx, 1);
    ASSERT_GE(peerRx, 0);
    const uint8_t data[4] = {1, 2, 3, 4}, name[4] = {'N', 'A', 'E', '1'};
    RTCP_AppRequest request;
    request.dataLength = 4;
    request.data = data;
    int32_t length = 0;
    uint8_t* made = __XAN_RTPInterface_MakeRTCP_App(peerTxRtcp, &request, 3, name, &length);
    ASSERT_NE(made, nullptr);
    // Copied out of the buffer that the call returned, as the same packet is handed in three times
    // below.
    const std::vector<uint8_t> app(made, made + length);

    // Event 46 marks every APP packet the receive thread processed.
    const auto processedAfter = [](size_t n) {
        for (int polls = 0; polls < 1500 && Events::instance().of(46).size() < n; ++polls)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return Events::instance().of(46).size() >= n;
    };
    // The second channel's packet goes in first. Once both are processed, the single recorded call
    // must be channel 0's, which shows that the other one was handled without reaching the
    // handler.
    ASSERT_EQ(NAE_ExternalRecvRTCP(second, app.data(), int(app.size())), 0);
    ASSERT_EQ(NAE_ExternalRecvRTCP(first, app.data(), int(app.size())), 0);
    ASSERT_TRUE(processedAfter(2));
    {
        std::lock_guard<std::mutex> lock(RtcpAppCalls::mutex);
        ASSERT_EQ(RtcpAppCalls::calls.size(), 1u);
        EXPECT_EQ(RtcpAppCalls::calls[0].channel, 0);
        EXPECT_EQ(RtcpAppCalls::calls[0].subtype, 3);
        EXPECT_EQ(RtcpAppCalls::calls[0].name, "NAE1");
        EXPECT_EQ(RtcpAppCalls::calls[0].data, (std::vector<uint8_t>{1, 2, 3, 4}));
    }

    ASSERT_EQ(NAE_StopFDSR(first), 0);
    ASSERT_EQ(NAE_DeleteChannel(first), 0);
    ASSERT_EQ(streamingChannel(), 0);
    ASSERT_EQ(NAE_ExternalRecvRTCP(0, app.data(), int(app.size())), 0);
    // The events add up over the test, so the third packet is awaited as three in all. The count
    // of handler calls staying at 1 then means refusal and not lateness.
    ASSERT_TRUE(processedAfter(3));
    {
        std::lock_guard<std::mutex> lock(RtcpAppCalls::mutex);
        EXPECT_EQ(RtcpAppCalls::calls.size(), 1u);
    }
    EXPECT_EQ(NAE_StopFDSR(0), 0);
    EXPECT_EQ(NAE_StopFDSR(second), 0);
    ASSERT_EQ(NAE_SetExtRecvRTCPSupport(0), 0);
}

// A stop raises a channel's receiver control flag and then lowers its run
// flag; the receive thread may lower the control flag only once it has seen
// the run flag down, so no packet of the channel is still being processed
// when the stop goes on.
TEST_F(EngineApi, TheReceiveThreadLeavesAServedChannelsControlFlagUp)
{
    const int ch = configuredChannel("PCMU");
    ASSERT_EQ(NAE_StartFDSR(ch, 0, 3, 0), 0) << NAE_GetLastError();
    ASSERT_EQ(cFramework.m_iRTPRecvTaskState.load(), kTaskRunning);

    // Only the first half of a stop: the control flag goes up while the run flag stays up. The
    // receive thread must see that the channel is still served and leave the flag alone.
    cFramework.m_iReceiverTaskControlFlag[ch].store(1);
    // Several receive cycles (each waits at most 200 ms for packets).
    for (int i = 0; i < 3; ++i) {
        cFramework.m_rtpWake.wake();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    EXPECT_EQ(cFramework.m_iReceiverTaskControlFlag[ch].load(), 1);

    // The second half. Now the thread may answer by lowering the control flag, which is polled for
    // up to 5 seconds.
    cFramework.m_iReceiverTaskRunFlag[ch].store(0);
    cFramework.m_rtpWake.wake();
    bool lowered = false;
    for (int polls = 0; polls < 2500 && !lowered; ++polls) {
        lowered = cFramework.m_iReceiverTaskControlFlag[ch].load() == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(lowered);
    // Put back so that the real stop finds the channel as a running one and goes through the same
    // exchange itself.
    cFramework.m_iReceiverTaskRunFlag[ch].store(1);
    ASSERT_EQ(NAE_StopFDSR(ch), 0);
}

TEST_F(EngineApi, TelephoneEventDigitQueuesTenRecords)
{
    // Receive only: the sender leaves the channel's event ring alone.
    const int ch = configuredChannel("PCMU");
    ASSERT_EQ(NAE_SetDTMFMode(ch, 0), 0);
    ASSERT_EQ(NAE_SetDTMFPayloadType(ch, 101), 0);
    ASSERT_EQ(NAE_StartFDSR(ch, 2, 3, 0), 0) << NAE_GetLastError();
    ASSERT_EQ(NAE_SendDTMF(5, ch), 0);
    uint8_t records[40] = {};
    CircularBuffer& ring = cFramework.session(ch)->m_dtmfEventRing;
    int64_t queued = 0;
    ring.readCount(queued);
    // Ten records of 4 bytes. Asserted before the read, so that the comparison never works on a
    // ring that held less.
    ASSERT_EQ(queued, 40);
    ring.read(records, 40);
    // Each record is the digit, a byte with the end bit and the volume, and the duration with its
    // high byte first. Durations grow by 160, 20 ms at 8 kHz, up to 10 x 160 = 1600 = 0x0640; the
    // last volume byte is 0x80 + 10 = 0x8A.
    const uint8_t expected[40] = {
        5, 0x0A, 0x00, 0xA0, // digit 5, volume 10, duration 160
        5, 0x0A, 0x01, 0x40, // 320
        5, 0x0A, 0x01, 0xE0, // 480
        5, 0x0A, 0x02, 0x80, // 640
        5, 0x0A, 0x03, 0x20, // 800
        5, 0x0A, 0x03, 0xC0, // 960
        5, 0x0A, 0x04, 0x60, // 1120
        5, 0x0A, 0x05, 0x00, // 1280
        5, 0x0A, 0x05, 0xA0, // 1440
        5, 0x8A, 0x06, 0x40, // end bit, duration 1600
    };
    EXPECT_EQ(std::memcmp(records, expected, sizeof expected), 0);
    ASSERT_EQ(NAE_StopFDSR(ch), 0);
}

TEST_F(EngineApi, MutePlayOutOfEveryChannelTouchesOnlyExistingOnes)
{
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(NAE_CreateChannel(), i);
    NAE_DeleteChannel(1);
    NAE_DeleteChannel(2);
    // -1 stands for every channel. Channels 1 and 2 are gone by now, so the call has to step over
    // the gaps and still reach channel 3 behind them.
    ASSERT_EQ(NAE_MutePlayOut(-1, 0), 0);
    EXPECT_EQ(cFramework.session(0)->m_pRxStream[0]->m_playOutMute, 1);
    EXPECT_EQ(cFramework.session(3)->m_pRxStream[0]->m_playOutMute, 1);
    // Here -1 is the stream argument: all streams of channel 3 are opened again.
    ASSERT_EQ(NAE_UnMutePlayOut(3, -1), 0);
    EXPECT_EQ(cFramework.session(3)->m_pRxStream[0]->m_playOutMute, 0);
    ASSERT_EQ(NAE_MuteRecord(-1), 0);
    EXPECT_EQ(cFramework.session(0)->m_txStream.m_muteMark, 1);
    EXPECT_EQ(cFramework.session(3)->m_txStream.m_muteMark, 1);
}

TEST_F(EngineApi, WaveHeaderChecks)
{
    const std::string dir = ::testing::TempDir();
    const auto write = [&](const char* name, const std::string& bytes) {
        const std::string path = dir + name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    };
    // The length is given because the text contains zero bytes, at which a plain C string would
    // end. It describes PCM, one channel, 8000 Hz, 16000 bytes a second, 2 bytes a block and 16
    // bits.
    const std::string fmt("WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0", 28);
    // The 2-byte list chunk must be skipped by its size to find the data. The RIFF size is left at
    // 0 and the file is still accepted, so that field is not relied on.
    const std::string good = write("good.wav", std::string("RIFF\0\0\0\0", 8) + fmt +
                                                 std::string("LIST\x02\0\0\0ab", 10) +
                                                 std::string("data\x04\0\0\0\x01\0\x02\0", 12));
    const std::string notRiff = write("notriff.wav", "RIFX0000WAVEfmt ");
    const std::string notWave = write("notwave.wav", std::string("RIFF\0\0\0\0AVI fmt ", 16));
    const std::string noData = write("nodata.wav", std::string("RIFF\0\0\0\0", 8) + fmt);
    const int ch = NAE_CreateChannel();
    const struct {
        const char* what;
        const std::string& path;
        int result, error;
    } rows[] = {{"data chunk after a list chunk", good, 0, 0},
                {"not RIFF", notRiff, -1, 5},
                {"not WAVE", notWave, -1, 6},
                {"no data chunk", noData, -1, 47}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(NAE_PlaySound(ch, r.path.c_str(), 0), r.result);
        EXPECT_EQ(NAE_GetLastError(), r.error);
    }
    // Read after the three refused files, so the values of the good one must have survived them: 4
    // data bytes, which are 2 blocks of 2 bytes.
    EXPECT_EQ(cFramework.m_playInfo.dataBytes, 4u);
    EXPECT_EQ(cFramework.m_playInfo.blocks, 2u);
    EXPECT_EQ(NAE_PlaySound(ch, nullptr, 0), 0);
}

TEST_F(EngineApi, KeyNeverReachesTheTrace)
{
    const char* key = "Zq8wX3vB7nM1kL5jH9gF2dS6aP4oI0";
    const int ch = configuredChannel("PCMU");
    // The capture covers setting the key, a whole call and a refused setting with the same key, so
    // that the error path is searched as well.
    testing::internal::CaptureStderr();
    ASSERT_EQ(NAE_EnableSRTP(ch, 3, 1, key, 30), 0);
    ASSERT_EQ(NAE_StartFDSR(ch, 0, 3, 0), 0) << NAE_GetLastError();
    ASSERT_EQ(NAE_StopFDSR(ch), 0);
    EXPECT_EQ(NAE_EnableSRTP(ch, 4, 1, key, 30), -1);
    ZTraceFlush(); // standard error's copy comes from the system log's writer
    const std::string trace = testing::internal::GetCapturedStderr();
    // Shows first that the setting was traced and captured at all; without this the search below
    // would also succeed on an empty trace. That search uses only the key's opening characters, to
    // catch a partial copy too.
    EXPECT_NE(trace.find("key length = 30"), std::string::npos);
    EXPECT_EQ(trace.find("Zq8wX3"), std::string::npos);
}

// Dumps live only in the developer's folder: a file in the working folder
// switches nothing on, and what is written there is the owner's alone.
TEST_F(EngineApi, DumpsOnlyInTheNamedFolder)
{
    const std::string cwdFile = "VeloquinPcmDumpEnable.txt";
    std::FILE* planted = std::fopen(cwdFile.c_str(), "w");
    ASSERT_NE(planted, nullptr);
    std::fputs("3 0.5 0.25\n", planted);
    std::fclose(planted);
    unsetenv("VQ_VOICE_DUMP_DIR");
    // With the variable unset the call must open no dump and read no boost values, although a
    // well-formed file lies in the working folder.
    cFramework.NAE_OpenTraceFile();
    EXPECT_EQ(cFramework.m_media.m_dumpPcmIn, nullptr);
    EXPECT_EQ(cFramework.m_media.m_boostLoaded.load(), 0);
    std::remove(cwdFile.c_str());

    const std::string dir = ::testing::TempDir() + "vq_dumps";
    ::mkdir(dir.c_str(), 0700);
    std::FILE* enable = std::fopen((dir + "/VeloquinPcmDumpEnable.txt").c_str(), "w");
    std::fputs("3 0.5 0.25\n", enable);
    std::fclose(enable);
    setenv("VQ_VOICE_DUMP_DIR", dir.c_str(), 1);
    cFramework.NAE_OpenTraceFile();
    // The variable is needed only while the files are opened; the dump stays open after it is
    // gone.
    unsetenv("VQ_VOICE_DUMP_DIR");
    ASSERT_NE(cFramework.m_media.m_dumpPcmIn, nullptr);
    EXPECT_EQ(cFramework.m_media.m_boostLoaded.load(), 1);
    // The three numbers of the file arrive in order as gain set 3, attack 0.5 and decay 0.25.
    EXPECT_EQ(cFramework.m_media.m_boostGainSet.load(), 3);
    EXPECT_FLOAT_EQ(cFramework.m_media.m_boostAttack.load(), 0.5f);
    EXPECT_FLOAT_EQ(cFramework.m_media.m_boostDecay.load(), 0.25f);
    struct stat st {};
    // Asks the open file itself for its mode, so the check does not depend on the dump's name.
    // 0600 lets the owner read and write and gives the group and others nothing.
    ASSERT_EQ(::fstat(fileno(cFramework.m_media.m_dumpPcmIn), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    cFramework.NAE_CloseTraceFile();
    EXPECT_EQ(cFramework.m_media.m_dumpPcmIn, nullptr);
}

} // namespace
