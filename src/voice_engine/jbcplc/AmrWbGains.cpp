// Gain indices of AMR-WB speech frames and the held gains of a repeated frame.
#include "voice_engine/jbcplc/AmrWbGains.h"

#include <algorithm>
#include <cmath>

namespace {

// The joint quantiser of the modes with 7-bit gains, as the codec defines
// it: pitch gain (Q14) and the fixed-codebook gain's correction factor
// against its prediction (Q11).
constexpr int16_t kGains7[128][2] = {
    {204, 441},     {464, 1977},    {869, 1077},    {1072, 3062},   {1281, 4759},   {1647, 1539},
    {1845, 7020},   {1853, 634},    {1995, 2336},   {2351, 15400},  {2661, 1165},   {2702, 3900},
    {2710, 10133},  {3195, 1752},   {3498, 2624},   {3663, 849},    {3984, 5697},   {4214, 3399},
    {4415, 1304},   {4695, 2056},   {5376, 4558},   {5386, 676},    {5518, 23554},  {5567, 7794},
    {5644, 3061},   {5672, 1513},   {5957, 2338},   {6533, 1060},   {6804, 5998},   {6820, 1767},
    {6937, 3837},   {7277, 414},    {7305, 2665},   {7466, 11304},  {7942, 794},    {8007, 1982},
    {8007, 1366},   {8326, 3105},   {8336, 4810},   {8708, 7954},   {8989, 2279},   {9031, 1055},
    {9247, 3568},   {9283, 1631},   {9654, 6311},   {9811, 2605},   {10120, 683},   {10143, 4179},
    {10245, 1946},  {10335, 1218},  {10468, 9960},  {10651, 3000},  {10951, 1530},  {10969, 5290},
    {11203, 2305},  {11325, 3562},  {11771, 6754},  {11839, 1849},  {11941, 4495},  {11954, 1298},
    {11975, 15223}, {11977, 883},   {11986, 2842},  {12438, 2141},  {12593, 3665},  {12636, 8367},
    {12658, 1594},  {12886, 2628},  {12984, 4942},  {13146, 1115},  {13224, 524},   {13341, 3163},
    {13399, 1923},  {13549, 5961},  {13606, 1401},  {13655, 2399},  {13782, 3909},  {13868, 10923},
    {14226, 1723},  {14232, 2939},  {14278, 7528},  {14439, 4598},  {14451, 984},   {14458, 2265},
    {14792, 1403},  {14818, 3445},  {14899, 5709},  {15017, 15362}, {15048, 1946},  {15069, 2655},
    {15405, 9591},  {15405, 4079},  {15570, 7183},  {15687, 2286},  {15691, 1624},  {15699, 3068},
    {15772, 5149},  {15868, 1205},  {15970, 696},   {16249, 3584},  {16338, 1917},  {16424, 2560},
    {16483, 4438},  {16529, 6410},  {16620, 11966}, {16839, 8780},  {17030, 3050},  {17033, 18325},
    {17092, 1568},  {17123, 5197},  {17351, 2113},  {17374, 980},   {17566, 26214}, {17609, 3912},
    {17639, 32767}, {18151, 7871},  {18197, 2516},  {18202, 5649},  {18679, 3283},  {18930, 1370},
    {19271, 13757}, {19317, 4120},  {19460, 1973},  {19654, 10018}, {19764, 6792},  {19912, 5135},
    {20040, 2841},  {21234, 19833},
};

// Where each subframe's gain index lies in the storage frame's payload
// (bits sorted by importance, most significant index bit first); the same
// for every mode with 7-bit gains.
constexpr int kGainBits[kAmrWbSubframes][7] = {
    {3, 20, 42, 28, 32, 38, 24},
    {4, 21, 43, 29, 33, 39, 25},
    {5, 22, 44, 30, 34, 40, 26},
    {6, 23, 45, 31, 35, 41, 27},
};

// Payload bits of the frame types 2 (12.65 kbit/s) to 8 (23.85 kbit/s).
constexpr int kPayloadBits[] = {253, 285, 317, 365, 397, 461, 477};

// A copy aims its fixed-codebook gains this far below the last frame's: the
// sound after a loss may as well fall as rise on, and a copy too loud is
// heard, one a little low is not (3 dB: on speech at 5 and 10 % loss the
// windows more than 6 dB low are halved, at no loss of segmental SNR;
// aimed at the last frame's gain itself, the peak rose 0.5 dB).
constexpr float kBelowHeldDb = 3.0f;

// The decoder's moving-average prediction of the fixed-codebook gain (dB),
// from the correction factors of the last four subframes, newest first.
constexpr float kPrediction[4] = {0.5f, 0.4f, 0.3f, 0.2f};

bool sevenBitType(const uint8_t* fromToc, int length)
{
    if (!fromToc || length < 1)
        return false;
    const int type = (fromToc[0] >> 3) & 15;
    if (type < 2 || type > 8)
        return false;
    return length >= 1 + (kPayloadBits[type - 2] + 7) / 8;
}

float predicted(const float* corrections, int at)
{
    float p = 0;
    for (int j = 0; j < 4; ++j)
        p += kPrediction[j] * corrections[at - 1 - j];
    return p;
}

} // namespace

