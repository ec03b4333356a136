// Decoding of dequeued frames through the codec adapters into 10 ms PCM
// blocks queued for playout.
#include "voice_engine/jbcplc/FrameDecoder.h"

#include "voice_engine/dal/ZTrace.h"
#include "voice_engine/jbcplc/AmrWbGains.h"
#include "voice_engine/jbcplc/JbcCodec.h"
#include "voice_engine/jbcplc/JitterBufferInstances.h"
#include "voice_engine/jbcplc/PacketQueue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

inline constexpr uint8_t kAmrNoData = 0x7C;
inline constexpr int kAmrSidOctets = 7;    // CMR, ToC and the SID bits
inline constexpr int kAmrNoDataOctets = 2; // CMR and ToC
inline constexpr int kDecodeMax = 1440;    // 60 ms at 24 kHz
// A decoder is muted long before a second of losses; beyond that, frames
// without data only cost time on the worker.
inline constexpr int kMaxLostFramesDecoded = 50;

JbcCodecAdapters g_adapters;

bool isAmr(const JBC_GlobVars_t& jbc)
{
    return std::strcmp(jbc.codecName, "AMR-NB") == 0 || std::strcmp(jbc.codecName, "AMR-WB") == 0;
}
bool isSilk(const JBC_GlobVars_t& jbc) { return std::strcmp(jbc.codecName, "SILK") == 0; }

int frameSamples(const JBC_GlobVars_t& jbc) { return std::min<int>(jbc.samplesPerFrame, kDecodeMax); }

float levelOf(const int16_t* pcm, int n)
{
    double e = 0;
    for (int i = 0; i < n; ++i)
        e += double(pcm[i]) * pcm[i];
    return float(std::sqrt(e / std::max(n, 1)));
}

// A speech frame is kept for repetition; a SID frame, a frame without data
// or one decoded during discontinuous transmission leaves none. An AMR-WB
// speech frame's gain indices are kept as well while the decoder takes
// speech frames one after the other.
void rememberAmrFrame(const uint8_t* fromToc, int length, int lostBefore, const int16_t* pcm, int n,
                      AmrLossState& loss)
{
    const bool speech = length > kAmrSidOctets - 1 && length <= int(sizeof loss.lastFrame);
    loss.lastFrameLength = int16_t(speech ? length : 0);
    if (speech)
        std::memcpy(loss.lastFrame, fromToc, size_t(length));
    uint8_t gains[kAmrWbSubframes];
    if (speech && AmrWb_ReadGains(fromToc, length, gains)) {
        const bool follows = lostBefore == 0 && loss.gainFrames > 0;
        std::memcpy(loss.gains[0], loss.gains[1], sizeof gains);
        std::memcpy(loss.gains[1], gains, sizeof gains);
        loss.gainFrames = int16_t(follows ? 2 : 1);
    } else {
        loss.gainFrames = 0;
    }
    loss.levels[0] = loss.levels[1];
    loss.levels[1] = loss.levels[2];
    loss.levels[2] = levelOf(pcm, n);
}

// What the decoder is given for each of the frames lost before a decoded
// one. In steady or falling sound one or two lost frames reach it as
// copies of the last speech frame: its adaptive codebook and gain
// predictors then go on much as the sender's did. Given frames without
// data, its own concealment and the gain limits of the first good frame
// leave the frames that follow 10 to 30 dB low for a tenth of a second and
// more. Where the level rose over the last two frames, a plain copy applies
// the rise twice and can run the decoder to full scale; AMR-WB's copies
// then hold the last frame's gains (AmrWb_HeldGains), and AMR-NB's lost
// frames stay frames without data. A sound starting out of a pause (a rise
// of more than 24 dB over the last two frames) has no level to hold: a copy
// of its first frame, held or not, overshoots what the sender's next frames
// build on it (LossAtAnOnsetDoesNotOvershoot). Over a longer gap the sound
// has moved on.
enum class LostFrameFill { WithoutData, Copy, HeldCopy };

LostFrameFill lostFrameFill(int lost, bool wide, const AmrLossState& loss)
{
    constexpr int kMostRepeated = 2;
    constexpr float kRise = 1.122f; // 1 dB from one frame to the next
    if (lost > kMostRepeated || loss.lastFrameLength == 0)
        return LostFrameFill::WithoutData;
    constexpr float kOnset = 16.0f; // 24 dB over the last two frames
    const bool onset = loss.levels[2] > loss.levels[0] * kOnset + 1.0f;
    for (int i = 1; i < 3; ++i)
        if (loss.levels[i] > loss.levels[i - 1] * kRise + 1.0f)
            return wide && loss.gainFrames == 2 && !onset ? LostFrameFill::HeldCopy : LostFrameFill::WithoutData;
    return LostFrameFill::Copy;
}

