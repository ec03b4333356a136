// The media session's per-frame and per-packet work: the encode step with
// its payload forms, sending (telephone events, SRTP, the external hook),
// received RTP into the jitter buffer and received RTCP into reports.
#include "voice_engine/session/SessionTxRx.h"

#include "voice_engine/codec/G711.h"
#include "voice_engine/dal/SocketError.h"
#include "voice_engine/dal/ZTrace.h"
#include "voice_engine/jbcplc/JitterBufferInput.h"
#include "voice_engine/jbcplc/JitterBufferInstances.h"
#include "voice_engine/proto/RTPClock.h"
#include "voice_engine/proto/RTPInterface.h"
#include "voice_engine/proto/SRTPSession.h"
#include "voice_engine/session/PacketRules.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace {

// Carries audio between the codecs and the network for one session. On the way out,
// HandleNotification encodes a frame into the transmit stream, PrepareAudioPacket turns a finished
// payload or a telephone event into an RTP packet in m_outgoing, and DeliverAudioPacket protects
// and sends it. On the way in, ProcessRTPPacket decrypts, parses and routes packets to a stream's
// jitter buffer, while ProcessRTCPPacket turns reports into events and callbacks. The directions
// meet in shared state: a mode request received with AMR and the loss reported by RTCP both steer
// the next encode. m_sendMutex guards the building and sending of packets.
constexpr int kRtpHeaderBytes = 12;
// The largest packet we build: header and a full SILK payload, with room for
// the SRTP tag behind it.
constexpr int kMaxSendPacket = kRtpHeaderBytes + kSilkMaxPayload;
// The 64 spare bytes let SRTP lengthen a packet in place.
constexpr int kSendRoom = kMaxSendPacket + 64;
constexpr int kMaxHeaderOffset = 255;
constexpr int kReceiveBuffer = 1024 + 64;

bool is(const char* name, const char* wanted) { return std::strncmp(name, wanted, 16) == 0; }

// The same payload types for which packetTimeFor allows 10 to 60 ms.
bool staticPayloadType(uint8_t pt) { return pt == 0 || pt == 8 || pt == 9 || pt == 11 || pt == 18; }

} // namespace

// Encoding comes first because it fills m_sentFrame; the recording hook then runs once the encode
// step is over.
int CSessionTxRx::HandleNotification()
{
    EncodeFrame();
    RecordSentFrame();
    return 0;
}

// Encodes one tick of PCM and leaves the size of a finished payload in m_payloadLength. Zero there
// means there is nothing to send yet, or no codec that encodes here.
int CSessionTxRx::EncodeFrame()
{
    CTxStream& tx = m_txStream;
    tx.m_payloadLength = 0;
    if (!m_sendCodec)
        return 0;
    const int rate = m_sendCodec->samplingRate;
    // Packet times that 20 does not divide are built from 10 ms frames: 30 ms at 8000 Hz takes
    // three frames of 80 samples, while 40 ms takes two of 160.
    const bool tenMs = m_sendCodec->packetTime % 20 != 0;
    const int samples = std::min(tenMs ? rate / 100 : rate / 50, int(std::size(tx.m_pcmFrame)));

    // Looping back with nothing received yet: the start of our own frame,
    // as long as the last payload, goes out silent.
    if (engine_.loopbackOn() && !engine_.loopbackPending() && m_lastPayloadLength > 0)
        std::memset(tx.m_pcmFrame, 0, size_t(std::min(m_lastPayloadLength, samples * 2)));
    if (tx.m_muteMark)
        std::fill(tx.m_pcmFrame, tx.m_pcmFrame + samples,
                  int16_t(m_sendPayloadType == 0 || m_sendPayloadType == 8 ? 255 : 0));
    int64_t tones = 0;
    // Runs after muting, so in-band tones still go out on a muted channel. A tone is taken only
    // when a whole frame is queued, 320 bytes for 160 samples; less stays in the ring.
    if (m_dtmfMode == 1 && m_dtmfToneRing.readCount(tones) && tones >= int64_t(samples) * 2)
        m_dtmfToneRing.read(tx.m_pcmFrame, int64_t(samples) * 2);

    if (m_sendPayloadType == 0 || m_sendPayloadType == 8) {
        AmrTxPacket& p = tx.m_packet;
        // If the next frame would not fit, the audio gathered so far is dropped and the packet
        // starts again.
        if (p.length + samples > AmrTxPacket::kBufferBytes)
            p.length = 0;
        const G711Param g{samples, tx.m_pcmFrame, p.buffer + p.length};
        if (m_sendPayloadType == 8)
            alaw_compress(g);
        else
            ulaw_compress(g);
        recordSentFrame(p.buffer + p.length, samples);
        p.length += samples;
        p.sampleCount += samples;
        // G.711 has 8 samples per millisecond, so 20 ms is complete at 160. The sample count is
        // cleared later, when PrepareAudioPacket takes the payload.
        if (p.sampleCount >= m_sendCodec->packetTime * 8) {
            tx.m_payloadLength = p.length;
            p.length = 0;
        }
    } else if (m_sendPayloadType == 18) {
        return 0;
    } else if (is(m_sendCodec->name, "AMR-NB")) {
        tx.m_payloadLength = encodeAmr(false);
    } else if (is(m_sendCodec->name, "AMR-WB")) {
        tx.m_payloadLength = encodeAmr(true);
    } else if (is(m_sendCodec->name, "SILK")) {
        tx.m_payloadLength = encodeSilk();
    }
    // Keeps the last non-empty size, from which the loop-back silence above takes its length.
    if (tx.m_payloadLength > 0)
        m_lastPayloadLength = tx.m_payloadLength;
    return 0;
}

