// The media session's set-up: fresh state, the send codec, SRTP settings,
// and the RTP and RTCP sockets, instances and SRTP streams of a call.
#include "voice_engine/session/SessionTxRx.h"

#include "voice_engine/dal/SocketError.h"
#include "voice_engine/dal/ZTrace.h"
#include "voice_engine/proto/RTPClock.h"
#include "voice_engine/proto/RTPInterface.h"
#include "voice_engine/proto/SRTPSession.h"

#include <arpa/inet.h>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

// Takes a session from fresh state to open sockets and back. Initialize resets the fields; the
// codec, keys, addresses and ports must be set next, because InitializeRTPSession reads them as
// they stand. InitializeRTCPSession comes after it, since its instances are made from the RTP
// ones. On the way down the Close methods shut the sockets and the Terminate methods give back the
// instances and SRTP streams.
constexpr int kSocketBufferBytes = 131072;
// The TOS byte carries the DSCP above two ECN bits: 46 * 4 = 184.
constexpr int kExpeditedForwarding = 184;

// A whole, case-sensitive match over at most 16 characters, so "AMR" does not match "AMR-NB".
bool is(const char* name, const char* wanted) { return std::strncmp(name, wanted, 16) == 0; }

sockaddr_in ipv4(const char* address, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (inet_pton(AF_INET, address[0] ? address : "0.0.0.0", &a.sin_addr) != 1)
        a.sin_addr.s_addr = htonl(INADDR_ANY);
    return a;
}

// A UDP socket for one of the session's media ports; -1 when it cannot be
// made or bound (reported through the socket-error report).
int mediaSocket(const char* localAddress, uint16_t port, bool markExpedited, int& bindFailed)
{
    // Both failures return -1; this flag lets InitializeRTPSession tell a failed bind (-108) from
    // a failed socket call (-106).
    bindFailed = 0;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        _CheckSockError("socket", __FILE__, __LINE__);
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const linger noLinger{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
    if (markExpedited)
        ::setsockopt(fd, IPPROTO_IP, IP_TOS, &kExpeditedForwarding, sizeof kExpeditedForwarding);
    const sockaddr_in local = ipv4(localAddress, port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        _CheckSockError("bind", __FILE__, __LINE__);
        ::close(fd);
        bindFailed = 1;
        return -1;
    }
    return fd;
}

void closeSocket(int& fd)
{
    if (fd > 0 && ::close(fd) != 0)
        _CheckSockError("close", __FILE__, __LINE__);
    // The -1 makes a second close of the same field do nothing.
    fd = -1;
}

} // namespace

CSessionTxRx::CSessionTxRx(SessionEngine& engine) : engine_(engine) {}

int CSessionTxRx::SetRTPRecvHandler(RTPRecvHandler fn)
{
    m_rtpRecvHandler = fn;
    return 0;
}

int CSessionTxRx::SetRTCPAPPRecvHandler(RTCPAPPRecvHandler fn)
{
    m_rtcpAppRecvHandler = fn;
    return 0;
}

CSessionTxRx::~CSessionTxRx()
{
    // Each step skips what is already -1 or null, so a session that was never opened, or was
    // already torn down, passes through unchanged.
    CloseRTPSession();
    CloseRTCPSession();
    TerminateRTPSession();
    TerminateRTCPSession();
    Terminate();
}

