// Render mix, super-client sender mix and active-speaker detection. Frames
// of a session whose rate differs from the engine's go through a speexdsp
// resampler (quality 3) from the session rate to the engine rate.
#include "voice_engine/framework/SCMixer.h"

#include "voice_engine/dal/ZTrace.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>

namespace {

// Turns each 20 ms pass of per-channel frames into one frame for local playback and, in
// super-client mode, into a separate outgoing frame per channel. RenderMixingOperation converts
// inputs to the engine rate into m_renderFrame, feeds the energy histories behind the two speaker
// rules, then sums. BuffData puts the microphone frame in the capture session;
// CheckReadyMixerBuffer then snapshots the ready sessions into m_senderFrame, and
// SenderMixingOperation builds each channel's mix from that snapshot, so it must follow a
// successful check. mutex_ guards the session table and is taken before a session's m_listMutex;
// the mute and ready tables are atomics.
constexpr int kHistoryA = 150;
// Both history lengths must match the m_historyA and m_historyB arrays in CMixerSession, since the
// indices wrap on them. At 20 ms per pass they span 3 s and 1.8 s.
constexpr int kHistoryB = 90;
constexpr int kRuleBPasses = 91;
constexpr int kResamplerQuality = 3;

// Averages the squared samples, each scaled down by 16 bits, and reports anything below 10 as
// silence. A sample under 256 in magnitude adds nothing (255 * 255 >> 16 is 0); a constant 1000
// gives 15, while a constant 800 gives 9 and so returns 0.
int64_t frameEnergy(const int16_t* samples, int count)
{
    if (count <= 0)
        return 0;
    int64_t sum = 0;
    for (int i = 0; i < count; ++i)
        sum += (int64_t(samples[i]) * samples[i]) >> 16;
    const int64_t energy = sum / count;
    return energy < 10 ? 0 : energy;
}

int16_t saturate(int32_t v)
{
    return int16_t(std::clamp<int32_t>(v, -32768, 32767));
}

bool validSlot(int slot)
{
    return slot >= 0 && slot < kMixerSlots;
}

} // namespace

CMixerSession::~CMixerSession()
{
    destroyResamplers();
}

void CMixerSession::destroyResamplers()
{
    if (toEngine_)
        speex_resampler_destroy(toEngine_);
    toEngine_ = nullptr;
    engineSamples_ = 0;
}

int CMixerSession::Set(int samples, int engineSamples)
{
    destroyResamplers();
    std::fill(std::begin(m_historyA), std::end(m_historyA), 0);
    m_indexA = 0;
    m_nSamples = samples;
    m_nBytes = 2 * samples;
    if (samples == engineSamples)
        return 0;
    int error = 0;
    // A frame lasts 20 ms, so samples times 50 is the rate: 160 gives 8000 Hz and 320 gives 16000
    // Hz.
    toEngine_ = speex_resampler_init(1, spx_uint32_t(samples * 50), spx_uint32_t(engineSamples * 50),
                                     kResamplerQuality, &error);
    if (!toEngine_)
        return -1;
    engineSamples_ = engineSamples;
    return 0;
}

void CMixerSession::Reset()
{
    destroyResamplers();
    std::lock_guard<std::mutex> lock(m_listMutex);
    m_pending = 0;
    m_indexA = 0;
}

// The resampler carries filter state from one frame to the next, so each session keeps its own and
// frames must arrive in order. With equal sizes, or a session whose size was never set, the input
// is copied as it is and must hold a full engine frame.
void CMixerSession::ToEngine(const int16_t* in, int16_t* out, int engineSamples)
{
    const int take = std::min(m_nSamples, kMixerFrameMax);
    if (take == engineSamples || take <= 0) {
        std::memcpy(out, in, size_t(std::min(engineSamples, kMixerFrameMax)) * 2);
        return;
    }
    // The engine rate is fixed when playback opens, possibly after the
    // session was set: follow it.
    if (engineSamples_ != engineSamples) {
        destroyResamplers();
        int error = 0;
        toEngine_ = speex_resampler_init(1, spx_uint32_t(take * 50), spx_uint32_t(engineSamples * 50),
                                         kResamplerQuality, &error);
        engineSamples_ = toEngine_ ? engineSamples : 0;
    }
    spx_uint32_t inLen = spx_uint32_t(take);
    spx_uint32_t outLen = spx_uint32_t(std::min(engineSamples, kMixerFrameMax));
    if (!toEngine_ || speex_resampler_process_int(toEngine_, 0, in, &inLen, out, &outLen) != RESAMPLER_ERR_SUCCESS)
        outLen = 0;
    std::fill(out + outLen, out + std::min(engineSamples, kMixerFrameMax), int16_t(0));
}

