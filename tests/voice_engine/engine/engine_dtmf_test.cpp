// A digit sent as telephone events leaves the engine as ten RFC 4733 packets
// with one timestamp and the end bit on the last, as tshark dissects them.
#include "EngineTestSupport.h"

#include "InteropPrograms.h"
#include "InteropSupport.h"
#include "voice_engine/framework/NAEInterface.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace enginetest;
using namespace voice_interop;

namespace {

// Guards sent, which the send handler appends to while the test thread counts.
std::mutex sentMutex;
std::vector<Bytes> sent;

int capturePacket(int, const void* packet, int length)
{
    // The bytes are copied, so the stored packet does not depend on the caller's buffer after the
    // return.
    const auto* p = static_cast<const uint8_t*>(packet);
    std::lock_guard<std::mutex> lock(sentMutex);
    sent.emplace_back(p, p + length);
    return 0;
}

size_t eventPackets()
{
    std::lock_guard<std::mutex> lock(sentMutex);
    size_t n = 0;
    // The top bit of the second RTP byte is the marker and the low seven are the payload type:
    // 0xE5 and 0x65 both count as 101. The size test comes first so that a one-byte packet is not
    // read past its end.
    for (const Bytes& p : sent)
        n += p.size() > 1 && (p[1] & 0x7F) == 101;
    return n;
}

TEST(EngineDtmf, TelephoneEventsAsTsharkSeesThem)
{
    VQ_REQUIRE_PROGRAM(tshark, "tshark");
    DAL_SetSoundBackend(&soundDevice());
    ASSERT_EQ(NAE_Init(), 0);
    // Installed before the start, so the capture holds the stream from its first packet.
    ASSERT_EQ(NAE_SetExtRTPSendHandler(capturePacket, 0), 0);
    const int ch = configuredChannel("PCMU");
    ASSERT_EQ(NAE_SetDTMFMode(ch, 0), 0);
    ASSERT_EQ(NAE_SetDTMFPayloadType(ch, 101), 0);
    ASSERT_EQ(NAE_StartFDSR(ch, 1, 3, 0), 0) << NAE_GetLastError();
    ASSERT_EQ(NAE_SendDTMF(7, ch), 0);
    // Waits at most 300 polls of 10 ms, about 3 s. Running out does not fail here; the count of
    // ten events below reports it.
    for (int polls = 0; eventPackets() < 10 && polls < 300; ++polls)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    NAE_StopFDSR(ch);
    NAE_SetExtRTPSendHandler(nullptr, 0);
    NAE_Terminate();

    ScratchDir dir;
    const std::string pcap = dir.file("dtmf.pcap");
    {
        std::lock_guard<std::mutex> lock(sentMutex);
        ASSERT_TRUE(writePcap(pcap, sent, 40000, 5004));
    }
    const auto rows = tsharkFields(tshark, pcap, "udp.port==5004,rtp",
                                   {"rtp.p_type", "rtp.timestamp", "rtpevent.event_id", "rtpevent.end_of_event",
                                    "rtpevent.volume", "rtpevent.duration"},
                                   dir.path());
    // The capture also holds the call's audio packets; the first requested field, the payload
    // type, separates them from the events.
    std::vector<std::vector<std::string>> events;
    for (const auto& row : rows)
        if (tsharkNumber(row[0]) == 101)
            events.push_back(row);
    ASSERT_EQ(events.size(), 10u);
    for (size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i][1], events[0][1]); // one timestamp: the event's start
        EXPECT_EQ(tsharkNumber(events[i][2]), 7u);
        EXPECT_EQ(tsharkNumber(events[i][3]), i == 9 ? 1u : 0u);
        EXPECT_EQ(tsharkNumber(events[i][4]), 10u);
        // Duration grows from the event's start in 8 kHz timestamp units, 160 per 20 ms: the first
        // packet carries 160 and the tenth 1600, or 200 ms.
        EXPECT_EQ(tsharkNumber(events[i][5]), 160u * (i + 1));
    }
}

} // namespace