// The stream pointers are overwritten, not deleted, so Terminate must have run first on a session
// that holds added streams. Sockets and RTP instances must be given back before this too, because
// their numbers are reset to -1 here.
int CSessionTxRx::Initialize(int channel)
{
    for (int i = 0; i < kMaxStreams; ++i) {
        m_pTxStream[i] = nullptr;
        m_pRxStream[i] = nullptr;
    }
    m_streams.clear();
    m_pTxStream[0] = &m_txStream;
    m_txStream.Initialize();
    m_pRxStream[0] = &m_rxStream;
    m_rxStream.Initialize();
    m_nStreams = 0;
    m_engineFrameSize = 0;
    m_sendCodec = nullptr;
    // 15 is the AMR value for "no mode requested".
    m_receivedCmr = m_requestedAmrMode = m_txCmr = 15;
    m_cmrApplied = 0;
    m_packetizationMode = 0;
    m_dtmfMode = 1;
    m_dtmfPayloadType = 255;
    // A slot's session is used again by its next channel, which starts
    // without the caller's callbacks.
    m_rtpRecvHandler = nullptr;
    m_rtcpAppRecvHandler = nullptr;
    m_RtpSession = RTP_Session{};
    std::memset(m_remoteAddress, 0, sizeof m_remoteAddress);
    std::memset(m_localAddress, 0, sizeof m_localAddress);
    m_iSendPort = m_iRecvPort = m_remoteRtcpPort = m_localRtcpPort = 0;
    m_sendSsrc = xan_get_ticks();
    m_sessionTimeStamp = 0;
    m_timestampStep = 882;
    m_sendPayloadType = 0;
    m_srtp.enabled = 0;
    m_rtcpEnabled = 0;
    m_directionStatus = 0;
    m_eventPackets = 0;
    m_lastPayloadLength = 0;
    m_channel = channel;
    m_rxStream.m_channel = channel;
    m_loss = LossHistory{};
    return 0;
}

int CSessionTxRx::Terminate()
{
    // Starts at 1 because slot 0 points at the member m_rxStream, which must not be deleted; the
    // other receive slots hold streams that addStream made with new.
    for (int i = 1; i < kMaxStreams; ++i) {
        delete m_pRxStream[i];
        m_pRxStream[i] = nullptr;
        m_pTxStream[i] = nullptr;
    }
    m_pTxStream[0] = nullptr;
    m_pRxStream[0] = nullptr;
    m_sendCodec = nullptr;
    return 0;
}

int CSessionTxRx::GetCurrentSendCodec(_stNAE_CodecInfo* out) const
{
    if (!m_sendCodec || !out)
        return -1;
    *out = *m_sendCodec;
    return 0;
}

// A choice can fail in two ways. Without a table entry the session is left with no send codec;
// with an entry but a non-zero result the codec, its names and its parameters are kept, while the
// payload type, timestamp step and encoder settings stay as they were.
int CSessionTxRx::SetSendCodec(const _stNAE_CodecInfo* codec)
{
    m_sendCodec = nullptr;
    int count = 0;
    _stNAE_CodecInfo* table = engine_.codecTable(count);
    SendCodecChoice choice;
    const int result = ChooseSendCodec(codec, table, count, choice);
    if (!choice.entry)
        return result;
    // Points into the engine's table rather than at a copy, so later changes to that entry are
    // seen here.
    m_sendCodec = choice.entry;
    std::memcpy(m_txStream.m_codecName, choice.entry->name, sizeof m_txStream.m_codecName);
    std::memcpy(m_rxStream.m_codecName, choice.entry->name, sizeof m_rxStream.m_codecName);
    m_txStream.m_recvParam = m_rxStream.m_recvParam = choice.entry->recvParam;
    m_txStream.m_dtx = choice.entry->dtx;
    if (result != 0)
        return result;
    m_sendPayloadType = choice.sendPayloadType;
    m_timestampStep = choice.timestampStep;
    m_txStream.m_dtx = choice.dtx;
    if (is(choice.entry->name, "AMR-NB"))
        m_txStream.m_amrNb.mode = choice.amrMode;
    else if (is(choice.entry->name, "AMR-WB"))
        m_txStream.m_amrWb.mode = choice.amrMode;
    else if (is(choice.entry->name, "SILK")) {
        SilkEncoderConfig& s = m_txStream.m_silk;
        s.apiSampleRate = s.maxInternalSampleRate = choice.entry->samplingRate;
        // Samples in one packet: at 16000 Hz and a packetTime of 20, 16000 * 20 / 1000 = 320.
        s.packetSize = choice.entry->samplingRate * choice.entry->packetTime / 1000;
        s.bitRate = choice.entry->maxAverageBitRate;
        s.useInBandFEC = choice.entry->fec;
        s.useDTX = choice.dtx;
    }
    return 0;
}

