// The send side of RFC 4867 single-channel AMR payloads: storage frames are
// added one per 20 ms into the transmit packet until the packet time is
// filled, in the octet-aligned or the bandwidth-efficient form.
#pragma once

#include <cstdint>

// The transmit stream's packet in the making; it lasts over several sender
// ticks when the packet time is above 20 ms.
struct AmrTxPacket {
    static constexpr int kBufferBytes = 1500;
    uint8_t buffer[kBufferBytes] = {};
    int length = 0;      // octet-aligned: bytes so far (0: packet empty)
    int sampleCount = 0; // samples of the frames added (the sender clears it when it sends)
    int frameIndex = 0;  // the next frame's table-of-contents entry
    // Bandwidth-efficient positions, in bits from the payload's start.
    bool open = false;
    int tocBit = 0;
    int speechBit = 0;
    int bitCount = 0;
};

struct AmrPayloadFormat {
    bool wide = false;   // AMR-WB: 320 samples per frame and its bit table
    int packetTimeMs = 20;
    uint8_t txCmr = 15;
};

// Each adds one storage frame (header byte and speech octets) of len bytes
// and returns the payload length once the packet is complete, 0 while it is
// not, and 0 for a complete packet whose frames are all empty (which also
// clears the sample count: nothing is sent, the timestamp still advances).
int AMR_OtectAlignedPayloader(AmrTxPacket& packet, const AmrPayloadFormat& format, const uint8_t* frame, int len);
int AMR_BandwidthEffienctPayloader(AmrTxPacket& packet, const AmrPayloadFormat& format, const uint8_t* frame,
                                   int len);
