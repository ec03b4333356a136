// Time-scale modification: playing a real block (a splice of two frames
// when the buffer holds too much, a pitch-synchronous return after a
// concealment) and merging concealed signal back into real speech.
#include "voice_engine/jbcplc/TimeScale.h"

#include "voice_engine/jbcplc/LossConcealment.h"
#include "voice_engine/jbcplc/SampleOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

float squaredError(const float* a, const float* b, int n)
{
    float e = 0;
    for (int k = 0; k < n; ++k) {
        const float d = a[k] - b[k];
        e += d * d;
    }
    return e;
}

// The decoded signal that follows the played part of the frame being joined:
// its first B - D samples are the end of that frame's delayed half.
void realSignal(const PcmInfo_t& current, const PcmInfo_t& next, const JBC_GlobVars_t& jbc, float* real)
{
    const int b = jbc.block;
    if (!current.empty) {
        // With a current frame held, the 2B samples run from it into next; otherwise they run from
        // next into the head of the PCM queue. Whichever second block is absent becomes zeros.
        copysf(current.current, real, b);
        if (!next.empty)
            copysf(next.current, real + b, b);
        else
            memsetf(real + b, 0.0f, b);
    } else {
        copysf(next.current, real, b);
        if (jbc.pcmHead)
            copysf(jbc.pcmHead->samples, real + b, b);
        else
            memsetf(real + b, 0.0f, b);
    }
}

// The T samples before real[0], predicted backwards from the real signal.
void predictBackwards(const float* real, float* lead, JBC_GlobVars_t& jbc)
{
    LPInfo_t& lp = jbc.lpBackward;
    const int b = jbc.block, n = 2 * b, t = jbc.templateLength;
    // Reversing time turns backward prediction into ordinary forward prediction: the last reversed
    // sample is real[0], so whatever continues the reversed signal precedes real[0].
    for (int i = 0; i < n; ++i)
        lp.analysis[i] = real[n - 1 - i];
    autocorrelation2(lp.analysis, lp.windowed, b, lp.autocorr);
    durbin2(lp.autocorr, lp.predictor);
    Predict_F(lp.analysis, n, lp.predictor, lp.residual);
    const int r = n - kJbcLpOrder;
    // The longest lag is cut to r - t so that the search region never starts before the residual.
    const int lagMax = std::min<int>(jbc.maxLag, r - t);
    const int count = std::max(lagMax - jbc.minLag + 1, 1);
    const int j = FindVector_PSM(lp.residual + r - t, lp.residual + r - t - lagMax, count, jbc);
    // Candidate 0 sits at the longest lag and each further one is a sample closer, so the lag is
    // lagMax - j: with lagMax 120, j = 40 means a pitch of 80.
    const int pitch = std::max(lagMax - j, 1);
    lp.pitch = int16_t(pitch);
    float exc[kJbcHistoryMax], y[kJbcHistoryMax];
    for (int i = 0; i < t; ++i)
        exc[i] = e_Generator(lp.residual, r, pitch, r + i);
    synthesis_F(exc, t, lp.predictor, lp.analysis + n - 4, y);
    // Bounded by the real signal's peak, as the forward concealment is.
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        peak = std::max(peak, std::fabs(lp.analysis[i]));
    // y runs in reversed time, so y[0] is the sample next to real[0] and belongs in the last place
    // of lead.
    for (int i = 0; i < t; ++i)
        lead[i] = std::clamp(y[t - 1 - i], -peak, peak);
}

// The class of the joined frame becomes the current one. With current empty, that frame was next
// itself, so nothing later is known and nextClass keeps its value.
void classesMoveOn(const PcmInfo_t& current, const PcmInfo_t& next, int16_t recordedNext, JBC_GlobVars_t& jbc)
{
    jbc.previousClass = jbc.currentClass;
    jbc.currentClass = recordedNext;
    if (!current.empty)
        jbc.nextClass = next.cls;
}

// The last step of each merge mode. It overwrites block, which also carried the delayed half in,
// so block must have been read for the history and the extension by then.
int finish(float* out, int n, int16_t* block, JBC_GlobVars_t& jbc)
{
    n = std::clamp(n, 0, kJbcStepBuffer);
    FadeInSpeech(out, n, jbc);
    convertfs(out, block, n);
    return n;
}

} // namespace

float findvector_overlap(const float* templ, const float* region, JBC_GlobVars_t& jbc)
{
    const int t = jbc.templateLength, step = std::max<int>(jbc.coarseStep, 1), longest = jbc.maxLag;
    int best = 0;
    float bestError = squaredError(templ, region, t);
    // The coarse pass tries each step-th offset; on equal errors the later offset wins, here and
    // in the fine pass.
    for (int o = step; o <= longest; o += step) {
        const float e = squaredError(templ, region + o, t);
        if (e <= bestError) {
            bestError = e;
            best = o;
        }
    }
    // The fine pass tries every offset within 2 or 4 coarse steps of the coarse winner. With step
    // 4, a class below 5 and a winner at 40, it covers 24 to 56. It stops at longest - 1, so the
    // longest lag itself is never stored.
    const int reach = (jbc.currentClass >= 5 ? 2 : 4) * step;
    const int lo = std::max(best - reach, 0), hi = std::min(best + reach, longest - 1);
    int fine = lo;
    float fineError = squaredError(templ, region + lo, t);
    for (int o = lo + 1; o <= hi; ++o) {
        const float e = squaredError(templ, region + o, t);
        if (e <= fineError) {
            fineError = e;
            fine = o;
        }
    }
    jbc.matchOffset = int16_t(fine);
    return fineError;
}

