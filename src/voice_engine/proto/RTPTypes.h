// The records that cross the RTP layer's interface, and its error codes.
#pragma once

#include <cstdint>

// Index range of the RTP and RTCP instance tables.
inline constexpr int RTP_MAX_INSTANCES = 40;
// Each instance's packet buffer.
inline constexpr int RTP_PACKET_BUFFER = 5000;
inline constexpr int RTP_FIXED_HEADER = 12;

enum RTP_Error : int {
    RTP_ERR_BUFFER = -101,     // datagram (or payload) larger than the buffer
    RTP_ERR_BUILD = -102,      // a packet cannot be built from the fields
    RTP_ERR_MALFORMED = -103,  // a received packet is malformed
    RTP_ERR_COLLISION = -104,  // a received RTCP packet carries the own SSRC
    RTP_ERR_SHORT = -105,      // a received packet is too short
    RTP_ERR_NO_MEMORY = -109,  // memory or buffer exhausted while parsing
};

// One packet crossing the interface. On build: payload, length, timestamp and
// marker in, SSRC out. On parse: payload points at the caller's buffer and
// payloadLength gives its size; every field comes back filled.
struct RTP_PacketDesc {
    uint8_t* payload = nullptr;
    int32_t payloadLength = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    uint16_t sequenceNumber = 0;
    uint8_t marker = 0;
    uint8_t payloadType = 0;
};

// The engine's copy of a parsed packet, read by the jitter buffer and the
// AMR de-payloaders.
struct RTP_Packet {
    const uint8_t* payload = nullptr;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    uint32_t payloadLength = 0;
    uint16_t sequenceNumber = 0;
    uint8_t payloadType = 0;
    uint8_t marker = 0;
};

// Filled by __XAN_RTPInterface_stripRTCP.
struct RTCP_ReportInfo {
    int32_t fractionLost = 0;  // of the first report block held
    int32_t jitter = 0;
    int32_t packetsSent = 0;   // ours, as written into our last SR
    int32_t octetsSent = 0;
    int32_t peerPackets = 0;   // from the peer's last SR
    int32_t peerOctets = 0;
    int32_t roundTripMs = 0;   // from this packet, 0 when it carried none
    uint8_t appName[4] = {};
    const uint8_t* appData = nullptr; // valid until the next parse
    uint16_t appDataLength = 0;
    uint8_t packetType = 0;
    uint8_t count = 0;         // report or source count, or APP subtype
};

struct RTCP_ByeRequest {
    uint8_t sourceCount = 0;
    uint8_t reasonLength = 0;
    const char* reason = nullptr;
};

struct RTCP_AppRequest {
    uint16_t dataLength = 0;
    const uint8_t* data = nullptr;
};

// __XAN_RTPInterface_GetRTCPStatistics' seven values.
struct RTCP_Statistics {
    int32_t fractionLost = 0;
    int32_t jitter = 0;
    int32_t packetsSent = 0;
    int32_t octetsSent = 0;
    int32_t peerPackets = 0;
    int32_t peerOctets = 0;
    int32_t avgRTT = 0;
};
