// The receive-stream table of a session: which remote SSRC feeds which
// receive stream and jitter-buffer instance, and how a received packet finds
// its record.
#pragma once

#include <cstdint>

inline constexpr int kMaxStreams = 20;

struct StreamInfo {
    uint32_t SSRC = 0xFFFFFFFF; // free
    int32_t nStreamID = -1;
    int32_t nJBCID = -1;
    int32_t packets = 0;
};

struct StreamInforTable {
    StreamInfo records[kMaxStreams];

    void clear();
    // The lowest free record, or -1.
    int GetValidStreamID() const;
    // The record a packet from ssrc is filed under, or -1 (traced) when it
    // must be dropped. With several channels, or with no added stream, every
    // packet goes to record 0; otherwise to the record of its SSRC.
    int route(uint32_t ssrc, int channelCount, int streamCount);
};
