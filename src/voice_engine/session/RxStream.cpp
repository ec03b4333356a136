// Receive stream set-up, the play-out step and received telephone events.
#include "voice_engine/session/RxStream.h"

#include "voice_engine/codec/DtmfToneGenerator.h"
#include "voice_engine/codec/SilkCodec.h"
#include "voice_engine/dal/ZTrace.h"
#include "voice_engine/jbcplc/PlayoutStep.h"
#include "voice_engine/nar/AudioMixer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kEventSteps = 10;          // an event sounds for at most ten 10 ms steps
constexpr unsigned kLateJoinDuration = 640; // a first packet this far in: the event is left out

struct EventPlayout {
    uint8_t ended = 0; // steps left for the current event
    int digit = 0;
    int previousDigit = 100;
    int16_t tone[160] = {};
};
EventPlayout g_events;

bool is(const char* name, const char* wanted) { return std::strncmp(name, wanted, 16) == 0; }

bool supportedReceivePacketTime(int ms) { return (ms % 20 == 0 && ms >= 20 && ms <= 60) || ms == 30 || ms == 10; }

void comfortNoiseOf(void* stream, uint8_t level, int16_t* out, int count)
{
    static_cast<CRxStream*>(stream)->ProcessCNG(level, out, count);
}

} // namespace

void ResetReceivedEventPlayout() { g_events = EventPlayout{}; }

CRxStream::~CRxStream() { releaseDecoder(); }

int CRxStream::Initialize()
{
    releaseDecoder();
    m_state = 1;
    std::memset(m_codecName, 0, sizeof m_codecName);
    m_amrNb = AmrDecParam{};
    m_amrWb = AmrDecParam{};
    m_rxGain = 1.0f;
    m_playOutMute = 0;
    m_recordingMark = 0;
    m_recordingState[0] = 255;
    m_recordingState[1] = 0;
    return 0;
}

int CRxStream::InitCodec()
{
    if (m_codecName[0] == 0) {
        _ZTrace("[ERR] Rx initCodec name is *NOT* set\n");
        return -1;
    }
    releaseDecoder();
    if (is(m_codecName, "AMR-NB")) {
        m_codecparam.handle = sAMR_NBCreateDec(m_amrNb);
        decoder_ = Decoder::AmrNb;
    } else if (is(m_codecName, "AMR-WB")) {
        m_codecparam.handle = sAMRWBCreateDec(m_amrWb);
        decoder_ = Decoder::AmrWb;
    } else if (is(m_codecName, "SILK")) {
        m_silkOutputRate = m_sampleRate;
        SilkSetUpResult result;
        m_codecparam.handle = silkCreateDecoder(m_sampleRate, &result);
        decoder_ = Decoder::Silk;
        if (result.size != 0)
            std::printf("\nSKP_Silk_create_encoder returned %d", result.size);
        if (result.init != 0)
            std::printf("\nSKP_Silk_reset_encoder returned %d", result.init);
    }
    return 0;
}

int CRxStream::DeInitCodec()
{
    if (m_codecName[0] == 0) {
        _ZTrace("[ERR] Rx DeinitCodec name is *NOT* set\n");
        return -1;
    }
    const bool needsHandle = is(m_codecName, "AMR-NB") || is(m_codecName, "AMR-WB") || is(m_codecName, "SILK");
    if (needsHandle && !m_codecparam.handle)
        _ZTrace("[ERR] %s - m_codecparam.handle NULL \n", __func__);
    releaseDecoder();
    m_recvParam = 0;
    std::memset(m_codecName, 0, sizeof m_codecName);
    return 0;
}

void CRxStream::releaseDecoder()
{
    void* h = m_codecparam.handle;
    m_codecparam.handle = nullptr;
    const Decoder kind = decoder_;
    decoder_ = Decoder::None;
    if (!h)
        return;
    switch (kind) {
    case Decoder::AmrNb:
        sAMR_NBDeleteDec(h);
        break;
    case Decoder::AmrWb:
        sAMRWBDeleteDec(h);
        break;
    case Decoder::Silk:
        silkDeleteDecoder(h);
        break;
    case Decoder::None:
        break;
    }
}

int CRxStream::StopRecording()
{
    m_recordingState[0] = 255;
    m_recordingState[1] = 0;
    return 0;
}

void CRxStream::HandToInstance(JBC_GlobVars_t& instance)
{
    instance.decoder = m_codecparam.handle;
    instance.comfortNoise = comfortNoiseOf;
    instance.comfortNoiseOwner = this;
}

void CRxStream::ProcessCNG(uint8_t level, int16_t* out, int count)
{
    if (!out || count <= 0)
        return;
    // The generator's samples spread evenly over the 16-bit range, about
    // 4.8 dB below full scale; scaled by sqrt(3) * 10^(-level / 20) their
    // RMS lands on the level, never above that spread.
    const double gain = std::min(1.0, std::sqrt(3.0) * std::pow(10.0, -double(level & 0x7F) / 20.0));
    const int32_t gainQ15 = int32_t(std::lround(gain * 32767.0));
    for (int i = 0; i < count; ++i)
        out[i] = int16_t((int32_t(NAE_Random(&m_cngSeed)) * gainQ15) >> 15);
}

int CRxStream::ProcessSpeech(JBC_GlobVars_t& instance)
{
    int16_t count = 0;
    if (Tw_Jbc(count, m_rxGain, instance) == 0)
        _ZTrace("## Tw_Jbc return 0 \n");
    return count;
}

int CRxStream::ProcessPacket(const RxSessionView& session, JBC_GlobVars_t& instance)
{
    if (!session.sendCodec) {
        _ZTrace("Not Valid Session \n");
        return 0;
    }
    if (session.sendCodec->samplingRate == 8000 && !supportedReceivePacketTime(session.sendCodec->packetTime))
        _ZTrace("Not Supported packet time (%d) in RX \n", session.sendCodec->packetTime);
    const int count = ProcessSpeech(instance);
    ProcessDTMF(count, instance.outputFrame, session);
    return count;
}

void CRxStream::ProcessDTMF(int count, int16_t* out, const RxSessionView& session)
{
    if (session.dtmfMode != 0)
        return;
    EventPlayout& e = g_events;
    int64_t queued = 0;
    m_eventRing.readCount(queued);
    if (queued >= 4) {
        if (e.ended == 0)
            e.ended = kEventSteps;
        uint8_t payload[4];
        m_eventRing.read(payload, 4);
        const unsigned duration = unsigned(payload[2]) << 8 | payload[3];
        if (e.ended == kEventSteps && duration > kLateJoinDuration) {
            e.ended = 0;
            return;
        }
        if (payload[1] & 0x80)
            e.ended = 1;
        e.digit = payload[0];
    } else if (e.ended == 0) {
        return;
    }

    // 10 ms of the tone; a 24 kHz stream has no tone tables and plays none.
    int samples = 0;
    if (m_sampleRate == 8000) {
        samples = 80;
        dtmf_tone_gen_8k(e.digit, e.previousDigit, samples, e.tone);
    } else if (m_sampleRate == 16000) {
        samples = 160;
        dtmf_tone_gen_16k(e.digit, e.previousDigit, samples, e.tone);
    }
    e.previousDigit = e.digit;
    if (out && samples > 0)
        std::memcpy(out, e.tone, size_t(std::min(samples, std::max(count, 0))) * sizeof(int16_t));
    --e.ended;
}
