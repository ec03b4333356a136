// What a media session needs of the engine object that holds it: the codec
// table, the channel count, events, the SRTP module, the external send hooks
// and the RTCP report callback. The engine implements it; tests give a double.
#pragma once

#include "voice_engine/jbcplc/JbcCodec.h"
#include "voice_engine/jbcplc/JitterBufferTypes.h"

#include <cstdint>

struct NAE_SRTP_Module;
class CircularBuffer;
class CSessionTxRx;

// What the RTCP receive callback gets: the parsed report's first seven
// values (fraction lost first), the rest zero.
struct _NAE_RTCPReport {
    int32_t values[18];
};

class SessionEngine {
public:
    using SendHandler = int (*)(int channel, unsigned char* packet, unsigned int length);
    // A caller's hook for each encoded frame: (0, frame, length, RTP timestamp).
    using RecordingHook = int (*)(int zero, unsigned char* frame, unsigned int length, unsigned int timestamp);

    virtual ~SessionEngine() = default;
    virtual _stNAE_CodecInfo* codecTable(int& count) = 0;
    virtual int channelCount() const = 0;
    virtual void raiseEvent(int event, int argument) = 0;
    virtual NAE_SRTP_Module* srtpModule() = 0;
    // The external RTP send hook with its header offset (0 to 255), or null.
    virtual SendHandler rtpSendHandler(int& offset)
    {
        offset = 0;
        return nullptr;
    }
    virtual SendHandler rtcpSendHandler() { return nullptr; }
    virtual void rtcpReport(int channel, _NAE_RTCPReport& report) {}
    // Wakes the receive threads out of their wait (their own eventfd).
    virtual void wakeReceiveThreads() {}
    // While receive streams change: pause a running engine until its render,
    // jitter-buffer and RTP receive threads report pause. Refused: they did
    // not within the bound; the engine runs on and the streams stay as they
    // are. Paused: the caller resumes it once the change is made.
    enum class Pause { NotRunning, Paused, Refused };
    virtual Pause pauseStreaming() { return Pause::NotRunning; }
    virtual void resumeStreaming() {}
    // Pass-through relay between two bound channels: whether it is on, the
    // bound pair, and a channel's session.
    virtual bool passThroughOn() const { return false; }
    virtual bool passThroughPair(int& first, int& second) const { return false; }
    virtual CSessionTxRx* sessionOf(int channel) { return nullptr; }
    // IP packet loop-back: whether it is on, whether a received payload has
    // been kept since, and the engine's ring of kept packets (none while no
    // channel streams).
    virtual bool loopbackOn() const { return false; }
    virtual bool loopbackPending() const { return false; }
    virtual void setLoopbackPending() {}
    virtual CircularBuffer* loopbackRing() { return nullptr; }
    // The channel's hook for the frames it encodes; null while none is set.
    virtual RecordingHook transmitRecordingHook(int channel) const { return nullptr; }
    // What the channel's jitter-buffer instances call with each received
    // frame before decoding it; null when the engine records none.
    virtual JbcRecordHandler receivedFrameRecorder(int channel) const { return nullptr; }
};
