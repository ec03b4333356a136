// A channel's network settings: ports and addresses, SRTP, RTCP reports and
// statistics, type of service and the stored thresholds.
#include "voice_engine/framework/Framework.h"

#include "voice_engine/dal/SocketError.h"
#include "voice_engine/dal/ZTrace.h"
#include "voice_engine/proto/RTPInterface.h"

#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>

#include <cstring>

namespace {

// Keeps each channel's network settings and reads its statistics. Ports, addresses and the RTCP
// switch are stored in the session, where NAE_StartFDSR and NAE_StopFDSR work with them;
// thresholds, timeouts and flags go to m_control. Type of service, SRTP and RTCP packets instead
// act on the session or its socket at once. Getters that return a port or an average use the same
// return value for errors, so callers tell them apart through the last error.
constexpr int kAddressField = 128;

// The array reference makes the compiler insist on 128-byte fields, which hold 127 characters and
// the terminator. An overlong text leaves the field as it was, so the caller has to clear it
// first, as NAE_SetSendIP does.
void copyAddress(char (&field)[kAddressField], const char* text)
{
    // A text that does not fit leaves the field empty.
    if (std::strlen(text) < size_t(kAddressField))
        std::strcpy(field, text);
}

} // namespace

int CFramework::NAE_SetRecPort(int ch, int port)
{
    NAE_REQUIRE_CHANNEL(ch);
    // Port 0 means "not set": NAE_GetRecPort answers it with error 23, and the RTCP getter then
    // has no port to derive from.
    session(ch)->m_iRecvPort = uint16_t(port);
    return setLastError(0);
}

int CFramework::NAE_SetSendPort(int ch, int port)
{
    NAE_REQUIRE_CHANNEL(ch);
    session(ch)->m_iSendPort = uint16_t(port);
    return setLastError(0);
}

int CFramework::NAE_SetRTCPRecPort(int ch, int port)
{
    NAE_REQUIRE_CHANNEL(ch);
    // Storing 0 returns the channel to the derived port, RTP plus one, in NAE_GetRTCPRecPort.
    session(ch)->m_localRtcpPort = uint16_t(port);
    return setLastError(0);
}

int CFramework::NAE_SetRTCPSendPort(int ch, int port)
{
    NAE_REQUIRE_CHANNEL(ch);
    session(ch)->m_remoteRtcpPort = uint16_t(port);
    return setLastError(0);
}

int CFramework::NAE_GetRecPort(int ch)
{
    NAE_REQUIRE_CHANNEL(ch);
    const uint16_t port = session(ch)->m_iRecvPort;
    return port ? int(port) : setLastError(23);
}

int CFramework::NAE_GetSendPort(int ch)
{
    NAE_REQUIRE_CHANNEL(ch);
    const uint16_t port = session(ch)->m_iSendPort;
    if (!port)
        return setLastError(23);
    // The port is the return value, so the last error is cleared by hand instead of through
    // setLastError.
    m_iLastError = 0;
    return port;
}

int CFramework::NAE_GetRTCPRecPort(int ch)
{
    NAE_REQUIRE_CHANNEL(ch);
    const CSessionTxRx* s = session(ch);
    // An explicit RTCP port wins; without one the usual RTP convention of the next port up
    // applies. With a receive port of 5004 and no RTCP port the answer is 5005; with neither set
    // it is 0, reported as error 23.
    const int port = s->m_localRtcpPort ? s->m_localRtcpPort : s->m_iRecvPort ? s->m_iRecvPort + 1 : 0;
    if (!port)
        return setLastError(23);
    m_iLastError = 0;
    return port;
}

int CFramework::NAE_GetRTCPSendPort(int ch)
{
    NAE_REQUIRE_CHANNEL(ch);
    const CSessionTxRx* s = session(ch);
    // The same rule on the remote side: the explicit RTCP port first, then the send port plus one,
    // then error 23.
    const int port = s->m_remoteRtcpPort ? s->m_remoteRtcpPort : s->m_iSendPort ? s->m_iSendPort + 1 : 0;
    if (!port)
        return setLastError(23);
    m_iLastError = 0;
    return port;
}