// Copies the frame for RecordSentFrame, cutting it to the record's size. The length is cleared
// first, so without a hook or a frame nothing old is reported. The timestamp is that of the last
// packet prepared, as this frame's packet does not exist yet.
void CSessionTxRx::recordSentFrame(const uint8_t* frame, int length)
{
    SentFrameRecord& r = m_sentFrame;
    r.length = 0;
    r.hook = engine_.transmitRecordingHook(m_channel);
    if (length <= 0 || !r.hook)
        return;
    r.length = std::min(length, int(sizeof r.bytes));
    std::memcpy(r.bytes, frame, size_t(r.length));
    r.timestamp = m_sessionTimeStamp;
}

void CSessionTxRx::RecordSentFrame()
{
    SentFrameRecord& r = m_sentFrame;
    // The exchange clears the length, so each frame reaches the hook once.
    if (r.length > 0)
        r.hook(0, r.bytes, unsigned(std::exchange(r.length, 0)), r.timestamp);
}

// Picks the mode by priority: a non-zero recvParam forces the top mode, then comes the mode the
// far end asked for, then the one requested locally. With none of these, the mode of the previous
// frame stays in the parameters.
int CSessionTxRx::encodeAmr(bool wide)
{
    CTxStream& tx = m_txStream;
    AmrEncParam& p = wide ? tx.m_amrWb : tx.m_amrNb;
    const uint8_t topMode = wide ? 8 : 7;
    if (m_sendCodec->recvParam != 0) {
        p.mode = topMode;
    } else if (m_receivedCmr <= topMode) {
        p.mode = m_receivedCmr;
        // 15 lies above both top modes and so means no request; each request is used up once
        // applied.
        m_receivedCmr = 15;
        m_cmrApplied = 1;
    } else if (m_requestedAmrMode <= topMode) {
        p.mode = m_requestedAmrMode;
        m_requestedAmrMode = 15;
    }
    if (!tx.m_codecparam.handle)
        return 0;
    uint8_t frame[kAmrWbMaxFrameBytes + 8];
    p.speech = tx.m_pcmFrame;
    p.out = frame;
    const int length = wide ? sAMRWBEncFrame(tx.m_codecparam.handle, p) : sAMR_NBEncFrame(tx.m_codecparam.handle, p);
    // After a far-end request has been followed, the mode now in use becomes the CMR that the
    // payloaders write.
    if (m_cmrApplied)
        m_txCmr = uint8_t(p.mode);
    m_cmrApplied = 0;
    if (length <= 0)
        return 0;
    recordSentFrame(frame, length);
    switch (m_packetizationMode) {
    case 1:
        return AMR_OtectAlignedPayloader(frame, length);
    case 0:
        return AMR_BandwidthEffienctPayloader(frame, length);
    default:
        return 0; // neither form: nothing is sent, the timestamp still advances
    }
}

int CSessionTxRx::AMR_OtectAlignedPayloader(const uint8_t* frame, int len)
{
    return ::AMR_OtectAlignedPayloader(m_txStream.m_packet,
                                       {is(m_sendCodec->name, "AMR-WB"), m_sendCodec->packetTime, m_txCmr}, frame,
                                       len);
}