CSCMixer::~CSCMixer()
{
    Terminate();
}

void CSCMixer::Initialize(const std::atomic<uint32_t>* engineFrameSize,
                          const std::atomic<NAEMediaEventHandler>* eventHandler)
{
    _ZTrace("%s \n", "Initialize");
    std::lock_guard<std::mutex> lock(mutex_);
    engineFrameSize_ = engineFrameSize;
    eventHandler_ = eventHandler;
    for (auto& session : sessions_)
        session.reset();
    for (auto& row : m_mute)
        for (auto& entry : row)
            entry.store(0);
    superClient_.store(0);
    channelCount_.store(0);
    countdown_ = 0;
    passCount_ = 0;
    activeSpeaker_.store(0);
    silence_ = false;
}

void CSCMixer::Terminate()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (superClient_.load())
        sessions_[kMixerCaptureSlot].reset();
    for (int slot = 0; slot < kMixerChannelSlots; ++slot)
        sessions_[slot].reset();
    channelCount_.store(0);
}

// Read afresh on each use because opening playback can change it. The cap keeps loops and copies
// inside the 320-sample frame buffers, which is also the size used before Initialize has supplied
// a pointer.
uint32_t CSCMixer::engineFrame() const
{
    const uint32_t n = engineFrameSize_ ? engineFrameSize_->load() : uint32_t(kMixerFrameMax);
    return std::min<uint32_t>(n, kMixerFrameMax);
}

bool CSCMixer::hasSession(int slot) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return validSlot(slot) && sessions_[slot] != nullptr;
}

int CSCMixer::AddSession(int slot)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!validSlot(slot) || sessions_[slot]) {
        _ZTrace("%s Already Existed %d Channel in Mixer \n", "AddSession", slot);
        return -1;
    }
    sessions_[slot] = std::make_unique<CMixerSession>();
    m_mute[slot][kMixerCaptureSlot].store(0);
    m_mute[kMixerCaptureSlot][slot].store(0);
    _ZTrace("%s Create %d Channel  for Mixer\n", "AddSession", slot);
    return 0;
}

int CSCMixer::RemoveSession(int slot)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!validSlot(slot) || !sessions_[slot]) {
        _ZTrace("%s Not Existed %d Channel in Mixer \n", "RemoveSession", slot);
        return -1;
    }
    sessions_[slot].reset();
    _ZTrace("%s Delete %d Channel  for Mixer\n", "RemoveSession", slot);
    return 0;
}

int CSCMixer::SetSession(int slot, int samples)
{
    _ZTrace("%s channel = %d \n", "SetSession", slot);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!validSlot(slot) || !sessions_[slot]) {
        _ZTrace("%s Not Existed %d Channel in Mixer \n", "SetSession", slot);
        return -1;
    }
    if (samples <= 0 || samples > kMixerFrameMax) {
        _ZTrace("ERR:: %s - CH(%d) Mixer SRC init Error\n", "SetSession", slot);
        return -1;
    }
    // A converter that could not be made is logged but does not fail the call: ToEngine tries
    // again on the first frame that needs it.
    if (sessions_[slot]->Set(samples, int(engineFrame())) != 0)
        _ZTrace("ERR:: %s - CH(%d) Mixer SRC init Error\n", "SetSession", slot);
    // The count moves only here, in ResetSession and on Initialize or Terminate: AddSession and
    // RemoveSession leave it alone, so each SetSession on a channel needs one ResetSession to
    // balance it.
    if (slot != kMixerCaptureSlot)
        channelCount_.fetch_add(1);
    _ZTrace("%s Done channel = %d \n", "SetSession", slot);
    return 0;
}

