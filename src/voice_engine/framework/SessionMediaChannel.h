// A channel's media session as the media threads see it: its direction
// status, codec rate, microphone mute and receive streams, each stream with
// the jitter-buffer instance it plays from.
#pragma once

#include "voice_engine/framework/MediaState.h"

class CSessionTxRx;
class CRxStream;

class SessionMediaRxStream : public NAEMediaRxStream {
public:
    void bind(CSessionTxRx* session, int slot)
    {
        session_ = session;
        slot_ = slot;
    }
    int ProcessPacket(const int16_t*& samples) override;
    CircularBuffer& renderRing() override;
    bool playOutMuted() const override;

private:
    CRxStream* stream() const;
    CSessionTxRx* session_ = nullptr;
    int slot_ = 0;
};

class SessionMediaChannel : public NAEMediaChannel {
public:
    void bind(CSessionTxRx* session);
    int32_t statusWord() const override;
    void setStatusWord(int32_t status) override;
    int32_t sampleRate() const override;
    NAEMediaRxStream* rxStream(int slot) override;
    int32_t streamCount() const override;
    bool micMuted() const override;

private:
    CSessionTxRx* session_ = nullptr;
    SessionMediaRxStream streams_[kMediaStreamsPerChannel];
};

// The jitter-buffer instance of a session's receive stream slot, or -1.
int JitterBufferOfStream(const CSessionTxRx& session, int slot);
