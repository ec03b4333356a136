// One cycle of the RTP or RTCP receive thread over the channels it serves:
// wait, then read each readable socket and hand complete packets to the
// channel's session.
#pragma once

#include "voice_engine/workers/ReceiveWait.h"

#include <cstdint>
#include <functional>
#include <vector>

struct ReceiveTarget {
    int channel = 0;
    int socket = -1;
    bool receives = false; // the direction status has receive bits
    // ProcessRTPPacket or ProcessRTCPPacket of the channel's session.
    std::function<void(uint8_t* packet, int length)> process;
};

struct ReceiveCycleResult {
    WaitResult wait = WaitResult::Timeout;
    int processed = 0;
    int incomplete = 0;
};

class ReceiveCycle {
public:
    // rtcp selects the RTCP thread's wait (500 ms) and trace texts.
    explicit ReceiveCycle(bool rtcp) : rtcp_(rtcp) {}

    ReceiveCycleResult run(std::vector<ReceiveTarget>& targets, WakeEvent& wake);
    int timeouts() const { return timeoutCounter_; }

private:
    bool rtcp_;
    int timeoutCounter_ = 0;
    // Kept across cycles so a packet's cycle allocates nothing.
    std::vector<int> sockets_;
    std::vector<int> readable_;
    uint8_t buffer_[1024 + 64] = {}; // room behind a full read for SRTP to work in place
};
