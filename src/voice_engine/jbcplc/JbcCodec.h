// What the jitter buffer needs of the engine's codecs: the codec record and
// the decoder adapters, installed once by the engine (or a test's doubles).
#pragma once

#include <cstdint>

// Packed: the record crosses the engine's C interface as 47 bytes.
struct __attribute__((packed)) _stNAE_CodecInfo {
    char name[16];          // selects the AMR tables and the frame duration
    int32_t payloadType;
    int32_t samplingRate;   // Hz
    int32_t bitRate;        // bit/s
    // The rest of the record the application fills to choose a send codec
    // (the engine's codec table holds the same records).
    int32_t maxAverageBitRate; // SILK's target
    int32_t packetTime;        // ms per RTP packet
    int32_t fec;               // SILK in-band FEC
    int32_t dtx;
    uint8_t maxPacketTime;     // ms
    uint8_t flag;
    uint8_t recvParam;         // handed to receive streams that take the send codec
};

struct JbcCodecAdapters {
    // Expand count G.711 octets into 16-bit samples.
    void (*alaw_expand)(int count, const uint8_t* in, int16_t* out) = nullptr;
    void (*ulaw_expand)(int count, const uint8_t* in, int16_t* out) = nullptr;
    // One AMR frame given from its ToC octet; bfi 0 good, 3 lost before. A
    // frame the adapter rejects leaves out untouched.
    void (*sAMR_NBDecFrame)(void* decoder, const uint8_t* fromToc, int length, int16_t* out, int bfi) = nullptr;
    void (*sAMRWBDecFrame)(void* decoder, const uint8_t* fromToc, int length, int16_t* out, int bfi) = nullptr;
    // One SILK frame (lost: conceal one frame); returns the samples written.
    int (*silkDecode)(void* decoder, const uint8_t* payload, int length, int16_t* out, int lost) = nullptr;
    // The in-band redundancy of the frame `offset` frames before this
    // payload's; returns its length into lbrr (0 when there is none).
    int (*silkFindRedundancy)(void* decoder, const uint8_t* payload, int length, int offset, uint8_t* lbrr,
                              int room) = nullptr;
};

void JBC_SetCodecAdapters(const JbcCodecAdapters& adapters);
const JbcCodecAdapters& JBC_CodecAdapters();

// What Get_MultFrame reads and writes of the receiving channel.
struct JbcChannel {
    int32_t packetizationMode = 0; // AMR: 0 bandwidth-efficient, 1 octet-aligned, 2 neither
    uint8_t receivedCmr = 15;      // written by the AMR de-payloaders
};
