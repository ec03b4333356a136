// The receive side's 10 ms clock and the jitter-buffer worker it drives:
// the tick posts at most one event per call into the tick ring, the worker
// takes one event a pass and steps every receiving channel's first stream.
#pragma once

#include "voice_engine/framework/MediaState.h"

#include <cstdint>

// One tick at nowUs (wall-clock microseconds). True when an event was due.
bool JBTimeTick(NAEMediaState& state, uint64_t nowUs);
// The timer's handler: a tick of the installed state at the wall clock.
void JBTimeProc();
void JBTimeSetState(NAEMediaState* state);

// One worker pass; false when the thread is to end.
bool JbcTimerTaskPass(NAEMediaState& state);
// Worker thread body: passes 5 ms apart until one says to end. The starter
// sets the state to 0 before it creates the thread.
void DAL_JbcTimerTask(NAEMediaState& state);
