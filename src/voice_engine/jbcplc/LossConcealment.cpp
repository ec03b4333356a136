// Concealment of missing signal: a fourth-order linear predictor driven by
// its residual repeated pitch period by period, attenuated toward silence,
// and the repetition of recent signal for background.
#include "voice_engine/jbcplc/LossConcealment.h"

#include "voice_engine/jbcplc/ConcealmentTables.h"
#include "voice_engine/jbcplc/SampleOps.h"
#include "voice_engine/jbcplc/TimeScale.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

void autocorrelation2(const float* x, float* windowed, int n, float* r)
{
    for (int i = 0; i < n; ++i)
        windowed[i] = x[i] * float(0.54 - 0.46 * std::cos(2.0 * M_PI * i / n));
    for (int k = 0; k <= kJbcLpOrder; ++k) {
        double s = 0;
        for (int i = k; i < n; ++i)
            s += double(windowed[i]) * windowed[i - k];
        r[k] = float(s) * windowPostProcessAutoCorrelation[k];
    }
}

void durbin2(const float* r, float* a)
{
    std::fill(a, a + kJbcLpOrder, 0.0f);
    if (r[0] <= 1e-10f) {
        if (r[0] != 0.0f)
            std::fputs("Ill condition in durbin. ", stderr);
        return;
    }
    double coef[kJbcLpOrder + 1] = {}, error = r[0];
    for (int i = 1; i <= kJbcLpOrder && error > 0; ++i) {
        double acc = r[i];
        for (int j = 1; j < i; ++j)
            acc -= coef[j] * r[i - j];
        const double k = acc / error;
        double updated[kJbcLpOrder + 1];
        std::copy(coef, coef + kJbcLpOrder + 1, updated);
        updated[i] = k;
        for (int j = 1; j < i; ++j)
            updated[j] = coef[j] - k * coef[i - j];
        std::copy(updated, updated + kJbcLpOrder + 1, coef);
        error *= 1.0 - k * k;
    }
    for (int k = 0; k < kJbcLpOrder; ++k)
        a[k] = float(coef[k + 1]);
}

void Predict_F(const float* x, int n, const float* a, float* e)
{
    for (int i = 0; i + kJbcLpOrder < n; ++i)
        e[i] = x[i + 4] - (a[0] * x[i + 3] + a[1] * x[i + 2] + a[2] * x[i + 1] + a[3] * x[i]);
}

