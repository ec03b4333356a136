// The media threads' view of a session.
#include "voice_engine/framework/SessionMediaChannel.h"

#include "voice_engine/jbcplc/JitterBufferInstances.h"
#include "voice_engine/session/SessionTxRx.h"

int JitterBufferOfStream(const CSessionTxRx& session, int slot)
{
    // The channel's first stream is set up at start without a remote SSRC:
    // record 0 then carries its instance.
    if (slot == 0 && session.m_streams.records[0].nJBCID >= 0)
        return session.m_streams.records[0].nJBCID;
    for (const StreamInfo& r : session.m_streams.records)
        if (r.nStreamID == slot && r.nJBCID >= 0)
            return r.nJBCID;
    return -1;
}

CRxStream* SessionMediaRxStream::stream() const
{
    return session_ ? session_->m_pRxStream[slot_] : nullptr;
}

int SessionMediaRxStream::ProcessPacket(const int16_t*& samples)
{
    CRxStream* rx = stream();
    const int instance = session_ ? JitterBufferOfStream(*session_, slot_) : -1;
    if (!rx || instance < 0 || instance >= kJbcInstances || !pJBC_CH[instance])
        return 0;
    const RxSessionView view{session_->m_sendCodec, session_->m_dtmfMode.load()};
    const int count = rx->ProcessPacket(view, *pJBC_CH[instance]);
    samples = pJBC_CH[instance]->outputFrame;
    return count;
}

CircularBuffer& SessionMediaRxStream::renderRing()
{
    return stream()->m_renderRing;
}

bool SessionMediaRxStream::playOutMuted() const
{
    const CRxStream* rx = stream();
    return rx && rx->m_playOutMute != 0;
}

void SessionMediaChannel::bind(CSessionTxRx* session)
{
    session_ = session;
    for (int i = 0; i < kMediaStreamsPerChannel; ++i)
        streams_[i].bind(session, i);
}

int32_t SessionMediaChannel::statusWord() const
{
    return session_ ? session_->m_directionStatus.load() : 0;
}

void SessionMediaChannel::setStatusWord(int32_t status)
{
    // Opening playback marks channels as streaming both ways; a channel that
    // was never started stays idle, or it could neither start nor be deleted.
    if (session_ && session_->m_directionStatus != 0)
        session_->SetVEStatus(status);
}

int32_t SessionMediaChannel::sampleRate() const
{
    return session_ && session_->m_sendCodec ? session_->m_sendCodec->samplingRate : 8000;
}

NAEMediaRxStream* SessionMediaChannel::rxStream(int slot)
{
    if (!session_ || slot < 0 || slot >= kMediaStreamsPerChannel || !session_->m_pRxStream[slot] ||
        JitterBufferOfStream(*session_, slot) < 0)
        return nullptr;
    return &streams_[slot];
}

int32_t SessionMediaChannel::streamCount() const
{
    int32_t n = 0;
    for (int i = 0; session_ && i < kMediaStreamsPerChannel; ++i)
        n += session_->m_pRxStream[i] && JitterBufferOfStream(*session_, i) >= 0;
    return n;
}

bool SessionMediaChannel::micMuted() const
{
    return session_ && session_->m_txStream.m_muteMark != 0;
}
