// The call recorder's encoder stage: one 20 ms frame of either direction, or
// the two mixed, converted to 8 kHz and encoded as AMR-NB 12.2 kbit/s into
// the record file, which begins with "#!AMR\n".
#pragma once

#include "voice_engine/framework/CircularBuffer.h"
#include "voice_engine/nar/SamplingRateConverter.h"

#include <cstdint>
#include <cstdio>

inline constexpr char kAmrMagic[] = "#!AMR\n";
inline constexpr int kAmrMagicBytes = 6;

// Record modes.
enum NARRecordMode : int32_t { kRecordReceived = 0, kRecordSent = 1, kRecordBoth = 2 };

class NAR_AudioRecord {
public:
    NAR_AudioRecord() = default;
    ~NAR_AudioRecord();
    NAR_AudioRecord(const NAR_AudioRecord&) = delete;
    NAR_AudioRecord& operator=(const NAR_AudioRecord&) = delete;

    // 8000 or 16000; any other rate leaves the stage unset and nothing is
    // ever encoded. 0, or -1 when unset.
    int Init(int32_t rate);
    // Encodes at most one frame from the rings into file. The encoded
    // frame's size in octets, 0 when nothing was encoded, -1 when the file
    // could not be written.
    int Process(int32_t mode, CircularBuffer& sent, CircularBuffer& received, std::FILE* file);
    void Stop();

    bool initialised() const { return encoder_ != nullptr; }
    // Bytes of one frame at the recorder's rate (320 or 640).
    int32_t frameBytes() const { return 2 * m_samplesPerFrame; }

    int32_t m_recorderRate = 0;
    int32_t m_inputRate = 0;
    int32_t m_outputRate = 0;
    int32_t m_samplesPerFrame = 0;
    // Set by Init, cleared once the magic is in the file.
    bool MagicNumEnb = false;

private:
    int encode(const int16_t* frame, std::FILE* file);

    int16_t sentFrame_[320] = {};
    int16_t receivedFrame_[320] = {};
    int16_t mixedFrame_[320] = {};
    int16_t encoderInput_[160] = {};
    uint8_t output_[kAmrMagicBytes + 32] = {};
    NAR_ConvertBlock convertBlock_{};
    NAR_ConvertState* converter_ = nullptr;
    void* encoder_ = nullptr;
};