int CSessionTxRx::AMR_BandwidthEffienctPayloader(const uint8_t* frame, int len)
{
    return ::AMR_BandwidthEffienctPayloader(m_txStream.m_packet,
                                            {is(m_sendCodec->name, "AMR-WB"), m_sendCodec->packetTime, m_txCmr},
                                            frame, len);
}

int CSessionTxRx::encodeSilk()
{
    CTxStream& tx = m_txStream;
    // Uses the loss that ProcessRTCPPacket recorded from sender reports, so the encoder follows
    // what the far end last saw.
    tx.m_silk.packetLossPercentage = UpdateSilkLossEstimate(m_loss);
    // One 20 ms frame per tick; the encoder emits a packet once it has
    // gathered the packet time.
    const int frame = m_sendCodec->samplingRate / 50;
    int bytes = 0;
    const int rc =
        silkEncode(tx.m_codecparam.handle, tx.m_silk, tx.m_pcmFrame, frame, tx.m_packet.buffer, kSilkMaxPayload, &bytes);
    if (rc != 0) {
        std::printf("\nSKP_Silk_Encode returned %d", rc);
        return 0;
    }
    // While the encoder is still gathering, the byte count is 0; then nothing is recorded and no
    // payload results.
    recordSentFrame(tx.m_packet.buffer, bytes);
    return bytes;
}

// Delivery runs even after a failed preparation, but it finds length 0 and sends nothing.
int CSessionTxRx::SendAudio(int channel)
{
    const int result = PrepareAudioPacket();
    DeliverAudioPacket(channel);
    return result;
}

// Builds at most one packet into m_outgoing. A return of 0 does not mean a packet exists; only a
// non-zero m_outgoing.length does.
int CSessionTxRx::PrepareAudioPacket()
{
    // DeliverAudioPacket passes kSendRoom as the size of m_outgoing.bytes, so the two must agree
    // or SRTP could write past the buffer.
    static_assert(OutgoingRtp::kRoom == kSendRoom);
    m_outgoing.length = 0;
    CTxStream& tx = m_txStream;
    int length = tx.m_payloadLength;
    const uint8_t* payload = tx.m_packet.buffer;
    const bool amr = isAmr();
    if (length > 0 && !staticPayloadType(m_sendPayloadType) &&
        !(amr || (m_sendCodec && is(m_sendCodec->name, "SILK"))))
        return -1;

    // Declared out here because payload may point to it until the packet is made.
    uint8_t event[4];
    bool isEvent = false;
    int64_t queued = 0;
    // A queued event takes the place of this tick's audio, and the resets below also drop any
    // partly gathered audio.
    if (m_dtmfMode == 0 && m_dtmfEventRing.readCount(queued) && queued >= 4) {
        m_dtmfEventRing.read(event, 4);
        payload = event;
        length = 4;
        isEvent = true;
        ++m_eventPackets;
    }
    if (length == 0) {
        // AMR's step covers one 20 ms tick, so it must advance without a packet too: three ticks
        // at 8000 Hz add 480. The other codecs' step covers a whole packet and waits for one.
        if (amr)
            m_RtpSession.timestampBase += uint32_t(m_timestampStep);
        return 0;
    }
    m_RtpSession.timestampBase += uint32_t(m_timestampStep);
    m_sessionTimeStamp = m_RtpSession.timestampBase;
    tx.m_packet.length = 0;
    tx.m_packet.sampleCount = 0;
    tx.m_payloadLength = 0;

    RTP_PacketDesc desc;
    desc.payload = const_cast<uint8_t*>(payload);
    desc.payloadLength = length;
    desc.marker = 0;
    if (m_eventPackets != 0) {
        // The timestamp is derived from the number of event packets so far, since the base moves
        // on with each packet while the event lasts.
        desc.timestamp = TelephoneEventTimestamp(m_RtpSession.timestampBase, m_eventPackets, m_timestampStep);
        // The top bit of the second byte marks the end of an event. The count is cleared only
        // after this last packet has its timestamp.
        if (isEvent && (event[1] & 0x80))
            m_eventPackets = 0;
    } else {
        desc.timestamp = m_RtpSession.timestampBase;
    }
    uint8_t payloadType = isEvent ? m_dtmfPayloadType.load() : m_sendPayloadType;
    // Looping back, what was received goes out in place of our own payload.
    uint8_t echoed[kLoopbackRecordBytes];
    // If no usable packet is queued, our own payload goes out. An echoed one keeps our timestamp,
    // and its bytes stay in echoed, which must outlive the MakeRTP call.
    if (engine_.loopbackOn() && engine_.loopbackPending())
        takeLoopbackPacket(echoed, desc, payloadType);
    std::lock_guard<std::recursive_mutex> lock(m_sendMutex);
    __XAN_RTPInterface_SetPT(m_RtpSession.sendRtp, payloadType);
    int32_t built = 0;
    const uint8_t* made = __XAN_RTPInterface_MakeRTP(m_RtpSession.sendRtp, &desc, &built);
    if (!made || built <= 0 || built > kMaxSendPacket) {
        _ZTrace("[ERR] RTP packet not built (%d bytes)\n", int(built));
        return 0;
    }
    // Copied while the lock is still held, so delivery does not depend on the RTP session's own
    // buffer.
    std::memcpy(m_outgoing.bytes, made, size_t(built));
    m_outgoing.length = built;
    return 0;
}

