// Microphone capture: the capture thread reads one 20 ms engine frame at a
// time from the default capture device and hands it to the send side (the
// capture ring, or the mixer in super-client mode), with a copy in the
// transmit tap ring.
#pragma once

#include "voice_engine/framework/MediaState.h"

#include <cstdint>

// The frame just read, as the capture callback gets it.
struct NAEWaveInHeader {
    int16_t* data = nullptr;
    uint32_t bytesRecorded = 0;
    int32_t channels = 1; // 2: interleaved stereo, left first
};

inline constexpr int64_t kCaptureBufferBytes = 7680;
// Capture callback messages.
inline constexpr uint32_t kWimOpen = 3;
inline constexpr uint32_t kWimClose = 4;
inline constexpr uint32_t kWimData = 5;

void DAL_WaveInCallBack(NAEMediaState& state, uint32_t message, NAEWaveInHeader* header);
// The data handler (message 5): one frame to the send side.
void NAE_WaveInData(NAEMediaState& state, const NAEWaveInHeader& header);
// One pass of the capture thread into frame (room for two channels of an
// engine frame); false once it is to end.
bool DAL_WaveInPass(NAEMediaState& state, int16_t* frame);
// Capture thread body; it ends in state 6.
void DAL_WaveInProc(NAEMediaState& state);