int Pitch_Detect(const float* e, int n, int t, int minLag, int maxLag)
{
    // Every lag reads inside the residual.
    maxLag = std::min(maxLag, n - t + 1);
    int best = minLag;
    double bestScore = -1.0;
    for (int lag = minLag; lag < maxLag; ++lag) {
        double c = 0, energy = 0;
        for (int k = n - t; k < n; ++k) {
            c += double(e[k]) * e[k - lag];
            energy += double(e[k - lag]) * e[k - lag];
        }
        // A lag where the residual is in opposite phase fits as well by
        // c^2 / E, but repeating it would cancel the signal it continues.
        const double score = energy > 0 && c > 0 ? c * c / energy : 0.0;
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

float e_Generator(const float* e, int len, int period, int p)
{
    if (len <= 0 || period <= 0)
        return 0.0f;
    period = std::min(period, len);
    if (p >= len)
        p = len - period + (p - len) % period;
    while (p < 0)
        p += period;
    return e[p];
}

void synthesis_F(const float* exc, int n, const float* a, const float* memory, float* y)
{
    float m[4] = {memory[0], memory[1], memory[2], memory[3]}; // oldest first
    for (int i = 0; i < n; ++i) {
        const float v = exc[i] + a[0] * m[3] + a[1] * m[2] + a[2] * m[1] + a[3] * m[0];
        y[i] = v;
        m[0] = m[1];
        m[1] = m[2];
        m[2] = m[3];
        m[3] = v;
    }
}

namespace {

int rateRow(const JBC_GlobVars_t& jbc) { return jbcRateRow(jbc.sampleRate); }

int curveIndex(const JBC_GlobVars_t& jbc)
{
    return std::clamp(jbc.fadePosition / std::max<int>(jbc.block, 1), 0, 23);
}

// Adds 2B + T samples to the synthesis: the excitation continued with the
// pitch period, filtered from the present state, joined over T samples.
void extendSynthesis(JBC_GlobVars_t& jbc)
{
    LPInfo_t& lp = jbc.lp;
    const int b = jbc.block, t = jbc.templateLength, n = 2 * b + 2 * t;
    if (lp.available + 2 * b + t > kJbcSynthesisMax - 4 || lp.available < 4 + t)
        return;
    float exc[kJbcExcitationMax];
    for (int i = 0; i < n; ++i)
        exc[i] = e_Generator(lp.excitation, lp.excitationLength, lp.pitch, lp.excitationLength - t + i);
    float* pending = lp.synthesis + 4;
    float y[kJbcExcitationMax];
    synthesis_F(exc, n, lp.predictor, pending + lp.available - 4, y);
    overlapadd_f(pending + lp.available - t, y, pending + lp.available - t, t);
    std::memcpy(pending + lp.available, y + t, size_t(n - t) * sizeof(float));
    lp.available = int16_t(lp.available + n - t);
    std::memcpy(lp.savedExcitation, lp.excitation, sizeof lp.excitation);
    std::memcpy(lp.excitation, exc, size_t(n) * sizeof(float));
    lp.excitationLength = int16_t(n);
}

// Hands out n samples, never the last T + 4 (the next extension rewrites them).
void handOut(float* out, int n, JBC_GlobVars_t& jbc)
{
    LPInfo_t& lp = jbc.lp;
    const int keep = jbc.templateLength + 4;
    int done = 0;
    while (done < n) {
        const int usable = lp.available - keep;
        if (usable <= 0) {
            const int before = lp.available;
            extendSynthesis(jbc);
            if (lp.available == before) { // no synthesis to continue
                memsetf(out + done, 0.0f, n - done);
                return;
            }
            continue;
        }
        const int k = std::min(usable, n - done);
        float* pending = lp.synthesis + 4;
        std::memcpy(out + done, pending, size_t(k) * sizeof(float));
        // A predictor fitted to a quiet stretch and driven by the residual
        // of a loud onset can ring far above the signal it continues; the
        // continuation never exceeds the peak of what was analysed.
        for (int i = done; i < done + k; ++i)
            out[i] = std::clamp(out[i], -lp.peak, lp.peak);
        lp.realAhead = int16_t(std::max(lp.realAhead - k, 0));
        std::memmove(pending, pending + k, size_t(lp.available - k) * sizeof(float));
        lp.available = int16_t(lp.available - k);
        done += k;
    }
}

// The first missing step: analyse the last 20 ms, find the pitch and start
// the synthesis; returns the first w samples in out.
void startSynthesis(const PcmInfo_t& current, const PcmInfo_t& next, const int16_t* block, float* out, int w,
                    int16_t mode, JBC_GlobVars_t& jbc)
{
    LPInfo_t& lp = jbc.lp;
    const int b = jbc.block, d = jbc.delayLength, n = 2 * b, h = jbc.historyLength;
    // The D real samples that follow the played part end the analysis buffer.
    const int16_t* ahead = mode == kScaleExtrapolate       ? block
                           : current.empty && !next.empty ? next.delayed
                                                           : jbc.delayLine + b;
    copyf(jbc.history + h - (n - d), lp.analysis, n - d);
    copysf(ahead, lp.analysis + n - d, d);

    autocorrelation2(lp.analysis, lp.windowed, b, lp.autocorr);
    durbin2(lp.autocorr, lp.predictor);
    Predict_F(lp.analysis, n, lp.predictor, lp.residual);
    lp.peak = 0.0f;
    for (int i = 0; i < n; ++i)
        lp.peak = std::max(lp.peak, std::fabs(lp.analysis[i]));
    const int r = n - kJbcLpOrder;
    // The period is searched in the signal itself: the residual of a
    // strongly tonal signal is codec noise without its period, and a wrong
    // period repeated fades the signal out within a block.
    const int p = Pitch_Detect(lp.analysis + kJbcLpOrder, r, jbc.templateLength, jbc.minLag, jbc.maxLag);
    lp.pitch = int16_t(p);

    // The D decoded samples not yet played are handed out as they are, so
    // a concealment changes nothing that was received. The last pitch
    // period follows them, joined to their continuation over at most D
    // samples, and then the continuation itself: the synthesis filter run
    // on from the real signal's end, driven by the residual's last period.
    const int total = std::min(w + b + 2 * d + p, kJbcExcitationMax);
    const int m = total - d - p;
    for (int i = 0; i < m; ++i)
        lp.excitation[i] = e_Generator(lp.residual, r, p, r + i);
    lp.excitationLength = int16_t(m);

    float* pending = lp.synthesis + 4;
    float* continuation = pending + d + p;
    synthesis_F(lp.excitation, m, lp.predictor, lp.analysis + n - 4, continuation);
    copyf(lp.analysis + n - d, pending, d);
    copyf(lp.analysis + n - p, pending + d, p);
    const int join = std::min(d, p);
    overlapadd_f(continuation, pending + d, pending + d, join);
    lp.available = int16_t(total);
    lp.realAhead = int16_t(d);

    handOut(out, std::min(w, total), jbc);
    if (w > total)
        handOut(out + total, w - total, jbc);
    int phase = w - d;
    while (phase >= p)
        phase -= p;
    lp.phase = int16_t(phase);
}

void advancePhase(LPInfo_t& lp, int n)
{
    int phase = lp.phase + n;
    while (lp.pitch > 0 && phase >= lp.pitch)
        phase -= lp.pitch;
    lp.phase = int16_t(phase);
}

// Background: recent history repeated, each piece joined over T samples.
int repeatHistory(float* out, int produced, int w, JBC_GlobVars_t& jbc)
{
    const int b = jbc.block, t = jbc.templateLength, h = jbc.historyLength;
    auto piece = [&](int s) {
        float src[kJbcHistoryMax];
        s = std::min(s, h - t);
        copyf(jbc.history + h - s - t, src, s + t);
        ctrl_level(src, std::max(jbc.gain, 0.0f), s + t);
        if (produced >= t)
            overlapadd_f(out + produced - t, src, out + produced - t, t);
        copyf(src + t, out + produced, s);
        produced += s;
    };
    if (w <= b) {
        jbc.randomState = jbc.randomState * 1103515245u + 12345u;
        w += int((jbc.randomState >> 16) % 40u);
        piece(w);
        return produced;
    }
    for (int s = w - b; s > 0; s -= jbc.maxLag)
        piece(std::min<int>(s, jbc.maxLag));
    float tail[kJbcHistoryMax];
    copyf(jbc.history + h - b, tail, b);
    ctrl_level(tail, std::max(jbc.gain, 0.0f), b);
    copyf(tail, out + produced, b);
    return produced + b;
}

} // namespace

void JBC_TakeSynthesis(float* out, int n, JBC_GlobVars_t& jbc)
{
    handOut(out, n, jbc);
    advancePhase(jbc.lp, n);
}

void scalespeech(float* samples, int n, JBC_GlobVars_t& jbc)
{
    const bool unvoiced = jbc.currentClass >= 1 && jbc.currentClass <= 3;
    const float* curve = (unvoiced ? atten1 : atten0)[rateRow(jbc)];
    const int last = 24 * jbc.block - 1;
    for (int i = 0; i < n; ++i) {
        samples[i] *= std::max(jbc.gain, 0.0f);
        jbc.gain = std::max(jbc.gain - curve[curveIndex(jbc)], 0.0f);
        if (jbc.fadePosition < last)
            ++jbc.fadePosition;
    }
}

void FadeInSpeech(float* samples, int n, JBC_GlobVars_t& jbc)
{
    const float* curve = atten1[rateRow(jbc)];
    const int last = 24 * jbc.block - 1;
    for (int i = 0; i < n && jbc.gain < 1.0f; ++i) {
        jbc.gain += curve[curveIndex(jbc)];
        if (jbc.gain >= 1.0f) {
            jbc.gain = 1.0f;
            jbc.fadePosition = 0;
            break;
        }
        samples[i] *= jbc.gain;
        if (jbc.fadePosition < last)
            ++jbc.fadePosition;
    }
}

int scalePacket(PcmInfo_t& current, PcmInfo_t& next, int16_t* block, float* out, JBC_GlobVars_t& jbc,
                int16_t wanted, int16_t mode)
{
    if (mode == kScalePlay)
        return JBC_PlayBlock(current, next, block, out, jbc, wanted);
    int w = std::max<int>(wanted, 0);
    int produced = 0;
    int realBefore = jbc.lp.realAhead;
    if (jbc.concealedCount == 0) {
        jbc.gainAtStart = jbc.gain;
        startSynthesis(current, next, block, out, w, mode, jbc);
        realBefore = jbc.delayLength;
        produced = w;
        w = 0;
    }
    // Decoded samples a short first step left over play before anything
    // else, background or not.
    if (w > 0 && jbc.lp.realAhead > 0) {
        const int k = std::min<int>(jbc.lp.realAhead, w);
        JBC_TakeSynthesis(out + produced, k, jbc);
        produced += k;
        w -= k;
    }
    if (jbc.currentClass > 0) {
        JBC_TakeSynthesis(out + produced, w, jbc);
        produced += w;
    } else {
        produced = repeatHistory(out, produced, w, jbc);
    }
    if (mode == kScaleConceal) {
        // What was decoded plays at its level; the fade starts after it.
        const int real = std::min(realBefore - jbc.lp.realAhead, produced);
        scalespeech(out + real, produced - real, jbc);
        UpdateCodebookF(out + produced, produced, jbc);
    }
    return produced;
}
