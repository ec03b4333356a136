// The RTP and RTCP instance records and their process-wide tables; internal
// to the RTP layer (tests read the records to check its statistics).
#pragma once

#include "voice_engine/proto/RTPTypes.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

inline constexpr int RTP_ERROR_TEXT_MAX = 259;
inline constexpr int RTCP_MAX_BLOCKS = 32;
inline constexpr int RTCP_APP_DATA_MAX = 512;

struct RTP_LastError {
    int32_t code = 0;
    char text[RTP_ERROR_TEXT_MAX + 1] = {};
    void set(int32_t c, const char* t);
};

struct RTP_Instance {
    uint8_t version = 2;
    int32_t padding = 0;
    int32_t extension = 0;
    uint8_t csrcCount = 0;
    int32_t marker = 0;
    uint8_t payloadType = 0;
    uint16_t sequenceNumber = 1; // sending: the next packet's
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    uint32_t csrc[15] = {};
    uint8_t extensionProfile[2] = {};
    uint16_t extensionLength = 0; // octets
    uint8_t* extensionData = nullptr;
    uint8_t* payload = nullptr;
    int32_t payloadLength = 0;
    alignas(8) uint8_t buffer[RTP_PACKET_BUFFER] = {}; // protected in place, word-aligned
    int32_t packetLength = 0;
    uint32_t packetCount = 0;
    int32_t octetCount = 0;
    uint16_t baseSequence = 0;
    uint16_t highestSequence = 0; // the last parsed, not the largest
    uint16_t cycles = 0;
    int32_t firstPacket = 1;
    int32_t previousTransit = 0;
    int32_t clockKHz = 0;
    uint32_t jitter = 0; // scaled by 16
    int32_t receivedSinceReport = 0;
    RTP_LastError lastError;
};

struct RTCP_ReportBlock {
    uint32_t ssrc = 0;
    uint8_t fractionLost = 0;
    int32_t cumulativeLost = 0;
    uint32_t extendedHighest = 0;
    uint32_t jitter = 0;
    uint32_t lastSR = 0;
    uint32_t delaySinceLastSR = 0;
};

struct RTCP_Instance {
    uint8_t version = 2;
    int32_t padding = 0;
    uint8_t count = 0;
    uint8_t packetType = 0;
    uint16_t length = 0;
    uint32_t ssrc = 0;
    alignas(8) uint8_t buffer[RTP_PACKET_BUFFER] = {}; // protected in place, word-aligned
    uint32_t ntpMsw = 0;
    uint32_t ntpLsw = 0;
    uint32_t rtpTimestamp = 0;
    uint32_t senderPackets = 0;
    uint32_t senderOctets = 0;
    RTCP_ReportBlock blocks[RTCP_MAX_BLOCKS];
    uint8_t blocksHeld = 0; // from the last SR or RR that carried any
    char byeReason[256] = {};
    uint8_t byeReasonLength = 0;
    uint8_t sdesChunkCount = 0;
    uint8_t appName[4] = {};
    uint16_t appDataLength = 0;
    uint8_t appData[RTCP_APP_DATA_MAX] = {};
    uint32_t lastSRReceivedAt = 0; // 16.16; 0 until an SR arrives
    uint32_t expectedPrior = 0;
    uint32_t receivedPrior = 0;
    RTP_LastError lastError;
};

struct RTCP_IntervalState {
    uint32_t interval = 0;
    uint32_t rtcpBandwidth = 0; // kbit/s
    // Updated by the RTCP receive thread, read by the RTCP send thread.
    std::atomic<uint32_t> averagePacketSize{128};
    int32_t members = 1;
    uint32_t senders = 1;
    uint32_t weSent = 0;
};

extern std::array<std::unique_ptr<RTP_Instance>, RTP_MAX_INSTANCES> rtp_global;
extern std::array<std::unique_ptr<RTCP_Instance>, RTP_MAX_INSTANCES> rtcp_global;
extern std::array<std::unique_ptr<RTCP_IntervalState>, RTP_MAX_INSTANCES> ptrst_interval;

// The instance in a slot, or null for a bad index or an empty slot.
RTP_Instance* RTP_InstanceAt(int index);
RTCP_Instance* RTCP_InstanceAt(int index);

// The packet routines behind the interface.
int __RTP_Sys_Make_Rtp_Packet(RTP_Instance& rtp, const RTP_PacketDesc& desc);
int __RTP_Sys_Recv_Rtp_Packet(RTP_Instance& rtp, const uint8_t* datagram, int32_t length, RTP_PacketDesc& desc);
int __RTP_Sys_Recv_Rtcp_Packet(RTCP_Instance& in, const RTCP_Instance* own, const uint8_t* datagram,
                               int32_t length, RTCP_ReportInfo& info);