void CSessionTxRx::DeliverAudioPacket(int channel)
{
    // Taking the length out of m_outgoing keeps a second call from sending the same packet again.
    const int length = std::exchange(m_outgoing.length, 0);
    if (length <= 0)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_sendMutex);
    deliverRtp(channel, m_outgoing.bytes, length, kSendRoom);
}

// Encrypts in place, which may raise length up to room, then hands the packet to the external hook
// or, without one, to the socket. Every failure is only traced; the result is 0 in all cases.
int CSessionTxRx::deliverRtp(int channel, uint8_t* packet, int length, int room)
{
    // With SRTP asked for, nothing goes out in the clear.
    if (m_srtp.enabled) {
        // A missing send context counts as a failure, so the packet is dropped.
        const int rc =
            m_srtpSend ? NAE_SRTP_EncryptRtp(engine_.srtpModule(), m_srtpSend, packet, &length, room) : 1;
        if (rc != 0) {
            _ZTrace("[ERR] SRTP protect failed (%d)\n", rc);
            return 0;
        }
    }
    int offset = 0;
    if (SessionEngine::SendHandler handler = engine_.rtpSendHandler(offset)) {
        if (offset == 0) {
            handler(channel, packet, unsigned(length));
            return 0;
        }
        // The hook wants free bytes before the packet: with offset 4, a 172-byte packet is passed
        // as 176 bytes, the first four zero.
        uint8_t shifted[kMaxHeaderOffset + kSendRoom] = {};
        if (offset < 0 || offset > kMaxHeaderOffset || length > kSendRoom) {
            _ZTrace("[ERR] RTP packet of %d bytes does not fit behind offset %d\n", length, offset);
            return 0;
        }
        std::memcpy(shifted + offset, packet, size_t(length));
        handler(channel, shifted, unsigned(length + offset));
        return 0;
    }
    const sockaddr* to = reinterpret_cast<const sockaddr*>(&m_RtpSession.remoteRtp);
    if (::sendto(m_RtpSession.rtpSendSocket, packet, size_t(length), 0, to, sizeof m_RtpSession.remoteRtp) < 0) {
        _CheckSockError("sendto", __FILE__, __LINE__);
        _ZTrace("[NAE|ERROR] RTP Send ERROR\n");
    }
    return 0;
}

int CSessionTxRx::SendRTCPBye(int channel)
{
    static const char kReason[] = "Session End";
    RTCP_ByeRequest request;
    request.sourceCount = 1;
    // sizeof counts the terminating zero too, so the length is 12.
    request.reasonLength = uint8_t(sizeof kReason);
    request.reason = kReason;
    std::lock_guard<std::recursive_mutex> lock(m_sendMutex);
    int32_t words = 0;
    const uint8_t* made = __XAN_RTPInterface_MakeRTCP_Bye(m_RtpSession.sendRtcp, &request, &words);
    // RTCP counts its length in 32-bit words less one, so a count of 6 means 28 bytes.
    if (made)
        deliverRtcp(channel, made, (words + 1) * 4);
    return 0;
}

int CSessionTxRx::SendRTCPReport(int channel)
{
    std::lock_guard<std::recursive_mutex> lock(m_sendMutex);
    int32_t words = 0;
    const uint8_t* made = __XAN_RTPInterface_MakeRTCP_SR(m_RtpSession.sendRtcp, m_RtpSession.recvRtcp,
                                                         m_RtpSession.sendRtp, m_RtpSession.recvRtp, &words);
    if (made)
        deliverRtcp(channel, made, (words + 1) * 4);
    return 0;
}

