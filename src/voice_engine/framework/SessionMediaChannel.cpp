// The media threads' view of a session.
#include "voice_engine/framework/SessionMediaChannel.h"

#include "voice_engine/framework/CodecTable.h"
#include "voice_engine/jbcplc/JitterBufferInstances.h"
#include "voice_engine/session/SessionTxRx.h"

// Answers the media threads' questions about a channel by loading the bound session pointer, so an
// unbound channel yields neutral values: status 0, 8000 Hz, no streams, not muted. bind publishes
// the pointer with release order to the channel and to each of its streams, and the readers load
// it with acquire. A stream plays only when the session has a receive stream in its slot and
// JitterBufferOfStream finds an instance; ProcessPacket then runs the two together.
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

CRxStream* SessionMediaRxStream::stream(const CSessionTxRx* session) const
{
    return session ? session->m_pRxStream[slot_] : nullptr;
}

int SessionMediaRxStream::ProcessPacket(const int16_t*& samples)
{
    CSessionTxRx* session = session_.load(std::memory_order_acquire);
    CRxStream* rx = stream(session);
    const int instance = session ? JitterBufferOfStream(*session, slot_) : -1;
    // The record's value is checked before it indexes pJBC_CH. This early return of 0 leaves
    // samples untouched, so the caller may use the pointer only after a positive count.
    if (!rx || instance < 0 || instance >= kJbcInstances || !pJBC_CH[instance])
        return 0;
    std::lock_guard<std::mutex> codecs(g_codecTableMutex);
    const RxSessionView view{session->m_sendCodec, session->m_dtmfMode.load()};
    const int count = rx->ProcessPacket(view, *pJBC_CH[instance]);
    // Points into the instance's own frame buffer, not a copy: use it before that instance
    // produces its next frame.
    samples = pJBC_CH[instance]->outputFrame;
    return count;
}

// Needs a bound session with a stream in this slot, so check rxStream first: no null is handled
// here.
CircularBuffer& SessionMediaRxStream::renderRing()
{
    return stream(session_.load(std::memory_order_acquire))->m_renderRing;
}

bool SessionMediaRxStream::playOutMuted() const
{
    const CRxStream* rx = stream(session_.load(std::memory_order_acquire));
    return rx && rx->m_playOutMute != 0;
}

SessionMediaChannel::SessionMediaChannel()
{
    for (int i = 0; i < kMediaStreamsPerChannel; ++i)
        streams_[i].setSlot(i);
}

void SessionMediaChannel::bind(CSessionTxRx* session)
{
    session_.store(session, std::memory_order_release);
    for (SessionMediaRxStream& stream : streams_)
        stream.bind(session);
}

int32_t SessionMediaChannel::statusWord() const
{
    const CSessionTxRx* s = session();
    return s ? s->m_directionStatus.load() : 0;
}

void SessionMediaChannel::setStatusWord(int32_t status)
{
    // Opening playback marks channels as streaming both ways; a channel that
    // was never started stays idle, or it could neither start nor be deleted.
    CSessionTxRx* s = session();
    if (s && s->m_directionStatus != 0)
        s->SetVEStatus(status);
}

int32_t SessionMediaChannel::sampleRate() const
{
    const CSessionTxRx* s = session();
    std::lock_guard<std::mutex> codecs(g_codecTableMutex);
    return s && s->m_sendCodec ? s->m_sendCodec->samplingRate : 8000;
}

// Uses the same conditions as streamCount, so the slots that give a non-null pointer here are the
// ones counted there.
NAEMediaRxStream* SessionMediaChannel::rxStream(int slot)
{
    const CSessionTxRx* s = session();
    if (!s || slot < 0 || slot >= kMediaStreamsPerChannel || !s->m_pRxStream[slot] || JitterBufferOfStream(*s, slot) < 0)
        return nullptr;
    return &streams_[slot];
}

int32_t SessionMediaChannel::streamCount() const
{
    const CSessionTxRx* s = session();
    int32_t n = 0;
    for (int i = 0; s && i < kMediaStreamsPerChannel; ++i)
        n += s->m_pRxStream[i] && JitterBufferOfStream(*s, i) >= 0;
    return n;
}

bool SessionMediaChannel::micMuted() const
{
    const CSessionTxRx* s = session();
    return s && s->m_txStream.m_muteMark != 0;
}
