// The engine's channel table, codec table, streams, last error, callbacks,
// trace level, version text and clock entries.
#include "voice_engine/framework/Framework.h"

#include "voice_engine/dal/SocketError.h"
#include "voice_engine/dal/WaveDevice.h"
#include "voice_engine/dal/ZTrace.h"
#include "voice_engine/framework/CodecTable.h"
#include "voice_engine/framework/EngineVersion.h"

#include <sys/time.h>

#include <cstring>

namespace {

// The record crosses the interface at its packed size.
void copyRecord(_stNAE_CodecInfo* out, const _stNAE_CodecInfo& in)
{
    std::memcpy(out, &in, sizeof(_stNAE_CodecInfo));
}

} // namespace

int CFramework::NAE_SetVeloquinMode(int mode)
{
    if (mode < 0 || mode > 2)
        return -1;
    m_productMode = mode;
    return 0;
}

int CFramework::NAE_SetOperatingMode(int mode)
{
    if (mode < 0 || mode > 4)
        return -1;
    m_operatingMode = mode;
    return 0;
}

int CFramework::createChannelLocked()
{
    if (m_nChannel.load() >= kEngineChannels)
        return -1;
    int ch = 0;
    while (ch < kEngineChannels && session(ch))
        ++ch;
    if (ch == kEngineChannels)
        return -1;
    CSessionTxRx* s = &m_embeddedSession;
    if (ch != 0)
        s = m_retiredSession[ch] ? m_retiredSession[ch].release() : new CSessionTxRx(*this);
    s->Initialize(ch);
    m_control[ch].reset();
    m_mediaChannels[ch].bind(s);
    m_pSession[ch].store(s, std::memory_order_release);
    m_media.m_pChannel[ch] = &m_mediaChannels[ch];
    m_nChannel.fetch_add(1);
    m_media.m_nChannels.fetch_add(1);
    m_media.m_mixer.AddSession(ch);
    return ch;
}

int CFramework::NAE_CreateChannel()
{
    std::lock_guard<std::mutex> lock(EngineControl);
    const int ch = createChannelLocked();
    if (ch < 0)
        return setLastError(52);
    _ZTrace("%s (ch=%d)\n", __func__, ch);
    m_iLastError = 0;
    return ch;
}

int CFramework::NAE_DeleteChannel(int ch)
{
    std::lock_guard<std::mutex> lock(EngineControl);
    if (!validChannel(ch))
        return setLastError(54);
    CSessionTxRx* s = session(ch);
    // The worker threads may still serve a streaming channel: it is stopped
    // first, never emptied under them.
    if (s->m_directionStatus != 0)
        return setLastError(62);
    // A start that failed before streaming leaves sockets and codecs behind;
    // they go with the channel, so no port stays bound to a dead session.
    // The RTCP receive thread collects every session's RTCP socket: it is
    // past this one before the socket closes.
    {
        std::lock_guard<std::mutex> rtp(buffRTPMutex);
        s->CloseRTPSession();
    }
    if (s->m_RtpSession.rtcpRecvSocket > 0)
        takeOutOfRtcpThreads(ch, *s);
    {
        std::lock_guard<std::mutex> rtcp(buffRTCPMutex);
        s->CloseRTCPSession();
    }
    s->TerminateRTPSession();
    s->TerminateRTCPSession();
    if (s->m_sendCodec)
        releaseCodecs(ch, *s);
    m_media.m_mixer.RemoveSession(ch);
    m_media.m_pChannel[ch] = nullptr;
    m_pSession[ch].store(nullptr, std::memory_order_release);
    s->Terminate();
    // The worker threads read the table without the lock: one may have
    // read this session just now and still be reading it. It stays until
    // the engine ends, or until the slot's next channel takes it again.
    if (s != &m_embeddedSession)
        m_retiredSession[ch].reset(s);
    m_mediaChannels[ch].bind(nullptr);
    m_nChannel.fetch_sub(1);
    m_media.m_nChannels.fetch_sub(1);
    _ZTrace("%s (ch=%d)\n", __func__, ch);
    return setLastError(0);
}

int CFramework::NAE_GetValidChannel()
{
    for (int ch = 0; ch < kEngineChannels; ++ch)
        if (!session(ch))
            return ch;
    return -1;
}

int CFramework::NAE_GetChannelCnt()
{
    return m_nChannel.load();
}

int CFramework::NAE_CreateStream(int ch, unsigned ssrc)
{
    std::lock_guard<std::mutex> lock(EngineControl);
    if (!validChannel(ch))
        return setLastError(54);
    const int result = session(ch)->CreateStream(ssrc, ch);
    m_iLastError = result < 0 ? -result : 0;
    return result;
}

int CFramework::NAE_DeleteStream(int ch, int stream)
{
    std::lock_guard<std::mutex> lock(EngineControl);
    if (!validChannel(ch))
        return setLastError(54);
    const int result = session(ch)->DeleteStream(stream);
    m_iLastError = result < 0 ? -result : 0;
    return result < 0 ? -1 : 0;
}

int CFramework::NAE_SetSendSSRC(int ch, unsigned ssrc)
{
    if (!validChannel(ch))
        return setLastError(54);
    session(ch)->SetSendSSRC(ssrc);
    return 0;
}

int CFramework::NAE_SetSendRTP3Param(int ch, unsigned ssrc, unsigned sn, unsigned timestamp)
{
    if (!validChannel(ch))
        return setLastError(54);
    CSessionTxRx* s = session(ch);
    s->SetSendSSRC(ssrc);
    s->SetSessionTimeStamp(timestamp);
    (void)sn; // the RTP layer numbers its packets itself
    return setLastError(0);
}

