// The demuxer's read callback over the RTP queue: packets are consumed for
// the statistics and their MPEG-TS payloads (after the 12-byte header) handed
// over while they fit; a long backlog is cut to the newest few. It waits in
// 1 ms steps for data and answers the end of input once the session stops.
#pragma once

#include "PSSClient/rtsp/CRTPSocket.h"
#include "PSSClient/rtsp/RtpReception.h"

#include <atomic>
#include <cstdio>
#include <memory>

class WfdTsReader {
public:
    static constexpr std::size_t FlushAbove = 100;
    static constexpr std::size_t KeepAfterFlush = 5;
    // The end of input (the demuxer's own value).
    static const int EndOfInput;

    WfdTsReader(std::shared_ptr<CRTPSocket> socket, std::shared_ptr<RtpReception> reception,
                const std::atomic<bool>& rtpRunning, const std::atomic<bool>& rtspRunning);

    // A file that receives every payload byte handed over; null for none.
    void setDump(std::FILE* dump) { m_dump = dump; }

    // Fills buf with at most size payload bytes; EndOfInput when the session ended.
    int read(std::uint8_t* buf, int size);

private:
    // Takes what fits from the queue; bytes written, possibly 0.
    int take(std::uint8_t* buf, int size);

    std::shared_ptr<CRTPSocket> m_socket;
    std::shared_ptr<RtpReception> m_reception;
    const std::atomic<bool>& m_rtpRunning;
    const std::atomic<bool>& m_rtspRunning;
    std::FILE* m_dump = nullptr;
    int m_waits = 0;
};