// lostBefore: the frames lost just before this one.
void decodeOne(PktInfo_t& pkt, int lostBefore, JBC_GlobVars_t& jbc)
{
    const JbcCodecAdapters& a = g_adapters;
    int16_t pcm[kDecodeMax] = {};
    const int n = frameSamples(jbc);
    const int length = std::clamp<int>(pkt.length, 0, kJbcPayloadMax);

    const bool g711 = jbc.payloadType == 0 || jbc.payloadType == 8;
    if (pkt.comfortNoise && (g711 || isAmr(jbc) || isSilk(jbc))) {
        // No speech to decode or record: the whole frame is noise at the
        // level the payload's first octet signals (RFC 3389), or silence
        // when the instance serves no receive stream.
        if (jbc.comfortNoise && length > 0)
            jbc.comfortNoise(jbc.comfortNoiseOwner, uint8_t(pkt.payload[0] & 0x7F), pcm, n);
        PushFrame(pcm, int16_t(n), int16_t(pkt.frameNumber), 0, 0, 0, jbc);
    } else if (g711) {
        if (jbc.recordHandler)
            jbc.recordHandler(0, pkt.payload, length, pkt.timestamp);
        auto expand = jbc.payloadType == 8 ? a.alaw_expand : a.ulaw_expand;
        if (expand)
            expand(std::min(length, n), pkt.payload, pcm);
        PushFrame(pcm, int16_t(n), int16_t(pkt.frameNumber), 0, 0, 0, jbc);
    } else if (isAmr(jbc)) {
        if (length < 2)
            return;
        const bool wide = jbc.codecName[4] == 'W';
        auto decode = wide ? a.sAMRWBDecFrame : a.sAMR_NBDecFrame;
        if (jbc.recordHandler)
            jbc.recordHandler(0, pkt.payload + 1, length - 1, pkt.timestamp);
        // The decoder is given a frame for each frame lost before this one,
        // so that its predictors and noise generators move on frame by
        // frame: skipped, it runs a frame out of step for good (AMR-WB's
        // high band never matches the sender's again).
        AmrLossState& loss = jbc.amrLoss;
        const LostFrameFill fill = lostBefore > 0 ? lostFrameFill(lostBefore, wide, loss) : LostFrameFill::WithoutData;
        uint8_t held[2][kAmrWbSubframes];
        for (int i = 0; i < lostBefore && decode; ++i) {
            int16_t discard[kDecodeMax];
            const uint8_t noData[1] = {kAmrNoData};
            if (fill == LostFrameFill::Copy) {
                decode(jbc.decoder, loss.lastFrame, loss.lastFrameLength, discard, 0);
            } else if (fill == LostFrameFill::HeldCopy) {
                uint8_t copy[sizeof loss.lastFrame];
                std::memcpy(copy, loss.lastFrame, size_t(loss.lastFrameLength));
                const float rise = loss.levels[2] / std::max(loss.levels[1], 1.0f);
                AmrWb_HeldGains(loss.gains[0], loss.gains[1], held, i, rise, held[i]);
                AmrWb_WriteGains(copy, loss.lastFrameLength, held[i]);
                decode(jbc.decoder, copy, loss.lastFrameLength, discard, 0);
            } else {
                decode(jbc.decoder, noData, 1, discard, 0);
            }
        }
        const int16_t dtx = jbc.dtx;
        if (dtx)
            pkt.payload[1] = kAmrNoData;
        if (decode)
            decode(jbc.decoder, pkt.payload + 1, length - 1, pcm, 0);
        PushFrame(pcm, int16_t(n), int16_t(pkt.frameNumber), 0, 0, dtx, jbc);
        if (length == kAmrSidOctets || length == kAmrNoDataOctets)
            jbc.dtx = 1;
        rememberAmrFrame(pkt.payload + 1, dtx ? 0 : length - 1, lostBefore, pcm, n, loss);
    } else if (isSilk(jbc)) {
        if (a.silkDecode)
            a.silkDecode(jbc.decoder, pkt.payload, length, pcm, 0);
        PushFrame(pcm, int16_t(n), int16_t(pkt.frameNumber), 0, 0, 0, jbc);
        jbc.lostSilkFrames = 0;
    } else {
        return;
    }
    ++jbc.counts.decodedFrames;
}

