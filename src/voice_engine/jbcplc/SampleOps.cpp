// Sample operations shared by concealment and time scaling: conversions,
// the raised-cosine cross-fades and the 30 ms history.
#include "voice_engine/jbcplc/SampleOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void memsetf(float* x, float v, int n) { std::fill(x, x + std::max(n, 0), v); }
void copyf(const float* from, float* to, int n) { if (n > 0) std::memmove(to, from, size_t(n) * sizeof(float)); }
void copysf(const int16_t* from, float* to, int n)
{
    for (int i = 0; i < n; ++i)
        to[i] = float(from[i]);
}
void convertfs(const float* from, int16_t* to, int n)
{
    for (int i = 0; i < n; ++i) {
        // The comparisons come before the cast because converting a float outside the int16_t
        // range is undefined; 40000.0 becomes 32767 and -1.7 becomes -1.
        const float v = from[i];
        to[i] = v > 32767.0f ? int16_t(32767) : v < -32768.0f ? int16_t(-32768) : int16_t(v);
    }
}
void ctrl_level(float* x, float gain, int n)
{
    for (int i = 0; i < n; ++i)
        x[i] *= gain;
}

void overlapadd_f(const float* fadeOut, const float* fadeIn, float* out, int n)
{
    if (n <= 0)
        return;
    // The two fades are the halves of one raised-cosine window of 2n samples. The fade-in starts
    // at exactly 0 and the fade-out ends at exactly 0, because its last index, 2n - 1, completes
    // the full turn.
    const double w = 2.0 * M_PI / double(2 * n - 1);
    for (int i = 0; i < n; ++i) {
        const float a = float(0.5 - 0.5 * std::cos(w * double(n + i)));
        const float b = float(0.5 - 0.5 * std::cos(w * double(i)));
        out[i] = a * fadeOut[i] + b * fadeIn[i];
    }
}

void JBC_StartStretch(JBC_GlobVars_t& jbc, int length)
{
    // A length of at least 1 keeps the divisor 2 * length - 1 above zero.
    jbc.carryWindowLength = int16_t(std::max(length, 1));
    jbc.carryStep = float(2.0 * M_PI / double(2 * jbc.carryWindowLength - 1));
    jbc.carryPosition = 0;
}

void overlapadd_stretch(const float* fadeOut, const float* fadeIn, float* out, int n, int start, JBC_GlobVars_t& jbc)
{
    const int length = jbc.carryWindowLength;
    for (int i = 0; i < n; ++i) {
        // Once the window is used up, p stays at its length, where the fade-in weight is about 1
        // and the fade-out weight about 0, so further samples are practically all fadeIn.
        const int p = std::min(i + start + jbc.carryPosition, length);
        const float a = 0.5f - 0.5f * std::cos(jbc.carryStep * float(p + length));
        const float b = 0.5f - 0.5f * std::cos(jbc.carryStep * float(p));
        out[i] = a * fadeOut[i] + b * fadeIn[i];
    }
    // Only n is added: start shifts the window for this call alone.
    jbc.carryPosition = int16_t(jbc.carryPosition + n);
}

void UpdateCodebookF(const float* end, int n, JBC_GlobVars_t& jbc)
{
    const int h = jbc.historyLength;
    // With n above the history length, only the newest h samples are kept, since the source is
    // counted back from end.
    n = std::clamp(n, 0, h);
    JBC_CHECK(h <= kJbcHistoryMax);
    std::memmove(jbc.history, jbc.history + n, size_t(h - n) * sizeof(float));
    std::memcpy(jbc.history + h - n, end - n, size_t(n) * sizeof(float));
}

void UpdateCodebook(const int16_t* end, int n, JBC_GlobVars_t& jbc)
{
    float tmp[kJbcHistoryMax];
    // Clamping first keeps the copy inside tmp.
    n = std::clamp<int>(n, 0, jbc.historyLength);
    copysf(end - n, tmp, n);
    UpdateCodebookF(tmp + n, n, jbc);
}
