// Opening the default capture and playback devices for a call, and the
// OpenAL objects playout uses.
#pragma once

#include "voice_engine/dal/SoundBackend.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// Wave-format layout of the capture and playback format (mono 16-bit PCM).
struct snd_user_waveformat_t {
    uint16_t wFormatTag = 1; // PCM
    uint16_t nChannels = 1;
    uint64_t nSamplesPerSec = 0;
    uint64_t nAvgBytesPerSec = 0; // nSamplesPerSec x nBlockAlign
    uint16_t nBlockAlign = 2;     // nChannels x wBitsPerSample / 8
    uint16_t wBitsPerSample = 16;
    uint16_t cbSize = 0;
};

// Playback objects made by NAE_WaveOutOpen.
extern SoundContext* al_context;
extern uint32_t al_buffer[4];
extern uint32_t al_source;

// The capture thread NAE_WaveInOpen starts: entry(arg), with its state byte
// set to 7 (not yet started) before the thread is created. Without an entry
// the device opens and no thread starts.
void DAL_SetWaveInTask(void* (*entry)(void*), void* arg, std::atomic<int8_t>* state);

// Opens the default capture device at the format's rate, in stereo when the
// format has two channels; the name is not used. 0, or -1 without a device.
int NAE_WaveInOpen(SoundDevice** device, const char* name, const snd_user_waveformat_t* format);
// Opens the default playback device, a context, four buffers and a source;
// the name is not used. 0, or -1 without a device or context.
int NAE_WaveOutOpen(SoundDevice** device, const char* name, const snd_user_waveformat_t* format);

// Why openings failed since the last clear, one clause per device, such as
// "the default capture device did not open (OpenAL context error: invalid
// value)": the engine's caller reads it after a start that found no
// microphone or no speaker. The text is cut to fit size (which holds its
// terminator); the result is its length.
void DAL_ClearDeviceFailures();
size_t DAL_DeviceFailures(char* text, size_t size);

// Hooks with no effect, kept where the engine calls them.
long ExceptionFilter(long code);
struct stPlaySound;
int SndStartPlaying(stPlaySound* sound);
int SndStopPlaying(stPlaySound* sound);
