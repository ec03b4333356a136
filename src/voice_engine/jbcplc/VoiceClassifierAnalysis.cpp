// Signal measures of the voice classifier, single-precision throughout.
#include "voice_engine/jbcplc/VoiceClassifierAnalysis.h"

#include "voice_engine/jbcplc/VoiceClassifierTables.h"

#include <algorithm>
#include <cmath>

namespace vc_analysis {

using namespace vc_tables;

float conv_FIX(float x)
{
    if (x >= 1)
        return 32767.0f / 32768.0f;
    if (x <= -1)
        return -32767.0f / 32768.0f;
    return float(int16_t(x * 32768.0f)) / 32768.0f;
}

void highPass(SignalClassifier& vc)
{
    static const float b0 = conv_FIX(0.46363717f), b1 = conv_FIX(0.92724705f);
    static const float a1 = conv_FIX(0.95297325f), a2 = conv_FIX(0.9114024f);
    for (int p = 40; p < 120; ++p) {
        float& sample = at(vc.speech, p);
        const float x = conv_FIX(sample / 32768.0f) * 32768.0f;
        const float y = b0 * (x + vc.hpIn[1]) - b1 * vc.hpIn[0] + 2 * a1 * vc.hpOut[0] - a2 * vc.hpOut[1];
        vc.hpIn[1] = vc.hpIn[0];
        vc.hpIn[0] = x;
        const float rounded = std::round(y); // half away from zero
        vc.hpOut[1] = vc.hpOut[0];
        vc.hpOut[0] = rounded;
        sample = rounded;
    }
}

float zeroCrossingRate(const float* speech)
{
    int changes = 0;
    float last = 0;
    for (int p = 0; p < kVcFrame; ++p) {
        const float s = speech[p + kVcHistory];
        if (s == 0)
            continue;
        if (last != 0 && (s > 0) != (last > 0))
            ++changes;
        last = s;
    }
    return float(changes) / 79.0f;
}

Lpc lpcAnalysis(SignalClassifier& vc)
{
    float windowed[160];
    for (int i = 0; i < 160; ++i)
        windowed[i] = at(vc.speech, i - 40) * win[i];
    double r[11];
    for (int k = 0; k <= 10; ++k) {
        double sum = 0;
        for (int i = k; i < 160; ++i)
            sum += double(windowed[i]) * windowed[i - k];
        r[k] = sum;
    }
    Lpc lpc;
    lpc.r0 = float(r[0]);
    if (r[0] < 1)
        return lpc;
    double a[11] = {1}, error = r[0];
    for (int i = 1; i <= 10; ++i) {
        double k = 0;
        if (error > 0.001 * r[0]) {
            double acc = r[i];
            for (int j = 1; j < i; ++j)
                acc += a[j] * r[i - j];
            k = -acc / error;
        }
        double next[11];
        for (int j = 1; j < i; ++j)
            next[j] = a[j] + k * a[i - j];
        for (int j = 1; j < i; ++j)
            a[j] = next[j];
        a[i] = k;
        error *= 1 - k * k;
        if (i <= 4)
            lpc.p4 *= float(1 - k * k);
        lpc.p10 *= float(1 - k * k);
    }
    for (int i = 1; i <= 10; ++i)
        lpc.a[i] = float(a[i]);
    return lpc;
}

void residualAndWeighting(SignalClassifier& vc, const Lpc& lpc)
{
    float num[11], den[11];
    float g1 = 1, g2 = 1;
    for (int i = 1; i <= 10; ++i) {
        g1 *= 0.9f;
        g2 *= 0.6f;
        num[i] = lpc.a[i] * g1;
        den[i] = lpc.a[i] * g2;
    }
    for (int p = 0; p < 120; ++p) {
        float res = at(vc.speech, p), u = at(vc.speech, p);
        for (int i = 1; i <= 10; ++i) {
            res += lpc.a[i] * at(vc.speech, p - i);
            u += num[i] * at(vc.speech, p - i);
        }
        for (int i = 1; i <= 10; ++i)
            u -= den[i] * at(vc.weighted, p - i);
        at(vc.residual, p) = res;
        at(vc.weighted, p) = u;
    }
}

namespace {

struct RangeBest {
    int32_t lag = 0;
    float corr = 0;
};

bool near(int32_t previous, int32_t lag, int32_t voicing)
{
    return voicing > 2 && previous >= int32_t(0.7f * lag) && previous <= int32_t(1.3f * lag);
}

bool submultiple(int32_t lag, int32_t candidate)
{
    for (int m = 2; m <= 4; ++m) {
        const float t = float(candidate) / m;
        const int32_t low = int32_t(std::max(0.8f * t, 17.0f));
        const int32_t high = int32_t(std::min(1.2f * t, 148.0f));
        if (lag > low && lag < high)
            return true;
    }
    return false;
}

} // namespace

Pitch pitchSearch(SignalClassifier& vc, int from, int N)
{
    const float* x = vc.weighted + kVcHistory + from;
    float e0 = 0;
    for (int i = 0; i < N; ++i)
        e0 += x[i] * x[i];
    float c[149] = {}, e[149] = {};
    for (int L = 17; L <= 148; ++L) {
        // Four partial sums let the compiler keep several lanes busy.
        float sum[4] = {}, energy[4] = {};
        for (int i = 0; i < N; i += 4)
            for (int j = 0; j < 4; ++j) {
                sum[j] += x[i + j] * x[i + j - L];
                energy[j] += x[i + j - L] * x[i + j - L];
            }
        c[L] = (sum[0] + sum[1]) + (sum[2] + sum[3]);
        e[L] = (energy[0] + energy[1]) + (energy[2] + energy[3]);
    }
    static constexpr int kRanges[3][2] = {{17, 33}, {34, 67}, {68, 148}};
    RangeBest best[3];
    for (int r = 0; r < 3; ++r) {
        int32_t lag = kRanges[r][0];
        for (int L = kRanges[r][0] + 1; L <= kRanges[r][1]; ++L)
            if (c[L] > c[lag])
                lag = L;
        const double product = double(e0) * e[lag];
        best[r].lag = lag;
        best[r].corr = product > 0 ? float(c[lag] / std::sqrt(product)) : 0.0f;
    }
    int chosen = 0;
    for (int r = 1; r < 3; ++r)
        if (best[r].corr > 0 && best[r].corr > best[chosen].corr)
            chosen = r;
    int32_t lag = best[chosen].lag;
    float corr = best[chosen].corr;

    const int32_t p1 = vc.lagHistory[1], p2 = vc.lagHistory[2];
    const bool strong = vc.voicingCurrent > 3 || (vc.voicingCurrent > 2 && vc.voicingPrevious > 2);
    for (int r = chosen - 1; r >= 0; --r) {
        float w = 1;
        if (strong && best[r].corr > 0.95f)
            w = 0.95f;
        else if (best[r].corr > 0.85f)
            w = 0.9f;
        const bool near1 = near(p1, best[r].lag, vc.voicingCurrent);
        const bool near2 = near(p2, best[r].lag, vc.voicingPrevious);
        if (near1 && near2)
            w = 0.65f;
        else if (near1 || near2)
            w = 0.85f;
        if (best[r].corr > w * corr && best[r].corr > 0.25f && submultiple(best[r].lag, lag)) {
            lag = best[r].lag;
            corr = best[r].corr;
        }
    }
    Pitch pitch;
    pitch.lag = lag;
    pitch.corr = corr;
    pitch.gain = std::clamp(c[lag] / (e[lag] + 0.01f), 0.0f, 1.2f);
    return pitch;
}

namespace {

float slope(const float* h)
{
    return (1 * (h[1] - h[0]) + 2 * (h[2] - h[0]) + 3 * (h[3] - h[0])) / 140.0f;
}

void push(float* oldestFirst, float value)
{
    oldestFirst[0] = oldestFirst[1];
    oldestFirst[1] = oldestFirst[2];
    oldestFirst[2] = oldestFirst[3];
    oldestFirst[3] = value;
}

} // namespace

void transientDetect(SignalClassifier& vc, int32_t cls, int32_t lag, float corr)
{
    float leastNegTilt = 1e30f, sumPeak = 0, sumComp = 0, leastTilt = 1e30f;
    for (int k = 0; k < 4; ++k) {
        double r0 = 0, r1 = 0;
        float block[40];
        for (int i = 0; i < 40; ++i)
            block[i] = at(vc.speech, 20 * k - 10 + i) * win_tilt[i];
        for (int i = 0; i < 40; ++i) {
            r0 += double(block[i]) * block[i];
            if (i)
                r1 += double(block[i]) * block[i - 1];
        }
        const float tilt = r0 > 0 ? float(r1 / r0) : 0.0f;

        const int peakFrom = lag <= 20 ? 20 * k + 40 : 20 * k + std::max(60 - int(1.5f * lag), -140);
        float peak = 0;
        for (int p = peakFrom; p < 20 * k + 60; ++p)
            peak = std::max(peak, std::fabs(at(vc.speech, p)));
        const int energyFrom = lag <= 20 ? 20 * k : 20 * k + std::max(20 - 2 * lag, -140);
        double sum = 0;
        for (int p = energyFrom; p < 20 * k + 20; ++p)
            sum += double(at(vc.speech, p)) * at(vc.speech, p);
        const float e = 1 + float(sum / (20 * k + 20 - energyFrom));

        if (cls == 0) {
            vc.bgSubframeEnergy = 0.999f * vc.bgSubframeEnergy + 0.001f * e;
            vc.bgTilt = 0.99f * vc.bgTilt + 0.01f * tilt;
            vc.bgPeak = 0.99f * vc.bgPeak + 0.01f * peak;
            vc.bgCorr = 0.99f * vc.bgCorr + 0.01f * corr;
        }
        const float g = std::min(std::sqrt(vc.bgSubframeEnergy / e), 0.968f);
        const float compTilt = tilt - g * vc.bgTilt;
        push(vc.tiltHistory, compTilt);
        push(vc.peakHistory, peak - g * vc.bgPeak);
        const float compCorr = corr - g * vc.bgCorr;

        leastNegTilt = std::min(leastNegTilt, -slope(vc.tiltHistory));
        sumPeak += slope(vc.peakHistory);
        sumComp += compCorr;
        leastTilt = std::min(leastTilt, compTilt);
    }
    vc.leastNegTiltSlope = leastNegTilt;
    vc.sumPeakSlope = sumPeak;
    vc.sumCompCorr = sumComp;
    vc.leastCompTilt = leastTilt;
    vc.smoothedSumCompCorr = 0.75f * vc.smoothedSumCompCorr + 0.25f * sumComp;
}

float lowToFull(SignalClassifier& vc)
{
    double band = 0, full = 0;
    for (int p = 0; p < kVcFrame; ++p) {
        double y = 0;
        for (int j = 0; j < 17; ++j)
            y += LPF[j] * at(vc.speech, p - j);
        band += y * y;
        const double s = at(vc.speech, p - 8);
        full += s * s;
    }
    return float(10 * std::log10(std::max(band, 1e-10) / (full + 0.0001)));
}

void compensate(float* f, int dims, const float (*m)[6], float q, float d)
{
    for (int i = 0; i < dims; ++i)
        f[i] = (m[i][0] * q + m[i][1] * d + m[i][2]) * f[i] + (m[i][3] * q + m[i][4] * d + m[i][5]);
}

float logLikelihood(const float* f, int dims, int mixtures, const float* mu, const float* sigInv,
                    const float* sigDet)
{
    float total = 0;
    for (int m = 0; m < mixtures; ++m) {
        float q = 0;
        for (int d = 0; d < dims; ++d) {
            const float diff = f[d] - mu[m * dims + d];
            q += diff * diff * sigInv[m * dims + d];
        }
        const float value = sigDet[m] - 0.5f * q;
        if (m == 0) {
            total = value;
            continue;
        }
        const float larger = std::max(total, value);
        const float difference = larger - std::min(total, value);
        total = difference > 7.994f ? larger : larger + ln_exp[int(std::lround(difference * 256))];
    }
    return total;
}

} // namespace vc_analysis