int CFramework::NAE_SetSendIP(int ch, const char* remote, const char* local)
{
    NAE_REQUIRE_CHANNEL(ch);
    CSessionTxRx* s = session(ch);
    // Both addresses are wiped before the arguments are looked at, so a null remote gives error 25
    // and leaves the channel without addresses. A null local address is allowed and stays empty.
    std::memset(s->m_remoteAddress, 0, sizeof s->m_remoteAddress);
    std::memset(s->m_localAddress, 0, sizeof s->m_localAddress);
    // Drops a pending change request. NAE_ReconfigIPPort therefore has to be called after the new
    // address is set, not before.
    m_control[ch].addressChanged = false;
    if (!remote)
        return setLastError(25);
    copyAddress(s->m_remoteAddress, remote);
    if (local)
        copyAddress(s->m_localAddress, local);
    return setLastError(0);
}

int CFramework::NAE_GetSendIP(int ch, char* buf, int len)
{
    NAE_REQUIRE_CHANNEL(ch);
    if (!buf || len <= 0)
        return setLastError(8);
    // The whole buffer is cleared first, so after error 26, or an 8 for a buffer that is too
    // short, it holds an empty string.
    std::memset(buf, 0, size_t(len));
    const char* remote = session(ch)->m_remoteAddress;
    const size_t length = std::strlen(remote);
    if (length == 0)
        return setLastError(26);
    // The terminator needs room too: an address of 12 characters asks for a len of at least 13.
    if (size_t(len) < length + 1)
        return setLastError(8);
    std::memcpy(buf, remote, length + 1);
    return setLastError(0);
}

int CFramework::NAE_ReconfigIPPort(int ch)
{
    NAE_REQUIRE_CHANNEL(ch);
    // Only raises a flag. NAE_StartFDSR and NAE_StopFDSR both clear it, so a request made before
    // the start does not outlast it.
    m_control[ch].addressChanged = true;
    return setLastError(0);
}

int CFramework::NAE_SetTOS(int ch, int tos)
{
    NAE_REQUIRE_CHANNEL(ch);
    if (tos < 0 || tos > 255)
        return setLastError(37);
    // With external sending on, the socket is left alone and the call still succeeds.
    if (m_settings.extRtpSend.load())
        return setLastError(0);
    // The value is applied to the current send socket and not remembered, so it has to be set
    // again once the channel has a new socket.
    if (::setsockopt(session(ch)->m_RtpSession.rtpSendSocket, IPPROTO_IP, IP_TOS, &tos, sizeof tos) != 0) {
        _CheckSockError("setsockopt", __FILE__, __LINE__);
        return setLastError(38);
    }
    return setLastError(0);
}

int CFramework::NAE_EnableRTPPinhole(int ch, int mode)
{
    NAE_REQUIRE_CHANNEL(ch);
    if (mode != 0 && mode != 1)
        return setLastError(22);
    m_control[ch].pinhole = uint8_t(mode);
    // Enabling starts the count afresh, even if the pinhole was on already; disabling leaves the
    // counter as it stands.
    if (mode)
        m_control[ch].pinholeCounter = 0;
    return setLastError(0);
}

int CFramework::NAE_EnableSRTP(int ch, int direction, int profile, const char* key, int keylen)
{
    NAE_REQUIRE_CHANNEL(ch);
    // Traces the length of the key but not the key; keep it out of the trace.
    _ZTrace("%s (ch=%d) direction = %d, profile = %d, key length = %d\n", __func__, ch, direction, profile, keylen);
    // The session's nonzero result is used directly as the last error, so its codes must come from
    // the same numbering.
    const int result = session(ch)->EnableSRTP(direction, profile, key, keylen);
    if (result != 0) {
        _ZTrace("NAE_EnableSRTP ERROR!\n");
        return setLastError(result);
    }
    return setLastError(0);
}

int CFramework::NAE_EnableRTCP(int ch, int enable)
{
    NAE_REQUIRE_CHANNEL(ch);
    if (enable != 0 && enable != 1)
        return setLastError(21);
    // NAE_StartFDSR reads this to open the RTCP session and wait for its threads, and
    // closeChannelSessions reads it again to decide whether to close that session. Set it before
    // the start and keep it unchanged until the stop.
    session(ch)->m_rtcpEnabled = uint8_t(enable);
    return setLastError(0);
}

