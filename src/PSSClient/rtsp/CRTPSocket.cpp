// The RTP thread appends; the decode thread takes from the front.
#include "PSSClient/rtsp/CRTPSocket.h"

#include "PSSClient/PSSClientLog.h"

std::size_t CRTPSocket::queuedPackets() const
{
    std::lock_guard lock(m_queueMutex);
    return m_queue.size();
}

void CRTPSocket::datagramReceived(const char* bytes, int length)
{
    {
        std::lock_guard lock(m_queueMutex);
        m_queue.emplace_back(bytes, length);
    }
    if (!m_fNotifyDecodeThread) {
        m_fNotifyDecodeThread = true;
        PSS_LOG(QStringLiteral("post notifyStartDecodeThread"));
        if (m_firstDatagram)
            m_firstDatagram();
        PSS_LOG(QStringLiteral("[timestamp] first rtp data received"));
    }
}