int FindVector_PSM(const float* signal, const float* lagged, int count, const JBC_GlobVars_t& jbc)
{
    int best = 0;
    float bestError = 0;
    for (int j = 0; j < count; ++j) {
        const float e = squaredError(lagged + j, signal, jbc.templateLength);
        // The first candidate seeds the error, and ties keep the smaller j, which in
        // predictBackwards is the longer lag.
        if (j == 0 || e < bestError) {
            bestError = e;
            best = j;
        }
    }
    return best;
}

int JBC_PlayBlock(PcmInfo_t& current, PcmInfo_t& next, const int16_t* block, float* out, JBC_GlobVars_t& jbc,
                  int wanted)
{
    const int b = jbc.block, d = jbc.delayLength, h = jbc.historyLength;
    const int diff = wanted - b;
    // Less is wanted than a block by more than the tolerance, and a second frame is at hand: both
    // are used up in this step, overlapped where they match.
    if (diff < -jbc.tolerance && !next.empty) {
        // Both blocks enter the history before the search, so its last 3B samples are the
        // preceding block, this block and the next one. The template is the start of the next
        // block, and the region begins one block before this one.
        UpdateCodebook(block + b, b, jbc);
        UpdateCodebook(next.delayed + b, b, jbc);
        findvector_overlap(jbc.history + h - b, jbc.history + h - 3 * b, jbc);
        const int o = jbc.matchOffset;
        float cur[kJbcFrameMax], nxt[kJbcFrameMax];
        copysf(block, cur, b);
        copysf(next.delayed, nxt, b);
        int n;
        // An offset above B puts the match inside this block, o - B samples in. With B = 80 and o
        // = 120 the blocks overlap by 40, giving 120 samples instead of 160. At or below B there
        // is no such match and both play in full.
        if (o > b) {
            const int overlap = 2 * b - o;
            copyf(cur, out, b);
            overlapadd_f(cur + b - overlap, nxt, out + b - overlap, overlap);
            copyf(nxt + overlap, out + b, b - overlap);
            n = o;
        } else {
            copyf(cur, out, b);
            copyf(nxt, out + b, b);
            n = 2 * b;
        }
        FadeInSpeech(out, n, jbc);
        current.empty = 1;
        next.empty = 1;
        next.blockNumber = uint16_t(next.blockNumber + 1);
        return n;
    }
    if (jbc.concealedCount == 0) {
        // The history takes the block before the gain, which is applied to the output only.
        UpdateCodebook(block + b, b, jbc);
        copysf(block, out, b);
        ctrl_level(out, jbc.gain, b);
        FadeInSpeech(out, b, jbc);
        current.empty = 1;
        return b;
    }
    // Real speech back in sequence: finish the concealed pitch period, then
    // join the real block at its sample D.
    const LPInfo_t& lp = jbc.lp;
    // A positive phase leaves pitch - phase samples of the concealed period to play; a zero or
    // negative one leaves -phase.
    int k = lp.phase > 0 ? lp.pitch - lp.phase : -lp.phase;
    k = std::max(k, 0);
    // Whole periods are added until the first D samples of the block are covered, since the real
    // signal enters at sample D. With pitch 60, phase 45 and D = 30, k goes from 15 to 75. A pitch
    // of 0 would never end the loop.
    while (k < d && lp.pitch > 0)
        k += lp.pitch;
    // Leaves room in the step buffer for the real samples that follow.
    k = std::min(k, kJbcStepBuffer - b);
    JBC_TakeSynthesis(out, k, jbc);
    ctrl_level(out, std::max(jbc.gain, 0.0f), k);
    copysf(block + d, out + k, b - d);
    const int n = k + b - d;
    // The history gets what was assembled, concealed part included, and before FadeInSpeech is
    // applied to it.
    UpdateCodebookF(out + n, std::min<int>(n, h), jbc);
    FadeInSpeech(out, n, jbc);
    current.empty = 1;
    return n;
}

