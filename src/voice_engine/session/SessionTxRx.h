// One voice channel's media session: its transmit and receive streams, the
// send codec, SRTP, the RTP and RTCP sockets and instances, and the
// per-frame and per-packet work of the sender and receive threads.
#pragma once

#include "voice_engine/framework/CircularBuffer.h"
#include "voice_engine/session/RxStream.h"
#include "voice_engine/session/SendCodecRules.h"
#include "voice_engine/session/SenderResampler.h"
#include "voice_engine/session/SessionEngine.h"
#include "voice_engine/session/SilkLossEstimate.h"
#include "voice_engine/session/SrtpSettings.h"
#include "voice_engine/session/StreamTable.h"
#include "voice_engine/session/TxStream.h"

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

struct NAE_SRTP_Session;
struct RTP_PacketDesc;

struct RTP_Session {
    int rtpSendSocket = -1; // one UDP socket sends and receives
    int rtpRecvSocket = -1;
    int rtcpSendSocket = -1;
    int rtcpRecvSocket = -1;
    int sendRtp = -1, recvRtp = -1, sendRtcp = -1, recvRtcp = -1;
    uint32_t timestampBase = 0;
    sockaddr_in remoteRtp{};
    sockaddr_in remoteRtcp{};
    uint32_t lastSenderReportMs = 0;
};

class CSessionTxRx {
public:
    explicit CSessionTxRx(SessionEngine& engine);
    virtual ~CSessionTxRx();
    CSessionTxRx(const CSessionTxRx&) = delete;
    CSessionTxRx& operator=(const CSessionTxRx&) = delete;

    int Initialize(int channel);
    int Terminate();
    int GetValidStreamID() const { return m_streams.GetValidStreamID(); }
    // A receive stream for a remote SSRC: its number, or
    // -ERR_NO_MORE_STREAM_SUPPORTED (20 streams), -ERR_STREAM_ALLOCATION_FAIL
    // (no free record or jitter-buffer instance), -28 (no send codec),
    // -1 (a codec rate other than 8, 16 or 24 kHz), kStreamsBusy (the media
    // threads did not pause for the change).
    int CreateStream(uint32_t ssrc, int channel);
    static constexpr int ERR_NO_MORE_STREAM_SUPPORTED = 55;
    static constexpr int ERR_STREAM_ALLOCATION_FAIL = 56;
    // 0, -1 (no such stream) or kStreamsBusy.
    int DeleteStream(int stream);
    static constexpr int kStreamsBusy = -18;
    int GetCurrentSendCodec(_stNAE_CodecInfo* out) const;
    int SetSendCodec(const _stNAE_CodecInfo* codec);
    int SetPacketizationMode(const char* codec, int mode);
    int SetAMRBitRate(int bitrate);
    int SetSendSSRC(uint32_t ssrc);
    int EnableSRTP(int direction, int profile, const char* key, int len);
    int SetSessionTimeStamp(uint32_t ts);
    // Bits 0-1 receive, bits 2-3 send; 0 stops every thread serving the channel.
    int SetVEStatus(int status)
    {
        m_directionStatus = status;
        return 0;
    }
    // The sender's converter from the 16 kHz engine rate to the codec's.
    int InitSenderSRC();
    void DeinitSenderSRC() { m_senderSrc.release(); }

    int InitializeRTPSession();
    int CloseRTPSession();
    int TerminateRTPSession();
    int InitializeRTCPSession();
    int CloseRTCPSession();
    int TerminateRTCPSession();

    // Sender thread: encode the transmit stream's frame, then send.
    int HandleNotification();
    int AMR_OtectAlignedPayloader(const uint8_t* frame, int len);
    int AMR_BandwidthEffienctPayloader(const uint8_t* frame, int len);
    int SendAudio(int channel);
    // The two steps in halves, so that the sender holds the codec records
    // only while they are read: EncodeFrame and PrepareAudioPacket read the
    // send codec and settings; RecordSentFrame hands the encoded frame to
    // the application's recording hook and DeliverAudioPacket protects and
    // sends the packet prepared, neither reading them.
    int EncodeFrame();
    void RecordSentFrame();
    int PrepareAudioPacket();
    void DeliverAudioPacket(int channel);
    int SendRTCPBye(int channel);
    // One sender report for the RTCP send thread, at its protected length.
    int SendRTCPReport(int channel);
    // An APP packet (subtype, four-octet name, len octets of data) asked for
    // by the caller: 0 once it went out, kRtcpNotMade when it could not be
    // made or protected, kRtcpNotSent when sending it failed.
    int SendRTCPApp(int channel, uint8_t subtype, const uint8_t* name, const uint8_t* data, int len);
    static constexpr int kRtcpNotMade = 45;
    static constexpr int kRtcpNotSent = -1;
    // Receive threads (or the external receive entries).
    int ProcessRTPPacket(uint8_t* packet, int len);
    int ProcessRTCPPacket(uint8_t* packet, int len, unsigned* lost);
    // The pass-through relay: received packets of one bound channel are sent
    // unchanged (re-protected) by the other.
    int InitPassThrough();
    int TermPassThrough();
    int SendAudioPassThrough(int channel);
    // The caller's receive callbacks; the engine hands them to channel 0's
    // session only, and a session made again starts without them. Nothing
    // calls the RTP one; the APP one gets every APP packet this session reads.
    using RTPRecvHandler = int (*)(int channel, unsigned char* packet, unsigned int length);
    using RTCPAPPRecvHandler = int (*)(int channel, unsigned char subtype, unsigned char* name, unsigned char* data,
                                       unsigned int length);
    int SetRTPRecvHandler(RTPRecvHandler fn);
    int SetRTCPAPPRecvHandler(RTCPAPPRecvHandler fn);