int CSessionTxRx::SendRTCPApp(int channel, uint8_t subtype, const uint8_t* name, const uint8_t* data, int len)
{
    constexpr int kMaxApp = 1024;
    RTCP_AppRequest request;
    request.dataLength = uint16_t(len);
    request.data = data;
    std::lock_guard<std::recursive_mutex> lock(m_sendMutex);
    int32_t length = 0;
    const uint8_t* made = __XAN_RTPInterface_MakeRTCP_App(m_RtpSession.sendRtcp, &request, subtype, name, &length);
    // Unlike the BYE and the report, this length is already in bytes.
    if (!made || length <= 0 || length > kMaxApp)
        return kRtcpNotMade;
    switch (deliverRtcp(channel, made, length)) {
    case RtcpDelivery::Sent:
        return 0;
    case RtcpDelivery::NotProtected:
        return kRtcpNotMade;
    case RtcpDelivery::NotSent:
        break;
    }
    return kRtcpNotSent;
}

// Works on a local copy, because encryption changes the packet in place and needs room behind it.
// A length out of range is reported as NotProtected as well, and a packet given to the hook counts
// as Sent whatever the hook returns.
CSessionTxRx::RtcpDelivery CSessionTxRx::deliverRtcp(int channel, const uint8_t* made, int length)
{
    uint8_t packet[kSendRoom];
    if (length <= 0 || length > kMaxSendPacket)
        return RtcpDelivery::NotProtected;
    std::memcpy(packet, made, size_t(length));
    // Protected, the packet goes out at its protected length; a protected
    // channel never sends RTCP in the clear.
    if (m_srtp.enabled &&
        (!m_srtpSend || NAE_SRTP_EncryptRtcp(engine_.srtpModule(), m_srtpSend, packet, &length, kSendRoom) != 0))
        return RtcpDelivery::NotProtected;
    if (SessionEngine::SendHandler handler = engine_.rtcpSendHandler()) {
        handler(channel, packet, unsigned(length));
        return RtcpDelivery::Sent;
    }
    const sockaddr* to = reinterpret_cast<const sockaddr*>(&m_RtpSession.remoteRtcp);
    if (::sendto(m_RtpSession.rtcpSendSocket, packet, size_t(length), 0, to, sizeof m_RtpSession.remoteRtcp) < 0) {
        _CheckSockError("sendto", __FILE__, __LINE__);
        return RtcpDelivery::NotSent;
    }
    return RtcpDelivery::Sent;
}

