// The SILK encoder and decoder behind opaque handles. Without the SDK in the
// build every call fails (null handle, negative result), so callers need no
// build switch of their own.
#pragma once

#include <cstdint>

struct SilkEncoderConfig {
    int32_t apiSampleRate = 16000;         // 8000, 12000, 16000 or 24000
    int32_t maxInternalSampleRate = 16000; // the same set
    int packetSize = 320;                  // samples per packet: 20 to 100 ms
    int32_t bitRate = 30000;
    int packetLossPercentage = 0;
    int complexity = 2;
    int useInBandFEC = 1;
    int useDTX = 0;
};

inline constexpr int kSilkMaxPayload = 1250;

bool silkAvailable();

// The SDK's results of sizing and of initialising a coder's state; either
// not 0 leaves the handle null.
struct SilkSetUpResult {
    int size = 0;
    int init = 0;
};

void* silkCreateEncoder(SilkSetUpResult* result = nullptr);
void silkDeleteEncoder(void* encoder);
// Feeds count samples; writes a packet into out (room bytes) once the
// encoder has gathered packetSize samples. Returns the SDK's code (0 on
// success) and the packet's length in *outBytes (0 while gathering).
int silkEncode(void* encoder, const SilkEncoderConfig& config, const int16_t* samples, int count, uint8_t* out,
               int room, int* outBytes);

void* silkCreateDecoder(int32_t sampleRate, SilkSetUpResult* result = nullptr);
void silkDeleteDecoder(void* decoder);
// Decodes every frame of one packet (or conceals one frame when lost) into
// out; returns the samples written, never more than room, or -1.
int silkDecodePacket(void* decoder, const uint8_t* payload, int length, int16_t* out, int room, int lost);
// The in-band redundancy a packet carries for the frame offset packets
// before it: its length in lbrr, 0 when there is none or it does not fit.
int silkFindRedundancy(const uint8_t* payload, int length, int offset, uint8_t* lbrr, int room);