int CFramework::NAE_EnableRTCPOnCall(int ch, int enable)
{
    if (enable != 0 && enable != 1)
        return setLastError(21);
    NAE_REQUIRE_CHANNEL(ch);
    m_control[ch].rtcpOnCall = uint8_t(enable);
    // Reset on disabling as well as enabling, so the next period starts from 0.
    m_control[ch].rtcpOnCallCounter = 0;
    return setLastError(0);
}

int CFramework::NAE_SendRTCP(CSessionTxRx* s, int ch)
{
    // Without a session nothing is sent and no event is raised, though the result is 0 either way.
    if (!s)
        return 0;
    s->SendRTCPReport(ch);
    raiseEvent(33, 0);
    return 0;
}

int CFramework::NAE_SendRTCPAPP(int ch, unsigned char subtype, const unsigned char* name, const unsigned char* data,
                                int len)
{
    NAE_REQUIRE_CHANNEL(ch);
    CSessionTxRx* s = session(ch);
    // The channel must be streaming in some direction; status 0xF0 has an empty low nibble and is
    // refused with 44.
    if ((s->m_directionStatus & 0x0F) == 0)
        return setLastError(44);
    // Null data is fine as long as len is 0. The length may go up to 65535.
    if (!name || len < 0 || len > 0xFFFF || (len > 0 && !data))
        return setLastError(45);
    // Made, protected and sent in turn with the RTCP send thread's reports.
    const int result = s->SendRTCPApp(ch, subtype, name, data, len);
    if (result == CSessionTxRx::kRtcpNotMade)
        return setLastError(45);
    // Event 36 is raised only when the packet went out with result 0. Another nonzero result than
    // kRtcpNotMade raises no event, yet the call itself still reports success.
    if (result == 0)
        raiseEvent(36, 0);
    return setLastError(0);
}

int CFramework::NAE_GetRTPStatistics(int ch, _NAE_RTPStatistics* stats)
{
    _ZTrace("%s start channel[%d]\n", __func__, ch);
    if (!stats) {
        _ZTrace("%s pRTPStat is NULL\n", __func__);
        return setLastError(27);
    }
    if (!validChannel(ch)) {
        _ZTrace("%s channel is invalid [%d]\n", __func__, ch);
        return setLastError(54);
    }
    const RTP_Session& r = session(ch)->m_RtpSession;
    // The result struct is filled by position from these values, so the list below must follow the
    // member order of _NAE_RTPStatistics. Its last entry is the constant 20 and is not measured.
    RTCP_Statistics values;
    __XAN_RTPInterface_GetRTCPStatistics(r.recvRtcp, r.sendRtcp, &values);
    *stats = _NAE_RTPStatistics{values.fractionLost, values.jitter,     values.packetsSent, values.octetsSent,
                                values.peerPackets,  values.peerOctets, values.avgRTT,      20};
    _ZTrace("%s end \n", __func__);
    return setLastError(0);
}

int CFramework::NAE_SetJitterThresh(int ch, unsigned thresh, unsigned hangover)
{
    NAE_REQUIRE_CHANNEL(ch);
    // The threshold and its hangover are a pair and are replaced together; no range is checked.
    m_control[ch].jitterThresh = thresh;
    m_control[ch].jitterHangover = hangover;
    return setLastError(0);
}

int CFramework::NAE_SetRndTripDlyThresh(int ch, unsigned thresh, unsigned hangover)
{
    NAE_REQUIRE_CHANNEL(ch);
    m_control[ch].rttThresh = thresh;
    m_control[ch].rttHangover = hangover;
    return setLastError(0);
}

int CFramework::NAE_GetAvgJitter(int ch)
{
    NAE_REQUIRE_CHANNEL(ch);
    // NAE_StartFDSR sets both averages back to 0, so a value read early in a call does not come
    // from the call before.
    return m_control[ch].avgJitter;
}

int CFramework::NAE_GetAvgRndTripDly(int ch)
{
    NAE_REQUIRE_CHANNEL(ch);
    return m_control[ch].avgRoundTrip;
}

