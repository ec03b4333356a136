// The engine double for media-session tests: the codec table as the engine
// fills it, events and reports recorded, and the external send hooks
// capturing packets instead of sockets.
#pragma once

#include "voice_engine/proto/SRTPSession.h"
#include "voice_engine/session/SessionEngine.h"

#include <cstring>
#include <vector>

namespace session_test {

using Bytes = std::vector<uint8_t>;

inline _stNAE_CodecInfo tableEntry(const char* name, int pt, int rate, int bitRate, int dtx, uint8_t maxPacketTime)
{
    _stNAE_CodecInfo c{};
    std::strncpy(c.name, name, sizeof c.name - 1);
    c.payloadType = pt;
    c.samplingRate = rate;
    c.bitRate = bitRate;
    c.packetTime = 20;
    c.dtx = dtx;
    c.maxPacketTime = maxPacketTime;
    c.flag = 1;
    return c;
}

// The codec table as NAE_SetCodecList fills it.
inline std::vector<_stNAE_CodecInfo> engineCodecTable()
{
    return {tableEntry("PCMU", 0, 8000, 64000, 0, 60),    tableEntry("PCMA", 8, 8000, 64000, 0, 60),
            tableEntry("AMR-NB", -1, 8000, 12200, 1, 60), tableEntry("AMR-WB", -1, 16000, 23850, 1, 60),
            tableEntry("SILK", -1, 16000, 35000, 0, 20),  tableEntry("SILK", -1, 8000, 20000, 0, 20)};
}

class TestEngine : public SessionEngine {
public:
    TestEngine()
    {
        table = engineCodecTable();
        NAE_SRTP_InitModule(&module);
        current = this;
    }
    ~TestEngine() override
    {
        NAE_SRTP_DeInitModule(&module);
        current = nullptr;
    }

    _stNAE_CodecInfo* codecTable(int& count) override
    {
        count = int(table.size());
        return table.data();
    }
    int channelCount() const override { return channels; }
    void raiseEvent(int event, int argument) override { events.push_back({event, argument}); }
    NAE_SRTP_Module* srtpModule() override { return module; }
    SendHandler rtpSendHandler(int& offset) override
    {
        offset = headerOffset;
        return captureRtp ? &TestEngine::onRtp : nullptr;
    }
    SendHandler rtcpSendHandler() override { return captureRtcp ? &TestEngine::onRtcp : nullptr; }
    void rtcpReport(int channel, _NAE_RTCPReport& report) override { reports.push_back(report.values[0]); }
    Pause pauseStreaming() override
    {
        ++pauses;
        return refusePause ? Pause::Refused : running ? Pause::Paused : Pause::NotRunning;
    }
    void resumeStreaming() override { ++resumes; }
    bool passThroughOn() const override { return passThrough; }
    bool passThroughPair(int& first, int& second) const override
    {
        first = 0;
        second = 1;
        return passThrough;
    }
    CSessionTxRx* sessionOf(int channel) override { return channel >= 0 && channel < 2 ? sessions[channel] : nullptr; }

    int count(int event) const
    {
        int n = 0;
        for (const auto& e : events)
            n += e.first == event;
        return n;
    }

    std::vector<_stNAE_CodecInfo> table;
    int channels = 1;
    int headerOffset = 0;
    bool captureRtp = true, captureRtcp = true;
    std::vector<std::pair<int, int>> events;
    std::vector<int32_t> reports;
    bool running = true;
    bool refusePause = false; // the media threads do not pause
    bool passThrough = false;
    CSessionTxRx* sessions[2] = {};
    int pauses = 0, resumes = 0;
    std::vector<Bytes> rtpSent, rtcpSent;
    NAE_SRTP_Module* module = nullptr;

private:
    static int onRtp(int, unsigned char* p, unsigned int n)
    {
        current->rtpSent.emplace_back(p, p + n);
        return 0;
    }
    static int onRtcp(int, unsigned char* p, unsigned int n)
    {
        current->rtcpSent.emplace_back(p, p + n);
        return 0;
    }
    static inline TestEngine* current = nullptr;
};

inline _stNAE_CodecInfo record(const char* name, int pt, int rate, int bitRate, int packetTime)
{
    _stNAE_CodecInfo c{};
    std::strncpy(c.name, name, sizeof c.name - 1);
    c.payloadType = pt;
    c.samplingRate = rate;
    c.bitRate = bitRate;
    c.maxAverageBitRate = bitRate;
    c.packetTime = packetTime;
    c.maxPacketTime = 60;
    return c;
}

} // namespace session_test