// The SILK decoder rebuilds a lost frame from in-band redundancy when the
// packets after it carry some, and conceals it otherwise.
void rebuildSilk(PktInfo_t& current, PktInfo_t& next, JBC_GlobVars_t& jbc)
{
    const JbcCodecAdapters& a = g_adapters;
    int16_t pcm[kDecodeMax] = {};
    const int n = frameSamples(jbc);
    if (!current.empty) {
        uint8_t lbrr[kJbcPayloadMax];
        int found = 0;
        if (a.silkFindRedundancy) {
            found = a.silkFindRedundancy(jbc.decoder, current.payload, current.length, 1, lbrr, sizeof lbrr);
            if (found <= 0 && !next.empty)
                found = a.silkFindRedundancy(jbc.decoder, next.payload, next.length, 2, lbrr, sizeof lbrr);
        }
        if (found > 0 && found <= int(sizeof lbrr)) {
            if (a.silkDecode)
                a.silkDecode(jbc.decoder, lbrr, found, pcm, 0);
            PushFrame(pcm, int16_t(n), int16_t(current.frameNumber - 1), 1, 0, 0, jbc);
            jbc.lostSilkFrames = 0;
            return;
        }
        if (a.silkDecode)
            a.silkDecode(jbc.decoder, nullptr, 0, pcm, 1);
        PushFrame(pcm, int16_t(n), int16_t(current.frameNumber - 1), 0, 1, 0, jbc);
        return;
    }
    if (a.silkDecode)
        a.silkDecode(jbc.decoder, nullptr, 0, pcm, 1);
    ++jbc.lostSilkFrames;
    PushFrame(pcm, int16_t(n), int16_t(jbc.lastDecodedFrame + jbc.lostSilkFrames), 0, 1, 0, jbc);
}

} // namespace

void JBC_SetCodecAdapters(const JbcCodecAdapters& adapters) { g_adapters = adapters; }
const JbcCodecAdapters& JBC_CodecAdapters() { return g_adapters; }

InPcm_t* PCM_memalloc(InPcm_t* slots)
{
    for (int i = 0; i < kJbcPcmSlots; ++i)
        if (slots[i].free)
            return &slots[i];
    return nullptr;
}

void PushFrame(const int16_t* samples, int16_t count, int16_t frameNumber, int16_t fromRedundancy,
               int16_t concealed, int16_t dtx, JBC_GlobVars_t& jbc)
{
    const int b = jbc.block;
    for (int i = 0; (i + 1) * b <= count; ++i) {
        InPcm_t* slot = PCM_memalloc(jbc.pcmSlots);
        if (!slot) {
            _ZTrace("[%d] PCM memory overflow : %d", jbc.index, jbc.blockCount);
            return;
        }
        JBC_CHECK(b <= kJbcBlockMax);
        std::memcpy(slot->samples, samples + i * b, size_t(b) * sizeof(int16_t));
        slot->blockNumber = uint16_t(uint16_t(frameNumber) * jbc.blocksPerFrame + i);
        slot->timestamp = jbc.arrivalCurrent + 10 * i;
        slot->free = 0;
        slot->cls = 0;
        slot->needsClass = 1;
        slot->fromRedundancy = fromRedundancy;
        slot->concealed = concealed;
        slot->dtx = dtx;
        slot->next = nullptr;
        if (jbc.pcmTail)
            jbc.pcmTail->next = slot;
        else
            jbc.pcmHead = slot;
        jbc.pcmTail = slot;
        ++jbc.blockCount;
    }
}

void DecodePkt(PktInfo_t& current, PktInfo_t& next, int16_t lostBefore, JBC_GlobVars_t& jbc)
{
    if (isSilk(jbc) && lostBefore)
        rebuildSilk(current, next, jbc);
    for (PktInfo_t* p : {&current, &next}) {
        if (p->empty)
            continue;
        int lost = 0;
        if (p == &current && lostBefore)
            lost = std::clamp(jbcDiff16(p->frameNumber, jbc.lastDecodedFrame) - 1, 1, kMaxLostFramesDecoded);
        JBC_NoteDecodedFrame(jbc, p->frameNumber);
        jbc.arrivalCurrent = int32_t(p->arrival);
        jbcPublish(jbc.decodeTimestamp, next.timestamp);
        decodeOne(*p, lost, jbc);
    }
}

int DecodeSequentialPkt(JBC_GlobVars_t& jbc, uint32_t& budget)
{
    int taken = 0;
    {
        std::lock_guard<std::mutex> lock(buffJBCMutex);
        if (!jbc.packetHead || budget == 0)
            return 0;
        taken = 1 + dequeueLocked(jbc.currentPacket, jbc.nextPacket, jbc);
    }
    if (budget == 1 && taken == 2)
        budget = 0;
    else
        budget -= uint32_t(taken);
    DecodePkt(jbc.currentPacket, jbc.nextPacket, 0, jbc);
    return taken;
}