int merge(PcmInfo_t& current, PcmInfo_t& next, int16_t* block, int16_t wanted, int16_t mode, JBC_GlobVars_t& jbc)
{
    const int b = jbc.block, d = jbc.delayLength, t = jbc.templateLength, lag = jbc.maxLag;
    const int w = std::max<int>(wanted, 0);
    // The class of the frame being joined: current if it is held, else next.
    const int16_t recordedNext = current.empty ? next.cls : current.cls;
    float real[2 * kJbcBlockMax];
    realSignal(current, next, jbc, real);
    float ext[kJbcStepBuffer + 64], out[kJbcStepBuffer];

    if (mode == 0) {
        // Going from a class of 5 or more to one below 5 asks for an extension half a block
        // longer.
        const int carry = jbc.currentClass >= 5 && recordedNext < 5 ? b + b / 2 : b;
        // The B - D real samples appended at the end count towards the wanted length, so the
        // search may start that much earlier.
        const int start = std::max(w - (b - d), 0);
        const int extN = std::min(start + lag + carry, kJbcStepBuffer - 64);
        scalePacket(current, next, block, ext, jbc, int16_t(extN), -1);
        classesMoveOn(current, next, recordedNext, jbc);
        UpdateCodebook(block + b, b - d, jbc);
        float lead[kJbcHistoryMax];
        predictBackwards(real, lead, jbc);
        findvector_overlap(lead, ext + start, jbc);
        // The output is the extension up to the match, T samples of cross-fade into the predicted
        // lead, then B - D real samples. With B = 80, D = 30, T = 40, 160 wanted and a match
        // offset of 20, start is 110, at is 130 and the result has 220 samples.
        const int at = start + jbc.matchOffset;
        copyf(ext, out, at);
        overlapadd_f(ext + at, lead, out + at, t);
        copyf(real, out + at + t, b - d);
        // Mode 0 completes the join in one step, so nothing is left for a later mode 2.
        jbc.carryLength = 0;
        return finish(out, at + t + b - d, block, jbc);
    }

    if (mode == 1) {
        const int start = w + b + d;
        const int extN = std::min(start + lag + t + b, kJbcStepBuffer - 64);
        scalePacket(current, next, block, ext, jbc, int16_t(extN), -1);
        classesMoveOn(current, next, recordedNext, jbc);
        UpdateCodebook(block + b, b - d, jbc);
        // The search start is pulled back when the extension was cut to the buffer, so that
        // longest lag + T samples remain to be read.
        findvector_overlap(real, ext + std::min(start, extN - lag - t), jbc);
        const int o = jbc.matchOffset;
        float lastReal[kJbcBlockMax];
        copyf(real, lastReal, b);
        ctrl_level(lastReal, std::max(jbc.gain, 0.0f), b);
        // Only the wanted samples of pure extension are played now; the join itself is prepared in
        // the carry.
        copyf(ext, out, w);
        // The carry: extension up to the match, faded into the real signal.
        const int lead = std::min(b + d + o, extN - w - (b - d));
        float* c = jbc.carry;
        copyf(ext + w, c, lead);
        JBC_StartStretch(jbc, b - d);
        overlapadd_stretch(ext + w + lead, lastReal, c + lead, b - d, 0, jbc);
        copyf(lastReal + (b - d), c + lead + (b - d), d);
        jbc.carryLength = int16_t(lead + (b - d) + d);
        // Limited to the lead, because the real samples after it were already scaled in lastReal
        // and would get the gain twice.
        ctrl_level(c, std::max(jbc.gain, 0.0f), lead);
        JBC_StartStretch(jbc, jbc.carryLength);
        return finish(out, w, block, jbc);
    }

    // Mode 2: the next merge after mode 1.
    classesMoveOn(current, next, recordedNext, jbc);
    const int len = jbc.carryLength;
    // With a current frame held, or under two blocks of carry to search, the carry is simply
    // played out. Its last D samples are held back: mode 1 took them from past the end of the
    // joined frame's delayed half.
    if (!current.empty || len < 2 * b) {
        const int n = std::max(len - d, 0);
        copyf(jbc.carry, out, n);
        jbc.carryLength = 0;
        return finish(out, n, block, jbc);
    }
    findvector_overlap(real, jbc.carry + len - 2 * b, jbc);
    // Limited so that the B - D faded samples end within the carry.
    const int pos = std::min(len - 2 * b + jbc.matchOffset, len - (b - d));
    float lastReal[kJbcBlockMax];
    copyf(real, lastReal, b - d);
    ctrl_level(lastReal, std::max(jbc.gain, 0.0f), b - d);
    copyf(jbc.carry, out, pos);
    // The window spans all of the remaining carry, so the B - D samples faded here cover only its
    // first part. With 210 carried and pos = 80 the window is 130 long, 50 of it is used, and 80
    // samples stay for the next call.
    JBC_StartStretch(jbc, len - pos);
    overlapadd_stretch(jbc.carry + pos, lastReal, out + pos, b - d, 0, jbc);
    const int n = pos + (b - d);
    const int rest = len - n;
    // The unplayed rest moves to the front, where the next mode 2 call starts reading.
    std::memmove(jbc.carry, jbc.carry + n, size_t(std::max(rest, 0)) * sizeof(float));
    jbc.carryLength = int16_t(std::max(rest, 0));
    UpdateCodebookF(out + n, std::min<int>(n, jbc.historyLength), jbc);
    return finish(out, n, block, jbc);
}
