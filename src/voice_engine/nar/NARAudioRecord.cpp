// Encoding follows the recorder's mode: both directions mixed when both
// rings hold a frame, or one direction alone in its own mode.
#include "voice_engine/nar/NARAudioRecord.h"

#include "voice_engine/codec/AmrCodecs.h"
#include "voice_engine/nar/AudioMixer.h"

#include <cstring>

namespace {

constexpr int16_t kAmrMode122 = 7;

int64_t filled(CircularBuffer& ring)
{
    int64_t n = 0;
    ring.readCount(n);
    return n;
}

} // namespace

NAR_AudioRecord::~NAR_AudioRecord()
{
    Stop();
}

int NAR_AudioRecord::Init(int32_t rate)
{
    Stop();
    if (rate == 8000) {
        m_samplesPerFrame = 160;
    } else if (rate == 16000) {
        m_samplesPerFrame = 320;
        convertBlock_.mode = 1;
        convertBlock_.inputRate = 16000;
        convertBlock_.outputRate = 8000;
        convertBlock_.frameLength = 320;
        converter_ = NAR_ConvertSamplingRateInit(&convertBlock_);
        if (!converter_)
            return -1;
    } else {
        return -1;
    }
    m_recorderRate = m_inputRate = m_outputRate = rate;
    AmrEncParam param;
    param.mode = kAmrMode122;
    param.dtx = 0;
    encoder_ = sAMR_NBCreateEnc(param);
    if (!encoder_) {
        Stop();
        return -1;
    }
    MagicNumEnb = true;
    return 0;
}

void NAR_AudioRecord::Stop()
{
    if (encoder_)
        sAMR_NBDeleteEnc(encoder_);
    encoder_ = nullptr;
    if (converter_)
        NAR_ConvertSamplingRateExit(converter_);
    converter_ = nullptr;
}

int NAR_AudioRecord::encode(const int16_t* frame, std::FILE* file)
{
    const int16_t* narrow = frame;
    if (m_samplesPerFrame == 320) {
        std::memcpy(convertBlock_.input, frame, 320 * sizeof(int16_t));
        NAR_ConvertSamplingRate(converter_, &convertBlock_);
        std::memcpy(encoderInput_, convertBlock_.output, sizeof encoderInput_);
        narrow = encoderInput_;
    }
    AmrEncParam param;
    param.speech = narrow;
    param.mode = kAmrMode122;
    param.dtx = 0;
    size_t offset = 0;
    if (MagicNumEnb) {
        std::memcpy(output_, kAmrMagic, kAmrMagicBytes);
        offset = kAmrMagicBytes;
    }
    param.out = output_ + offset;
    const int size = sAMR_NBEncFrame(encoder_, param);
    if (size <= 0)
        return 0;
    if (!file)
        return size; // recording stopped between buffering and encoding
    const size_t total = offset + size_t(size);
    if (std::fwrite(output_, 1, total, file) != total)
        return -1;
    MagicNumEnb = false;
    return size;
}

int NAR_AudioRecord::Process(int32_t mode, CircularBuffer& sent, CircularBuffer& received, std::FILE* file)
{
    if (!initialised())
        return 0;
    const int64_t length = frameBytes();
    const int64_t sentBytes = filled(sent);
    const int64_t receivedBytes = filled(received);
    if (sentBytes >= length && receivedBytes >= length) {
        sent.read(sentFrame_, length);
        received.read(receivedFrame_, length);
        NAR_AudioMixer(sentFrame_, receivedFrame_, mixedFrame_, m_samplesPerFrame == 160 ? 0 : 1);
        return encode(mixedFrame_, file);
    }
    if (sentBytes >= length && receivedBytes == 0 && mode == kRecordSent) {
        sent.read(sentFrame_, length);
        return encode(sentFrame_, file);
    }
    if (receivedBytes >= length && sentBytes == 0 && mode == kRecordReceived) {
        received.read(receivedFrame_, length);
        return encode(receivedFrame_, file);
    }
    return 0;
}
