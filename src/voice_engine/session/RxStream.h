// A receive stream: its decoder (handed to its jitter-buffer instance), the
// rings of its telephone events and decoded play-out audio, and the tone
// that a received telephone event sounds as.
#pragma once

#include "voice_engine/codec/AmrCodecs.h"
#include "voice_engine/framework/CircularBuffer.h"
#include "voice_engine/jbcplc/JbcCodec.h"
#include "voice_engine/jbcplc/JitterBufferTypes.h"

#include <cstdint>

// What a receive stream reads of its session.
struct RxSessionView {
    const _stNAE_CodecInfo* sendCodec = nullptr;
    uint8_t dtmfMode = 1; // 0: telephone events are played as tones here
};

class CRxStream {
public:
    CRxStream() = default;
    virtual ~CRxStream();
    CRxStream(const CRxStream&) = delete;
    CRxStream& operator=(const CRxStream&) = delete;

    int Initialize();
    int InitCodec();
    int DeInitCodec();
    // One frame of play-out audio from the instance; its sample count.
    int ProcessPacket(const RxSessionView& session, JBC_GlobVars_t& instance);
    int ProcessSpeech(JBC_GlobVars_t& instance);
    // Puts a received telephone event's tone over the start of out.
    void ProcessDTMF(int count, int16_t* out, const RxSessionView& session);
    // Fills count samples with comfort noise at level -dBov (0 to 127), for
    // the frames of comfort-noise payloads.
    void ProcessCNG(uint8_t level, int16_t* out, int count);
    // Gives the stream's jitter-buffer instance its decoder and its comfort noise.
    void HandToInstance(JBC_GlobVars_t& instance);
    int StartRecording(const char*, int) { m_recordingMark = 1; return 0; }
    int StopRecording();
    void SetMutePlayOut(int mute) { m_playOutMute = uint8_t(mute != 0); }
    int Deinitialize() { return 0; }

    char m_codecName[16] = {};
    uint8_t m_recvParam = 0;
    struct {
        void* handle = nullptr;
    } m_codecparam;
    uint8_t m_state = 0;
    uint8_t m_playOutMute = 0;
    int32_t m_sampleRate = 8000;
    int32_t m_channel = 0;
    AmrDecParam m_amrNb;
    AmrDecParam m_amrWb;
    int32_t m_silkOutputRate = 0;
    float m_rxGain = 1.0f;
    CircularBuffer m_eventRing;  // 4-byte telephone-event payloads, 80 bytes
    CircularBuffer m_renderRing; // 30 frames of 20 ms
    uint8_t m_recordingMark = 0;
    uint8_t m_recordingState[2] = {255, 0};
    int16_t m_cngSeed = 0; // the comfort-noise generator's

private:
    enum class Decoder { None, AmrNb, AmrWb, Silk };
    void releaseDecoder();
    Decoder decoder_ = Decoder::None;
};

// The received-event play-out is shared by all receive streams (the
// jitter-buffer task's); tests start from a clean state.
void ResetReceivedEventPlayout();
