// The pass-through relay between two bound channels. A record holds the
// packet as it arrived (SRTP removed) and its length; a packet longer than a
// record's data is dropped, never cut.
#include "voice_engine/dal/SocketError.h"
#include "voice_engine/dal/ZTrace.h"
#include "voice_engine/proto/SRTPSession.h"
#include "voice_engine/session/SessionTxRx.h"

#include <sys/socket.h>

#include <cstring>

namespace {

// Relays packets through a ring of fixed-size records held by the session that received them.
// keepForPassThrough writes into its own session's ring; SendAudioPassThrough, called on the other
// session of the pair, takes one record from the peer's ring, protects it with its own SRTP stream
// and sends it. Both sides move whole records, which keeps reads aligned with writes.
constexpr int kRecordBytes = 976;
// The last 4 bytes of a record hold the length: 972 + 4 = 976.
constexpr int kRecordData = 972;
constexpr int kRecords = 20;

} // namespace

int CSessionTxRx::InitPassThrough()
{
    m_passThroughRing.create(int64_t(kRecords) * kRecordBytes);
    return 0;
}

int CSessionTxRx::TermPassThrough()
{
    m_passThroughRing.release();
    return 0;
}

void CSessionTxRx::keepForPassThrough(const uint8_t* packet, int len)
{
    // A negative length must stop here, as the size_t cast below would make it huge.
    if (len < 0 || len > kRecordData) {
        _ZTrace("## Pass Through packet of %d bytes dropped ##\n", len);
        return;
    }
    int64_t room = 0;
    // A partly written record would shift every later read, so without room for 976 bytes the
    // packet is dropped.
    if (m_passThroughRing.writeCount(room) && room >= kRecordBytes) {
        uint8_t record[kRecordBytes] = {};
        std::memcpy(record, packet, size_t(len));
        const int32_t length = len;
        std::memcpy(record + kRecordData, &length, sizeof length);
        m_passThroughRing.write(record, kRecordBytes);
    } else {
        _ZTrace("## Pass Through Overflow ## \n");
    }
    _ZTrace("## Pass Through \n");
}

int CSessionTxRx::SendAudioPassThrough(int channel)
{
    int first = -1, second = -1;
    if (!engine_.passThroughPair(first, second) || (channel != first && channel != second)) {
        _ZTrace("[ERR] RTP Send ERROR\n");
        return -100;
    }
    // For the pair 2 and 5, channel 2 sends what session 5 received.
    CSessionTxRx* source = engine_.sessionOf(channel == first ? second : first);
    if (!source)
        return 0;
    int64_t queued = 0;
    if (!source->m_passThroughRing.readCount(queued) || queued < kRecordBytes)
        return 0;
    // The 64 spare bytes let SRTP grow the packet in place; this can overwrite the length field,
    // which is therefore copied out first.
    uint8_t record[kRecordBytes + 64];
    source->m_passThroughRing.read(record, kRecordBytes);
    int32_t length = 0;
    std::memcpy(&length, record + kRecordData, sizeof length);
    if (length <= 0 || length > kRecordData)
        return 0;
    int sent = length;
    std::lock_guard<std::recursive_mutex> lock(m_sendMutex);
    // With SRTP on, a missing stream or failed encryption drops the packet, yet 0 is returned.
    if (m_srtp.enabled &&
        (!m_srtpSend || NAE_SRTP_EncryptRtp(engine_.srtpModule(), m_srtpSend, record, &sent, int(sizeof record)) != 0))
        return 0;
    int offset = 0;
    if (SessionEngine::SendHandler handler = engine_.rtpSendHandler(offset)) {
        handler(0, record, unsigned(sent));
        return 0;
    }
    const sockaddr* to = reinterpret_cast<const sockaddr*>(&m_RtpSession.remoteRtp);
    if (::sendto(m_RtpSession.rtpSendSocket, record, size_t(sent), 0, to, sizeof m_RtpSession.remoteRtp) < 0) {
        _ZTrace("[ERR] RTP Send ERROR\n");
        _CheckSockError("sendto", __FILE__, __LINE__);
    }
    return 0;
}