int CSCMixer::ResetSession(int slot)
{
    _ZTrace("%s channel = %d \n", "ResetSession", slot);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!validSlot(slot) || !sessions_[slot])
        return -1;
    if (slot != kMixerCaptureSlot)
        channelCount_.fetch_sub(1);
    sessions_[slot]->Reset();
    _ZTrace("%s channel = %d Done\n", "ResetSession", slot);
    return 0;
}

int CSCMixer::SetSuperClinetMod(int mode)
{
    std::lock_guard<std::mutex> lock(mutex_);
    superClient_.store(mode);
    if (mode) {
        if (!sessions_[kMixerCaptureSlot])
            sessions_[kMixerCaptureSlot] = std::make_unique<CMixerSession>();
    } else {
        sessions_[kMixerCaptureSlot].reset();
    }
    _ZTrace("%s Create Capture Channel for Mixer \n", "SetSuperClinetMod");
    return 0;
}

int CSCMixer::SetMixerMute(int listener, int talker, int value)
{
    if (!validSlot(listener) || !validSlot(talker))
        return -1;
    m_mute[listener][talker].store(value);
    return 0;
}

// Runs inside RenderMixingOperation with mutex_ held, so the handler must not call back into a
// mixer method that locks it; activeSpeaker() takes no lock and already returns the new slot.
void CSCMixer::raiseSpeaker(int slot)
{
    activeSpeaker_.store(slot);
    if (const NAEMediaEventHandler handler = eventHandler_ ? eventHandler_->load() : nullptr)
        handler(slot, kActiveSpeakerEvent);
}

namespace {
// The channel slot whose energy history sums highest, with that sum; -1 when
// no session is set.
template <std::size_t N>
std::pair<int, int64_t> loudestSession(const std::unique_ptr<CMixerSession> (&sessions)[kMixerSlots],
                                       int64_t (CMixerSession::*history)[N])
{
    int best = -1;
    int64_t bestSum = 0;
    for (int j = 0; j < kMixerChannelSlots; ++j) {
        if (!sessions[j])
            continue;
        int64_t sum = 0;
        for (int64_t e : (*sessions[j]).*history)
            sum += e;
        // The first session is accepted even with a sum of 0, hence the callers' test for bestSum
        // >= 1. A strict comparison keeps the lowest slot on a tie.
        if (best < 0 || sum > bestSum) {
            best = j;
            bestSum = sum;
        }
    }
    return {best, bestSum};
}
} // namespace

// Looks for a new speaker once the current one has been silent for 150 passes, about 3 s. The
// first silent pass loads 150 and counts down to 149; the 150th reaches 0, picks the loudest
// history and starts over. While the active slot has no session, the count is reloaded on each
// pass and never gets to 0, so a change then comes from speakerRuleB.
void CSCMixer::speakerRuleA()
{
    const int active = activeSpeaker_.load();
    const CMixerSession* speaker = validSlot(active) ? sessions_[active].get() : nullptr;
    // m_indexA has already moved past the entry just written, so the newest is one behind; adding
    // 149 before the modulo turns index 0 into 149 instead of -1.
    if (speaker && speaker->m_historyA[(speaker->m_indexA + kHistoryA - 1) % kHistoryA] != 0) {
        silence_ = false;
        countdown_ = 0;
        return;
    }
    if (!silence_ || !speaker)
        countdown_ = kHistoryA;
    silence_ = true;
    if (--countdown_ > 0)
        return;
    const auto [best, bestSum] = loudestSession(sessions_, &CMixerSession::m_historyA);
    if (best >= 0 && bestSum >= 1 && best != active)
        raiseSpeaker(best);
    countdown_ = kHistoryA;
}

