// Playout: the render thread mixes one 20 ms frame from every receive
// stream's render ring and hands it on as two half-frames into the OpenAL
// ring; the OpenAL thread keeps four buffers queued on one source from it.
#pragma once

#include "voice_engine/framework/MediaState.h"

#include <cstdint>

inline constexpr int kRenderHeaders = 20;
inline constexpr int kRenderStreams = 20; // one RxSessionData slot per aActiveStream entry

// The render thread's frame buffers, made once per thread: a pass
// allocates nothing.
struct NAERenderWork {
    struct Header {
        uint8_t* data = nullptr;
        uint32_t length = 0;
        uint32_t flags = 1; // bit 0: free
    };
    struct ActiveStream {
        int channel = 0;
        int stream = 0;
        int bytes = 0;
    };
    int16_t RxSessionData[kRenderStreams][kMixerFrameMax] = {};
    ActiveStream aActiveStream[kRenderStreams] = {};
    int16_t VoIP_WaveOutBuff[kMixerFrameMax] = {};
    int16_t VoIP_WaveOutDeviceBuff[kMixerFrameMax] = {};
    uint8_t dataoutBuffer[kRenderHeaders][640] = {};
    Header WaveOutHeader[kRenderHeaders];
    int idx = 0;
};

// Opens playback at the channels' codec rate (8 or 16 kHz) and fixes the
// engine frame size. 0, or -16 (no device, or a rate not offered).
int StartWaveOutProc(NAEMediaState& state, NAERenderWork& work);
void StopWaveOutProc(NAEMediaState& state);

// One render pass (the running state's work).
void NAE_RenderPass(NAEMediaState& state, NAERenderWork& work);
// One step of the render thread's state machine; false once it exits. The
// idle state blocks until the start signal or a new state.
bool NAE_RenderTaskStep(NAEMediaState& state, NAERenderWork& work);
// Thread body; the starter sets the state to 0 before creating it.
void NAE_RenderTask(NAEMediaState& state);

// The OpenAL thread's step and body, likewise.
bool NAE_RenderALTaskStep(NAEMediaState& state);
void NAE_RenderALTask(NAEMediaState& state);