// Checks the name passed in, not the codec in use, so the mode can be set before SetSendCodec.
// Returns 18 for a codec that is not AMR and 14 for a mode outside 0 to 2.
int CSessionTxRx::SetPacketizationMode(const char* codec, int mode)
{
    if (!codec || !(is(codec, "AMR-NB") || is(codec, "AMR-WB")))
        return 18;
    if (mode < 0 || mode > 2)
        return 14;
    m_packetizationMode = uint8_t(mode);
    return 0;
}

// Only records the mode wanted; the transmit stream's own mode is not touched here. It needs an
// AMR send codec already chosen (-28 otherwise), since the wide or narrow band decides how the
// rate is looked up.
int CSessionTxRx::SetAMRBitRate(int bitrate)
{
    if (!isAmr())
        return -28;
    const int mode = AmrModeOfBitRate(is(m_sendCodec->name, "AMR-WB"), bitrate);
    if (mode < 0)
        return -21;
    m_requestedAmrMode = uint8_t(mode);
    return 0;
}

int CSessionTxRx::SetSendSSRC(uint32_t ssrc)
{
    // InitializeRTPSession hands this to the sending instance, so set it before that call.
    m_sendSsrc = ssrc;
    return 0;
}

int CSessionTxRx::EnableSRTP(int direction, int profile, const char* key, int len)
{
    // The enabled flag counts at once, but the SRTP streams are opened only in
    // InitializeRTPSession. If it is switched on after that call, the pass-through sender finds no
    // send stream and drops its packets.
    return ::EnableSRTP(m_srtp, direction, profile, key, len);
}

int CSessionTxRx::SetSessionTimeStamp(uint32_t ts)
{
    // InitializeRTCPSession overwrites this with the tick count, so a value set earlier is lost.
    m_sessionTimeStamp = ts;
    return 0;
}

int CSessionTxRx::InitSenderSRC()
{
    // Without a codec the converter is set up for 8000 Hz; a codec chosen later needs this call
    // again.
    const int32_t rate = m_sendCodec ? m_sendCodec->samplingRate : 8000;
    return m_senderSrc.init(16000, rate);
}

bool CSessionTxRx::isAmr() const
{
    return m_sendCodec && (is(m_sendCodec->name, "AMR-NB") || is(m_sendCodec->name, "AMR-WB"));
}

// A failure returns at once and leaves in place what was already opened; CloseRTPSession and
// TerminateRTPSession give it back.
int CSessionTxRx::InitializeRTPSession()
{
    m_RtpSession.sendRtp = __XAN_RTPInterface_InitRTP(int32_t(m_sendSsrc));
    m_RtpSession.recvRtp = __XAN_RTPInterface_InitRTP(-1);
    if (m_RtpSession.sendRtp < 0 || m_RtpSession.recvRtp < 0)
        return -1;
    const int32_t rate = m_sendCodec ? m_sendCodec->samplingRate : 8000;
    __XAN_RTPInterface_SetClockRate(m_RtpSession.recvRtp, rate);
    __XAN_RTPInterface_SetClockRate(m_RtpSession.sendRtp, rate);

    int offset = 0;
    // When the application supplies a send hook no socket is made and the fields stay -1, which
    // CloseRTPSession takes as nothing to close.
    if (!engine_.rtpSendHandler(offset)) {
        int bindFailed = 0;
        const int fd = mediaSocket(m_localAddress, m_iRecvPort, true, bindFailed);
        if (fd < 0)
            return bindFailed ? -108 : -106;
        m_RtpSession.rtpSendSocket = m_RtpSession.rtpRecvSocket = fd;
        m_RtpSession.remoteRtp = ipv4(m_remoteAddress, m_iSendPort);
        if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSocketBufferBytes, sizeof kSocketBufferBytes) != 0) {
            _ZTrace("Warnning SO_RCVBUF\n");
            return 45;
        }
        if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSocketBufferBytes, sizeof kSocketBufferBytes) != 0) {
            _ZTrace("Warnning SO_SNDBUF\n");
            return 45;
        }
    }

    if (m_srtp.enabled) {
        int error = 0;
        m_srtpSend = NAE_SRTP_OpenSession(engine_.srtpModule(), m_srtp.sendProfile, 0,
                                          reinterpret_cast<const uint8_t*>(m_srtp.sendKey), m_srtp.sendKeyLength, 1, 1,
                                          &error);
        m_srtpRecv = NAE_SRTP_OpenSession(engine_.srtpModule(), m_srtp.recvProfile, 0,
                                          reinterpret_cast<const uint8_t*>(m_srtp.recvKey), m_srtp.recvKeyLength, 2, 2,
                                          &error);
        // A call that was asked to be protected never goes out in the clear.
        if (!m_srtpSend || !m_srtpRecv) {
            _ZTrace("[ERR] SRTP stream open failed (%d)\n", error);
            return 43;
        }
    }
    return 0;
}

