// The entries through which the engine starts, signals and stops its media
// threads. Every thread started here is joined by the matching stop; none
// is detached, so none outlives the state it reads.
#pragma once

#include "voice_engine/framework/MediaState.h"

// Engine start-up: render and OpenAL threads, parked idle. 0, or -1 when a
// thread could not be created.
int NAE_CreateRenderThreads(NAEMediaState& state);
// Engine shutdown: state 6 to both, wake them, join them.
void NAE_TerminateRenderThreads(NAEMediaState& state);

// First receiving channel: wake render and OpenAL threads, wait (bounded)
// until the render thread runs, arm the 10 ms tick and start the worker.
// 0, or -16 when the render thread did not come up.
int NAE_StartReceivePath(NAEMediaState& state);
// Last receiving channel gone: stop and join the worker, disarm the tick,
// bring render and OpenAL threads back to idle (closing playback).
void NAE_StopReceivePath(NAEMediaState& state);

// First started channel: open capture, start its thread, wait until five
// frames are buffered and the thread is ready. 0, or -16 (capture closed).
int StartWaveInProc(NAEMediaState& state);
// Last channel stopped: state 5, join the capture thread, close the device.
void NAE_StopCapture(NAEMediaState& state);
void StopWaveInProc(NAEMediaState& state);

// The state the tick handler serves (it takes no user pointer).
void NAE_SetTickState(NAEMediaState* state);

// The engine's rings, made at the first started channel (capture 7680
// bytes, tick 40, both taps 96000) and released after the last stops.
// False when the capture ring could not be made (storage left from before).
bool NAE_CreateMediaRings(NAEMediaState& state);
void NAE_ReleaseMediaRings(NAEMediaState& state);
