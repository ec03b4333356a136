// Adding and removing a session's receive streams: each has its decoder, a
// jitter-buffer instance decoding through it and a render ring; the engine
// is paused while the table changes and always resumed. A change the media
// threads do not pause for is refused.
#include "voice_engine/dal/ZTrace.h"
#include "voice_engine/jbcplc/JitterBufferInstances.h"
#include "voice_engine/session/FrameBytes.h"
#include "voice_engine/session/SessionTxRx.h"

#include <cstring>

namespace {

constexpr int kRenderFrames = 30; // 20 ms frames a render ring holds

} // namespace

int CSessionTxRx::CreateStream(uint32_t ssrc, int channel)
{
    if (m_nStreams >= kMaxStreams)
        return -ERR_NO_MORE_STREAM_SUPPORTED;
    const SessionEngine::Pause pause = engine_.pauseStreaming();
    if (pause == SessionEngine::Pause::Refused)
        return kStreamsBusy;
    const int record = m_streams.GetValidStreamID();
    const int result = record < 0 ? -ERR_STREAM_ALLOCATION_FAIL : addStream(record, ssrc, channel);
    if (pause == SessionEngine::Pause::Paused)
        engine_.resumeStreaming();
    return result;
}

int CSessionTxRx::addStream(int record, uint32_t ssrc, int channel)
{
    StreamInfo& info = m_streams.records[record];
    if (info.nJBCID < 0) {
        if (!m_sendCodec)
            return -28;
        // The rate is checked before an instance is taken, so a refusal
        // leaves none behind.
        const int bytes = voice::frameBytesAtRate(m_sendCodec->samplingRate);
        if (bytes < 0)
            return -1;
        CRxStream* stream = record == 0 ? &m_rxStream : new CRxStream;
        stream->Initialize();
        if (stream->m_codecName[0] == 0) {
            std::memcpy(stream->m_codecName, m_sendCodec->name, sizeof stream->m_codecName);
            stream->m_recvParam = m_sendCodec->recvParam;
        }
        stream->m_sampleRate = m_sendCodec->samplingRate;
        stream->InitCodec();
        const int instance = Create_JBC_Buffer_CH(*m_sendCodec, channel);
        if (instance < 0 || instance >= kJbcInstances) {
            _ZTrace("%s - JBC Allocation Fail in Create Stream\n", __func__);
            stream->DeInitCodec();
            if (stream != &m_rxStream)
                delete stream;
            return -ERR_STREAM_ALLOCATION_FAIL;
        }
        stream->HandToInstance(*pJBC_CH[instance]);
        pJBC_CH[instance]->recordHandler = engine_.receivedFrameRecorder(channel);
        stream->m_renderRing.create(int64_t(kRenderFrames) * bytes);
        stream->m_eventRing.create(80);
        m_pRxStream[record] = stream;
        info.nJBCID = instance;
    }
    ++m_nStreams;
    info.SSRC = ssrc;
    info.nStreamID = record;
    return record;
}

int CSessionTxRx::DeleteStream(int stream)
{
    if (stream < 0 || stream >= kMaxStreams || !m_pRxStream[stream])
        return -1;
    const SessionEngine::Pause pause = engine_.pauseStreaming();
    if (pause == SessionEngine::Pause::Refused)
        return kStreamsBusy;
    CRxStream* rx = m_pRxStream[stream];
    for (StreamInfo& info : m_streams.records) {
        if (info.nStreamID != stream)
            continue;
        if (info.nJBCID >= 0 && info.nJBCID < kJbcInstances) {
            rx->DeInitCodec();
            Terminate_Tw_JBC_CH(pJBC_CH[info.nJBCID]);
            rx->m_renderRing.release();
            rx->m_eventRing.release();
        }
        info = StreamInfo{};
    }
    if (rx != &m_rxStream)
        delete rx;
    m_pRxStream[stream] = nullptr;
    --m_nStreams;
    if (pause == SessionEngine::Pause::Paused)
        engine_.resumeStreaming();
    return 0;
}