float AmrWb_PitchGain(uint8_t index) { return float(kGains7[index & 127][0]) / 16384.0f; }

float AmrWb_CorrectionDb(uint8_t index) { return 20.0f * std::log10(float(kGains7[index & 127][1]) / 2048.0f); }

bool AmrWb_ReadGains(const uint8_t* fromToc, int length, uint8_t (&indices)[kAmrWbSubframes])
{
    if (!sevenBitType(fromToc, length))
        return false;
    const uint8_t* payload = fromToc + 1;
    for (int s = 0; s < kAmrWbSubframes; ++s) {
        int v = 0;
        for (int bit : kGainBits[s])
            v = v << 1 | ((payload[bit / 8] >> (7 - bit % 8)) & 1);
        indices[s] = uint8_t(v);
    }
    return true;
}

void AmrWb_WriteGains(uint8_t* fromToc, int length, const uint8_t (&indices)[kAmrWbSubframes])
{
    if (!sevenBitType(fromToc, length))
        return;
    uint8_t* payload = fromToc + 1;
    for (int s = 0; s < kAmrWbSubframes; ++s)
        for (int b = 0; b < 7; ++b) {
            const int bit = kGainBits[s][b];
            const uint8_t mask = uint8_t(1u << (7 - bit % 8));
            if ((indices[s] >> (6 - b)) & 1)
                payload[bit / 8] = uint8_t(payload[bit / 8] | mask);
            else
                payload[bit / 8] = uint8_t(payload[bit / 8] & ~mask);
        }
}

void AmrWb_HeldGains(const uint8_t (&previous)[kAmrWbSubframes], const uint8_t (&last)[kAmrWbSubframes],
                     const uint8_t (*copies)[kAmrWbSubframes], int copyCount, float rise,
                     uint8_t (&held)[kAmrWbSubframes])
{
    // The correction factors in the decoder's order: the two frames, the
    // copies so far, then this copy as it is chosen.
    constexpr int kMostCopies = 8;
    copyCount = std::clamp(copyCount, 0, kMostCopies);
    float r[(2 + kMostCopies + 1) * kAmrWbSubframes];
    int n = 0;
    for (uint8_t i : previous)
        r[n++] = AmrWb_CorrectionDb(i);
    for (uint8_t i : last)
        r[n++] = AmrWb_CorrectionDb(i);
    for (int c = 0; c < copyCount; ++c)
        for (uint8_t i : copies[c])
            r[n++] = AmrWb_CorrectionDb(i);
    const float pitchScale = 1.0f / std::max(rise, 1.0f);
    for (int s = 0; s < kAmrWbSubframes; ++s) {
        // The last frame's gain: its correction over its own prediction;
        // the copy's prediction differs by what the last frame added.
        const float wantedDb =
            r[kAmrWbSubframes + s] + predicted(r, kAmrWbSubframes + s) - predicted(r, n) - kBelowHeldDb;
        const float wantedPitch = AmrWb_PitchGain(last[s]) * pitchScale;
        // Nearest entry, a gain above the wanted one weighed twice: too
        // loud is worse than a little low.
        float best = 1e30f;
        int chosen = last[s];
        for (int i = 0; i < 128; ++i) {
            const float dDb = AmrWb_CorrectionDb(uint8_t(i)) - wantedDb;
            const float dPitch = (AmrWb_PitchGain(uint8_t(i)) - wantedPitch) / 0.08f;
            const float cost = (dDb > 0 ? 2 : 1) * (dDb / 1.5f) * (dDb / 1.5f) + (dPitch > 0 ? 2 : 1) * dPitch * dPitch;
            if (cost < best) {
                best = cost;
                chosen = i;
            }
        }
        held[s] = uint8_t(chosen);
        r[n++] = AmrWb_CorrectionDb(held[s]);
    }
}