// Compares the channels on each 91st pass, about 1.8 s, whether or not the current speaker is
// silent, so a louder talker can take over mid-speech.
void CSCMixer::speakerRuleB()
{
    if (++passCount_ < kRuleBPasses)
        return;
    passCount_ = 0;
    const auto [best, bestSum] = loudestSession(sessions_, &CMixerSession::m_historyB);
    if (best >= 0 && bestSum >= 1 && best != activeSpeaker_.load())
        raiseSpeaker(best);
}

int CSCMixer::RenderMixingOperation(const int16_t* const inputs[kMixerChannelSlots], int16_t* out)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const int n = int(engineFrame());
    int present = 0;
    int lastPresent = -1;
    for (int j = 0; j < kMixerSlots; ++j) {
        const bool has = j < kMixerChannelSlots && inputs[j] != nullptr;
        m_renderActive[j].store(has ? 1 : 0);
        if (has) {
            ++present;
            lastPresent = j;
        }
    }

    for (int j = 0; j < kMixerChannelSlots; ++j) {
        CMixerSession* s = sessions_[j].get();
        if (!s)
            continue;
        // Both histories advance for each session whether or not it had input, so a missing frame
        // counts as silence and the windows stay aligned in time.
        s->m_historyA[s->m_indexA] = 0;
        if (inputs[j]) {
            s->ToEngine(inputs[j], s->m_renderFrame, n);
            s->m_historyA[s->m_indexA] = frameEnergy(s->m_renderFrame, n);
        }
        s->m_indexA = uint16_t((s->m_indexA + 1) % kHistoryA);
    }
    speakerRuleA();

    for (int j = 0; j < kMixerChannelSlots; ++j) {
        CMixerSession* s = sessions_[j].get();
        if (!s)
            continue;
        s->m_historyB[s->m_indexB] = inputs[j] ? frameEnergy(s->m_renderFrame, kMixerFrameMax) : 0;
        s->m_indexB = uint16_t((s->m_indexB + 1) % kHistoryB);
    }
    speakerRuleB();

    if (superClient_.load()) {
        pushBusy_.store(1);
        for (int j = 0; j < kMixerChannelSlots; ++j) {
            if (inputs[j] && sessions_[j]) {
                std::lock_guard<std::mutex> listLock(sessions_[j]->m_listMutex);
                ++sessions_[j]->m_pending;
            }
        }
        pushBusy_.store(0);
    }

    if (present == 1) {
        const CMixerSession* s = sessions_[lastPresent].get();
        if (m_mute[kMixerCaptureSlot][lastPresent].load() || !s)
            std::memset(out, 0, size_t(n) * 2);
        else
            std::memcpy(out, s->m_renderFrame, size_t(n) * 2);
        return 0;
    }
    // Nineteen full-scale channels reach about 622,000, far inside 32 bits, so clipping can wait
    // until the sum is complete: 30000 + 20000 - 25000 gives 25000, where clipping at each step
    // would give 7767. With no inputs the zeros go out as silence.
    int32_t sum[kMixerFrameMax] = {};
    for (int j = 0; j < kMixerChannelSlots; ++j) {
        CMixerSession* s = sessions_[j].get();
        if (!s || !m_renderActive[j].load() || m_mute[kMixerCaptureSlot][j].load())
            continue;
        std::memcpy(s->m_renderGainFrame, s->m_renderFrame, sizeof s->m_renderGainFrame);
        for (int i = 0; i < n; ++i)
            sum[i] += s->m_renderGainFrame[i];
    }
    for (int i = 0; i < n; ++i)
        out[i] = saturate(sum[i]);
    return 0;
}

int CSCMixer::BuffData(const int16_t* frame)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!superClient_.load()) {
        _ZTrace("%s Not Set Super Client Mode \n", "BuffData");
        return -1;
    }
    CMixerSession* capture = sessions_[kMixerCaptureSlot].get();
    if (!capture) {
        _ZTrace("%s Not Existed Capture Channel in Mixer \n", "BuffData");
        return -1;
    }
    // The capture thread reads whole engine frames: the microphone is at
    // the engine rate whatever frame size the session was set to.
    const size_t samples = std::min<size_t>(engineFrame(), kMixerFrameMax);
    std::memcpy(capture->m_renderFrame, frame, samples * 2);
    std::lock_guard<std::mutex> listLock(capture->m_listMutex);
    ++capture->m_pending;
    return 0;
}