int CSessionTxRx::CloseRTPSession()
{
    if (m_RtpSession.rtpSendSocket < 0)
        return 0;
    // Closing a descriptor does not by itself wake a thread blocked on it, so the wake comes
    // first.
    engine_.wakeReceiveThreads();
    closeSocket(m_RtpSession.rtpSendSocket);
    // The same descriptor as the send field, already closed above; a second close could hit a
    // number the system has reused.
    m_RtpSession.rtpRecvSocket = -1;
    return 0;
}

int CSessionTxRx::TerminateRTPSession()
{
    if (m_srtpSend)
        NAE_SRTP_CloseSession(m_srtpSend);
    if (m_srtpRecv)
        NAE_SRTP_CloseSession(m_srtpRecv);
    // Cleared so that a repeated call, such as the destructor's, does not close the streams twice.
    m_srtpSend = m_srtpRecv = nullptr;
    for (int* index : {&m_RtpSession.sendRtp, &m_RtpSession.recvRtp})
        if (*index >= 0) {
            __XAN_RTPInterface_DeInitRTP(*index);
            *index = -1;
        }
    return 0;
}

int CSessionTxRx::InitializeRTCPSession()
{
    m_RtpSession.sendRtcp = __XAN_RTPInterface_InitRTCP(m_RtpSession.sendRtp, 1);
    if (m_RtpSession.sendRtcp >= 0 && m_sendCodec)
        __XAN_RTPInterface_SetBW(m_RtpSession.sendRtcp, m_sendCodec->bitRate / 1000);
    m_RtpSession.recvRtcp = __XAN_RTPInterface_InitRTCP(m_RtpSession.recvRtp, 0);
    if (m_RtpSession.sendRtcp < 0 || m_RtpSession.recvRtcp < 0)
        return 43;
    m_RtpSession.lastSenderReportMs = 0;

    if (!engine_.rtcpSendHandler()) {
        int bindFailed = 0;
        // Without an explicit port RTCP takes the one above RTP, for example 5005 for 5004. The
        // remote port below follows the same rule.
        const uint16_t port = m_localRtcpPort ? m_localRtcpPort : uint16_t(m_iRecvPort + 1);
        const int fd = mediaSocket(m_localAddress, port, false, bindFailed);
        if (fd < 0)
            return 44;
        m_RtpSession.rtcpSendSocket = m_RtpSession.rtcpRecvSocket = fd;
    }
    // Set outside the hook test, so the remote address is filled in even when no socket was made.
    m_RtpSession.remoteRtcp =
        ipv4(m_remoteAddress, m_remoteRtcpPort ? m_remoteRtcpPort : uint16_t(m_iSendPort + 1));
    // Both start from one tick reading, so the session timestamp begins equal to its base.
    m_RtpSession.timestampBase = m_sessionTimeStamp = xan_get_ticks();
    return 0;
}

int CSessionTxRx::CloseRTCPSession()
{
    if (m_RtpSession.rtcpSendSocket < 0)
        return 0;
    engine_.wakeReceiveThreads();
    closeSocket(m_RtpSession.rtcpSendSocket);
    m_RtpSession.rtcpRecvSocket = -1;
    return 0;
}

int CSessionTxRx::TerminateRTCPSession()
{
    // Covers a half-finished InitializeRTCPSession too, as an instance that was not made has a
    // negative index and is skipped.
    for (int* index : {&m_RtpSession.sendRtcp, &m_RtpSession.recvRtcp})
        if (*index >= 0) {
            __XAN_RTPInterface_DeInitRTCP(*index);
            *index = -1;
        }
    return 0;
}