    CTxStream* m_pTxStream[kMaxStreams] = {};
    CRxStream* m_pRxStream[kMaxStreams] = {};
    CTxStream m_txStream;
    CRxStream m_rxStream;
    int32_t m_nStreams = 0;
    StreamInforTable m_streams;
    int32_t m_engineFrameSize = 0;
    _stNAE_CodecInfo* m_sendCodec = nullptr;
    uint8_t m_receivedCmr = 15;
    uint8_t m_requestedAmrMode = 15;
    uint8_t m_packetizationMode = 0; // 0 bandwidth-efficient, 1 octet-aligned, 2 neither
    int32_t m_cmrApplied = 0;
    uint8_t m_txCmr = 15;
    // Set through the engine's interface while the media threads send and receive.
    std::atomic<uint8_t> m_dtmfMode{1}; // 1 in-band tones, 0 telephone events
    std::atomic<uint8_t> m_dtmfPayloadType{255};
    CircularBuffer m_dtmfToneRing;   // 6400 bytes of tone frames
    CircularBuffer m_dtmfEventRing;  // 80 bytes of 4-byte event payloads
    CircularBuffer m_passThroughRing; // 20 records of 976 bytes
    RTP_Session m_RtpSession;
    uint8_t m_sendPayloadType = 0;
    uint32_t m_sessionTimeStamp = 0;
    int32_t m_timestampStep = 882;
    uint8_t m_rtcpEnabled = 0;
    SrtpSettings m_srtp;
    NAE_SRTP_Session* m_srtpSend = nullptr;
    NAE_SRTP_Session* m_srtpRecv = nullptr;
    LossHistory m_loss;
    char m_remoteAddress[128] = {};
    char m_localAddress[128] = {};
    uint16_t m_iSendPort = 0, m_iRecvPort = 0, m_remoteRtcpPort = 0, m_localRtcpPort = 0;
    uint32_t m_sendSsrc = 0;
    // Written by the engine's control calls, read by its worker threads.
    std::atomic<int32_t> m_directionStatus{0};
    int32_t m_eventPackets = 0;
    int32_t m_channel = 0;
    SenderResampler m_senderSrc;

private:
    int encodeAmr(bool wide);
    int encodeSilk();
    bool isAmr() const;
    int deliverRtp(int channel, uint8_t* packet, int length, int room);
    enum class RtcpDelivery { Sent, NotProtected, NotSent };
    RtcpDelivery deliverRtcp(int channel, const uint8_t* made, int length);
    int addStream(int record, uint32_t ssrc, int channel);
    void keepForPassThrough(const uint8_t* packet, int len);
    // Loop-back: a received packet kept in the engine's ring, and the next
    // kept one taken in place of what we send (false when none is there),
    // as records of kLoopbackRecordBytes.
    static constexpr int kLoopbackRecordBytes = 976;
    void keepForLoopback(const RTP_PacketDesc& received);
    bool takeLoopbackPacket(uint8_t* record, RTP_PacketDesc& desc, uint8_t& payloadType);
    void recordSentFrame(const uint8_t* frame, int length);
    // The last encoded frame, kept for the recording hook.
    struct SentFrameRecord {
        SessionEngine::RecordingHook hook = nullptr;
        uint8_t bytes[AmrTxPacket::kBufferBytes] = {};
        int length = 0;
        uint32_t timestamp = 0;
    } m_sentFrame;
    // The packet PrepareAudioPacket made, with room for the SRTP tag.
    struct OutgoingRtp {
        static constexpr int kRoom = 12 + kSilkMaxPayload + 64;
        uint8_t bytes[kRoom] = {};
        int length = 0;
    } m_outgoing;

    SessionEngine& engine_;
    // Set from the caller's thread, read by the RTCP receive thread.
    std::atomic<RTPRecvHandler> m_rtpRecvHandler{nullptr};
    std::atomic<RTCPAPPRecvHandler> m_rtcpAppRecvHandler{nullptr};
    // Held while a packet is made in the sending RTP or RTCP instance (each
    // has one buffer; a sender report reads the RTP instance's counts),
    // protected with the one send SRTP stream and sent: the sender's audio,
    // the RTCP send thread's reports, a stopping channel's BYE and the
    // caller's APP packets take turns. Recursive, so that an external send
    // hook may ask for an APP packet of the channel from inside.
    std::recursive_mutex m_sendMutex;
    // Bytes of the last payload the encode step made.
    int32_t m_lastPayloadLength = 0;
};
