// The telephone-event records a DTMF digit is sent as (RFC 4733 payloads):
// nine with growing durations and the end record.
#pragma once

#include <cstdint>

inline constexpr int kDtmfEventRecords = 10;
inline constexpr int kDtmfEventBytes = kDtmfEventRecords * 4;

// Event, E bit with volume 10, duration (big-endian): 160 ... 1440 without
// the E bit, then 1600 with it.
void BuildDtmfEventRecords(int digit, uint8_t (&out)[kDtmfEventBytes]);

// Samples of one in-band tone frame for a codec, 0 when the rate has none.
int DtmfToneFrameSamples(int32_t rate, int32_t packetTime);