// The order of the steps matters: decryption comes first, pass-through then takes the whole packet
// unparsed, and loop-back takes the parsed one before any codec or stream check.
int CSessionTxRx::ProcessRTPPacket(uint8_t* packet, int len)
{
    // With SRTP asked for, nothing is taken in the clear.
    if (m_srtp.enabled) {
        const int rc = m_srtpRecv ? NAE_SRTP_DecryptRtp(engine_.srtpModule(), m_srtpRecv, packet, &len, len) : 1;
        if (rc != 0) {
            engine_.raiseEvent(82, m_channel);
            return rc;
        }
    }
    if (engine_.passThroughOn()) {
        keepForPassThrough(packet, len);
        return 0;
    }
    uint8_t payload[kReceiveBuffer];
    RTP_PacketDesc desc;
    desc.payload = payload;
    // Goes in as the buffer's size and is the payload's length after the call.
    desc.payloadLength = sizeof payload;
    const int stripped = __XAN_RTPInterface_stripRTP(m_RtpSession.recvRtp, packet, len, &desc);
    if (stripped != 0) {
        _ZTrace("[ERR] RTP STRIP return %d \n", stripped);
        return stripped;
    }
    if (engine_.loopbackOn()) {
        keepForLoopback(desc);
        return 0;
    }
    if (!m_sendCodec) {
        _ZTrace("Not Valid Session \n");
        return -1;
    }
    if (!isAmr()) {
        const int limit = MaxReceivePayload(m_sendCodec->bitRate, m_sendCodec->maxPacketTime);
        // A negative limit means no check.
        if (limit >= 0 && desc.payloadLength > limit) {
            _ZTrace("[ERR] bitrate = %d, max_rx_ptime = %d \n", m_sendCodec->bitRate, m_sendCodec->maxPacketTime);
            _ZTrace("[ERR] max_rx_ptime checking\n");
            return -1;
        }
    }
    const int record = m_streams.route(desc.ssrc, engine_.channelCount(), m_nStreams);
    if (record < 0)
        return 0;
    const StreamInfo& info = m_streams.records[record];
    // The first record falls back to stream 0 while it has no stream ID; any other record without
    // one finds no stream, and its packet is ignored.
    const int streamId = record == 0 && info.nStreamID < 0 ? 0 : info.nStreamID;
    CRxStream* stream = streamId >= 0 && streamId < kMaxStreams ? m_pRxStream[streamId] : nullptr;
    JBC_GlobVars_t* instance = info.nJBCID >= 0 && info.nJBCID < kJbcInstances ? pJBC_CH[info.nJBCID] : nullptr;
    if (!stream || !instance)
        return 0;

    // 255 stands for no telephone-event type. Events bypass the jitter buffer: their first four
    // bytes go to the stream's ring, or are dropped when it is full.
    if (m_dtmfPayloadType != 255 && desc.payloadType == m_dtmfPayloadType) {
        instance->telephoneEvent = 1;
        int64_t room = 0;
        if (desc.payloadLength >= 4 && stream->m_eventRing.writeCount(room) && room >= 4)
            stream->m_eventRing.write(desc.payload, 4);
        return 0;
    }
    instance->telephoneEvent = 0;

    RTP_Packet received;
    received.payload = desc.payload;
    received.payloadLength = uint32_t(std::max(desc.payloadLength, 0));
    received.timestamp = desc.timestamp;
    received.ssrc = desc.ssrc;
    received.sequenceNumber = desc.sequenceNumber;
    received.payloadType = desc.payloadType;
    received.marker = desc.marker;
    JbcChannel channel;
    channel.packetizationMode = m_packetizationMode;
    channel.receivedCmr = m_receivedCmr;
    JBC_ProcessRTPPacket(*instance, received, *m_sendCodec, channel, xan_get_ticks());
    // Hands a mode request found in the payload to encodeAmr, which applies it to the next frame.
    m_receivedCmr = channel.receivedCmr;
    return 0;
}

// Returns 0, or 18 when decryption fails, 45 when parsing fails and 17 when memory runs out. lost
// is written only for a sender report, so the caller must set it beforehand.
int CSessionTxRx::ProcessRTCPPacket(uint8_t* packet, int len, unsigned* lost)
{
    if (m_srtp.enabled &&
        (!m_srtpRecv || NAE_SRTP_DecryptRtcp(engine_.srtpModule(), m_srtpRecv, packet, &len, len) != 0)) {
        engine_.raiseEvent(83, m_channel);
        return 18;
    }
    RTCP_ReportInfo info;
    if (__XAN_RTPInterface_stripRTCP(m_RtpSession.recvRtcp, m_RtpSession.sendRtcp, packet, len, &info) != 0) {
        engine_.raiseEvent(48, 0);
        return 45;
    }
    _NAE_RTCPReport report{};
    const int32_t values[7] = {info.fractionLost, info.jitter,      info.packetsSent, info.octetsSent,
                               info.peerPackets,  info.peerOctets,  info.roundTripMs};
    std::copy(values, values + 7, report.values);
    switch (info.packetType) {
    // Packet types 200, 201 and 204 are RTCP's sender report, receiver report and APP packet.
    case 200:
        if (lost)
            *lost = unsigned(info.fractionLost);
        RecordReportedLoss(m_loss, unsigned(info.fractionLost));
        engine_.raiseEvent(43, 0);
        engine_.rtcpReport(m_channel, report);
        break;
    case 201:
        engine_.raiseEvent(44, 0);
        engine_.rtcpReport(m_channel, report);
        break;
    case 204: {
        std::vector<uint8_t> data;
        try {
            // The handler gets a copy that lives only until it returns; without APP data the size
            // is 0.
            data.assign(info.appData, info.appData + (info.appData ? info.appDataLength : 0));
        } catch (const std::bad_alloc&) {
            _ZTrace("%s - Can not memory allocation \n", __func__);
            return 17;
        }
        _ZTrace("%s - APP Fractopm_Lost = %d \n", __func__, info.fractionLost);
        engine_.raiseEvent(46, 0);
        if (RTCPAPPRecvHandler handler = m_rtcpAppRecvHandler.load())
            handler(0, uint8_t(info.count), info.appName, data.data(), unsigned(data.size()));
        break;
    }
    default:
        engine_.rtcpReport(m_channel, report);
        break;
    }
    return 0;
}