// Returns 0 only when an enabled channel and the capture both have a pending frame. Otherwise it
// returns -1 and takes nothing, so a channel's frame waits for the microphone and the reverse.
int CSCMixer::CheckReadyMixerBuffer()
{
    if (!superClient_.load()) {
        _ZTrace("%s Not Set Super Client Mode \n", "CheckReadyMixerBuffer");
        return -1;
    }
    while (pushBusy_.load())
        std::this_thread::yield();
    std::lock_guard<std::mutex> lock(mutex_);
    bool any = false;
    for (int j = 0; j < kMixerChannelSlots; ++j) {
        CMixerSession* s = sessions_[j].get();
        bool ready = false;
        if (s && m_enabled[j].load()) {
            std::lock_guard<std::mutex> listLock(s->m_listMutex);
            ready = s->m_pending > 0;
        }
        m_ready[j].store(ready ? 1 : 0);
        any = any || ready;
    }
    if (!any)
        return -1;
    CMixerSession* capture = sessions_[kMixerCaptureSlot].get();
    bool captureReady = false;
    if (capture) {
        std::lock_guard<std::mutex> listLock(capture->m_listMutex);
        captureReady = capture->m_pending > 0;
    }
    if (!captureReady) {
        m_ready[kMixerCaptureSlot].store(0);
        return -1;
    }
    m_ready[kMixerCaptureSlot].store(1);
    // Each ready session gives up one pending frame and is copied now, so the mixes made
    // afterwards for different channels draw on the same audio even if the render thread
    // overwrites m_renderFrame.
    for (int j = 0; j < kMixerSlots; ++j) {
        CMixerSession* s = sessions_[j].get();
        if (!s || !m_ready[j].load())
            continue;
        std::lock_guard<std::mutex> listLock(s->m_listMutex);
        --s->m_pending;
        std::memcpy(s->m_senderFrame, s->m_renderFrame, sizeof s->m_renderFrame);
    }
    return 0;
}

// Leaves the listener out of its own mix, so no one hears their own voice back. With channels 2
// and 5 ready, slot 2 gets 5 plus the capture and slot 5 gets 2 plus the capture, less any pair
// muted in m_mute[slot][talker].
int CSCMixer::SenderMixingOperation(int slot, int16_t* out)
{
    if (!superClient_.load()) {
        _ZTrace("%s Not Set Super Client Mode \n", "SenderMixingOperation");
        return -1;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (slot < 0 || slot >= kMixerChannelSlots || !sessions_[slot])
        return -1;
    const int n = int(engineFrame());
    CMixerSession* self = sessions_[slot].get();
    int readyCount = 0;
    for (int j = 0; j < kMixerChannelSlots; ++j)
        readyCount += m_ready[j].load() ? 1 : 0;
    if (readyCount != 1) {
        int32_t sum[kMixerFrameMax] = {};
        for (int j = 0; j < kMixerSlots; ++j) {
            const CMixerSession* talker = sessions_[j].get();
            if (j == slot || !talker || !m_ready[j].load() || m_mute[slot][j].load())
                continue;
            for (int i = 0; i < n; ++i)
                sum[i] += talker->m_senderFrame[i];
        }
        for (int i = 0; i < n; ++i)
            self->m_senderOutFrame[i] = saturate(sum[i]);
    } else {
        const CMixerSession* capture = sessions_[kMixerCaptureSlot].get();
        if (m_mute[slot][kMixerCaptureSlot].load() || !capture)
            std::memset(self->m_senderOutFrame, 0, size_t(n) * 2);
        else
            std::memcpy(self->m_senderOutFrame, capture->m_senderFrame, size_t(n) * 2);
    }
    std::memcpy(out, self->m_senderOutFrame, size_t(n) * 2);
    return self->m_nSamples;
}