void CFramework::NAE_GetLastSendRTP3Param(unsigned* ssrc, unsigned* sn, unsigned* timestamp)
{
    if (ssrc)
        *ssrc = m_lastSendRtp3[0];
    if (sn)
        *sn = m_lastSendRtp3[1];
    if (timestamp)
        *timestamp = m_lastSendRtp3[2];
}

int CFramework::NAE_SetCodecList()
{
    NAE_BuildCodecList();
    return 0;
}

int CFramework::NAE_GetCodecCnt()
{
    if (g_nCodeclistnr == 0)
        return setLastError(46);
    m_iLastError = 0;
    return g_nCodeclistnr;
}

int CFramework::NAE_GetCodec(int index, _stNAE_CodecInfo* out)
{
    if (index < 0 || index >= g_nCodeclistnr) {
        if (out)
            std::memset(static_cast<void*>(out), 0, sizeof(_stNAE_CodecInfo));
        return setLastError(4);
    }
    if (!out)
        return setLastError(27);
    copyRecord(out, g_stCodecInfo[index]);
    return setLastError(0);
}

int CFramework::NAE_GetCurrentSendCodec(int ch, _stNAE_CodecInfo* out)
{
    if (!out)
        return setLastError(27);
    if (!validChannel(ch))
        return setLastError(54);
    const _stNAE_CodecInfo* codec = session(ch)->m_sendCodec;
    if (!codec) {
        std::memset(static_cast<void*>(out), 0, sizeof(_stNAE_CodecInfo));
        return setLastError(28);
    }
    copyRecord(out, *codec);
    return setLastError(0);
}

int CFramework::NAE_SetSendCodec(int ch, const _stNAE_CodecInfo* codec)
{
    if (!validChannel(ch))
        return setLastError(54);
    // The caller's record may be the packed C form: copy it whole first.
    _stNAE_CodecInfo record;
    const _stNAE_CodecInfo* given = nullptr;
    if (codec) {
        std::memcpy(&record, codec, sizeof record);
        given = &record;
    }
    const int result = [&] {
        std::lock_guard<std::mutex> lock(g_codecTableMutex);
        return session(ch)->SetSendCodec(given);
    }();
    switch (result) {
    case 0:
        m_iLastError = 0;
        break;
    case -4:
        m_iLastError = 65;
        break;
    case -2:
        m_iLastError = 28;
        break;
    case -1:
        m_iLastError = 27;
        break;
    default:
        m_iLastError = 9;
        break;
    }
    return result;
}

int CFramework::NAE_GetLastError()
{
    return m_iLastError.load();
}

int CFramework::NAE_GetSoundDeviceError(char* buf, int len)
{
    if (!buf)
        return setLastError(27);
    if (len <= 0)
        return setLastError(22);
    DAL_DeviceFailures(buf, size_t(len));
    return setLastError(0);
}

int CFramework::NAE_SetEventHandler(NAEEventCallback fn)
{
    if (!fn)
        return setLastError(15);
    m_media.m_eventHandler = fn;
    return setLastError(0);
}

int CFramework::NAE_SetSocketErrorHandler(NAESocketErrorHandler fn)
{
    if (!fn)
        return setLastError(15);
    m_pSocketErrorHandler = fn;
    DAL_SetSocketErrorHandler(fn);
    return setLastError(0);
}

int CFramework::NAE_SetRTCPRecvHandler(NAERTCPRecvHandler fn)
{
    if (!fn)
        return setLastError(15);
    m_pRTCPRecvHandler = fn;
    return setLastError(0);
}

int CFramework::NAE_SetRTPRecvHandler(NAERTPRecvHandler fn)
{
    if (!fn)
        return setLastError(15);
    if (m_nChannel.load() == 0 || !session(0))
        return setLastError(54);
    session(0)->SetRTPRecvHandler(fn);
    return setLastError(0);
}

int CFramework::NAE_SetRTCPAPPRecvHandler(NAERTCPAPPRecvHandler fn)
{
    if (!fn)
        return setLastError(15);
    if (m_nChannel.load() == 0 || !session(0))
        return setLastError(54);
    session(0)->SetRTCPAPPRecvHandler(fn);
    return setLastError(0);
}

int CFramework::NAE_SetTrace(int level)
{
    // The level itself stays as engine start-up set it.
    if (level < 0 || level > 2)
        m_iLastError = 21;
    else if (level == 1)
        m_iLastError = 0;
    return 0;
}

int CFramework::NAE_GetVersion(char* buf, int len)
{
    if (!buf)
        return setLastError(27);
    if (len <= 0)
        return setLastError(22);
    return setLastError(WriteEngineVersion(buf, len) ? 0 : 8);
}

int CFramework::NAE_GetEngineClock()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    m_iLastError = 0;
    return int(uint32_t(uint64_t(tv.tv_sec) * 1000 + uint64_t(tv.tv_usec) / 1000));
}

int CFramework::NAE_GenNTPTimestamp(unsigned*, unsigned*)
{
    return -1;
}

int CFramework::NAE_GenSysTime()
{
    return 0;
}

void CFramework::NAE_SetStartTimeStamp(unsigned ts)
{
    m_startTimeStamp = ts;
    m_iLastError = 0;
}

int CFramework::NAE_SetRTCPTimeInterval(long interval)
{
    m_rtcpTimeInterval = interval;
    return 0;
}