int CFramework::NAE_GetRXVoiceTime(int ch, unsigned* rtpTime, unsigned* sysTime)
{
    NAE_REQUIRE_CHANNEL(ch);
    // Either pointer may be null when the caller wants one time only. Both times are 0 from the
    // start until they are updated.
    if (rtpTime)
        *rtpTime = m_control[ch].rxRtpTime;
    if (sysTime)
        *sysTime = m_control[ch].rxSysTime;
    return 0;
}

int CFramework::NAE_SetRXVoiceDly(int ch, unsigned frames)
{
    NAE_REQUIRE_CHANNEL(ch);
    // Counted in frames and lasting for one call: NAE_StopFDSR puts it back to 0.
    m_control[ch].rxVoiceDelay = frames;
    return setLastError(0);
}

int CFramework::NAE_SetRTPTimeout(int ch, long ms)
{
    NAE_REQUIRE_CHANNEL(ch);
    m_control[ch].rtpTimeout = ms;
    return 0;
}

int CFramework::NAE_SetRTCPTimeout(int ch, long ms)
{
    NAE_REQUIRE_CHANNEL(ch);
    m_control[ch].rtcpTimeout = ms;
    return 0;
}

int CFramework::NAE_StartMBCP(int, const char*, int, int, const char*)
{
    return setLastError(0);
}

int CFramework::NAE_StopMBCP(int)
{
    return setLastError(0);
}

int CFramework::NAE_SetMBCPRecvHandler(int, NAEMBCPRecvHandler)
{
    return setLastError(0);
}

int CFramework::NAE_SendMBCP(int, const unsigned char*, int)
{
    return setLastError(0);
}

// Each use defines a getter that ignores its channel and returns the fixed value, cast to the
// given type. The name must also be declared in CFramework with that same return type.
#define NAE_STAT(type, name, value) \
    type CFramework::name(int) { return static_cast<type>(value); }
NAE_STAT(unsigned char, NAE_GetStatReport_TxAll_PayloadType, 255)
NAE_STAT(unsigned char, NAE_GetStatReport_RxAll_PayloadType, 255)
NAE_STAT(unsigned short, NAE_GetStatReport_TxAll_DstPort, 65535)
NAE_STAT(unsigned short, NAE_GetStatReport_TxAll_IpVersion, 65535)
NAE_STAT(unsigned short, NAE_GetStatReport_TxAll_strIpDstAddr, 65535)
NAE_STAT(unsigned short, NAE_GetStatReport_RxAll_DstPort, 65535)
NAE_STAT(unsigned short, NAE_GetStatReport_RxAll_strIpSrcAddr, 65535)
NAE_STAT(long long, NAE_GetStatReport_TxAll_SSRC, -1)
NAE_STAT(long long, NAE_GetStatReport_TxAll_Duration, -1)
NAE_STAT(long long, NAE_GetStatReport_RxAll_SSRC, -1)
NAE_STAT(long long, NAE_GetStatReport_RxAll_Duration, -1)
NAE_STAT(long long, NAE_GetStatReport_TxRTP_Duration, -1)
NAE_STAT(long long, NAE_GetStatReport_TxRTP_PktCount, -1)
NAE_STAT(long long, NAE_GetStatReport_TxRTP_ByteCount, -1)
NAE_STAT(long long, NAE_GetStatReport_RxRTP_Duration, -1)
NAE_STAT(long long, NAE_GetStatReport_RxRTP_PktCount, -1)
NAE_STAT(long long, NAE_GetStatReport_RxRTP_ByteCount, -1)
NAE_STAT(long long, NAE_GetStatReport_RxRTP_PktLoss, -1)
NAE_STAT(long long, NAE_GetStatReport_RxRTP_PacketsDrop, -1)
NAE_STAT(long long, NAE_GetStatReport_RxRTP_PacketsLate, -1)
NAE_STAT(long long, NAE_GetStatReport_RxRTP_MeanJitter, -1)
NAE_STAT(long long, NAE_GetStatReport_RxRTP_MaxJitter, -1)
NAE_STAT(long long, NAE_GetStatReport_RxRTP_MaxDelta, -1)
NAE_STAT(long long, NAE_GetStatReport_RxRTP_CumAvgPktSize, -1)
#undef NAE_STAT
