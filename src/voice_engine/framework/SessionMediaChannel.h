// A channel's media session as the media threads see it: its direction
// status, codec rate, microphone mute and receive streams, each stream with
// the jitter-buffer instance it plays from. The engine binds and unbinds the
// session while the threads read it: each call reads the binding once.
#pragma once

#include "voice_engine/framework/MediaState.h"

#include <atomic>

class CSessionTxRx;
class CRxStream;

class SessionMediaRxStream : public NAEMediaRxStream {
public:
    // The slot is set once, when the channel is made.
    void setSlot(int slot) { slot_ = slot; }
    void bind(CSessionTxRx* session) { session_.store(session, std::memory_order_release); }
    int ProcessPacket(const int16_t*& samples) override;
    CircularBuffer& renderRing() override;
    bool playOutMuted() const override;

private:
    CRxStream* stream(const CSessionTxRx* session) const;
    int slot_ = 0;
    std::atomic<CSessionTxRx*> session_{nullptr};
};

class SessionMediaChannel : public NAEMediaChannel {
public:
    SessionMediaChannel();
    void bind(CSessionTxRx* session);
    int32_t statusWord() const override;
    void setStatusWord(int32_t status) override;
    int32_t sampleRate() const override;
    NAEMediaRxStream* rxStream(int slot) override;
    int32_t streamCount() const override;
    bool micMuted() const override;

private:
    CSessionTxRx* session() const { return session_.load(std::memory_order_acquire); }
    std::atomic<CSessionTxRx*> session_{nullptr};
    SessionMediaRxStream streams_[kMediaStreamsPerChannel];
};

// The jitter-buffer instance of a session's receive stream slot, or -1.
int JitterBufferOfStream(const CSessionTxRx& session, int slot);
