// Frame classification: the measures, the energy tracking, the two mixture
// stages with their adaptive thresholds, and the state kept across frames
// and losses.
#include "voice_engine/jbcplc/VoiceClassifier.h"

#include "voice_engine/jbcplc/VoiceClassifierAnalysis.h"
#include "voice_engine/jbcplc/VoiceClassifierTables.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

using namespace vc_analysis;
using namespace vc_tables;

namespace {

// Energies are floored at 1 (0 dB) before the logarithm: digital silence
// keeps every statistic finite.
float dB(double energy)
{
    return float(10 * std::log10(std::max(energy, 1.0)));
}

void shiftNewestFirst(int32_t* h)
{
    // Slot 0 keeps its value until the caller writes the new one, so right after a shift slots 0
    // and 1 are equal.
    std::memmove(h + 1, h, 5 * sizeof *h);
}

void shiftNewestFirst(float* h)
{
    std::memmove(h + 1, h, 5 * sizeof *h);
}

void advanceCounter(SignalClassifier& vc)
{
    // Wrapping from 255 to 240 keeps the phase of the 16-frame blocks, since 255 ends a block and
    // 240 starts one, and keeps n above the start-up limits of 64 and 128.
    vc.n = vc.n >= 255 ? 240 : vc.n + 1;
}

// Blocks of 16 frames: the quietest frame energy per block and over the
// last 16 blocks.
void minEnergyComp(SignalClassifier& vc, float e)
{
    const int64_t n = vc.n;
    const bool blockStart = n % 16 == 0;
    // During start-up each finished block is stored as the next one begins: at n = 16 the minimum
    // of frames 0 to 15 goes to slot 0, at n = 128 the eighth goes to slot 7. Slots not yet filled
    // hold 1e30 and cannot win.
    if (n <= 128 && blockStart && n >= 16) {
        vc.blockMins[(n / 16 - 1) % 16] = vc.runningMin;
        vc.historyMin = *std::min_element(vc.blockMins, vc.blockMins + 16);
    }
    if (blockStart) {
        if (n >= 128) {
            // From here on the running minimum restarts from the minimum of the stored blocks, not
            // from 1e30, so it spans the history plus the current block. The block's own minimum
            // is tracked apart for storing.
            vc.runningMin = vc.historyMin;
            vc.blockMin = 1e30f;
        } else if (n >= 16) {
            vc.runningMin = 1e30f;
        }
    }
    vc.runningMin = std::min(vc.runningMin, e);
    if (n >= 128) {
        vc.blockMin = std::min(vc.blockMin, e);
        if (n % 16 == 15) {
            std::memmove(vc.blockMins, vc.blockMins + 1, 15 * sizeof(float));
            vc.blockMins[15] = vc.blockMin;
            vc.historyMin = *std::min_element(vc.blockMins, vc.blockMins + 16);
        }
    }
}

void trackBackground(SignalClassifier& vc, float e, float peak, bool quiet)
{
    // The first 64 frames are left to the plain averages in Classify_Signal_Features.
    if (vc.n <= 63)
        return;
    // Happens once, as the counter never comes back to 64: the background starts 12 dB under the
    // average level, but not below 0.
    if (vc.n == 64)
        vc.backgroundLevel = std::max(vc.speechLevel - 12, 0.0f);
    // Only frames more than 12 dB above the recent minimum count as speech for this level.
    if (e > vc.runningMin + 12)
        vc.speechLevel = 0.9f * vc.speechLevel + 0.1f * e;
    if (vc.cls == 0 || (e < std::max(vc.backgroundLevel, vc.runningMin) + 3.5f && quiet))
        vc.averagePeak = 0.95f * vc.averagePeak + 0.05f * peak;
    if (vc.n > 128) {
        // A background far below the minimum is drawn up in part: from 10 with a minimum of 30 it
        // goes to 0.75 * 20 + 7.5 = 22.5. One more than 4 dB above the minimum falls to it at
        // once.
        if (vc.backgroundLevel < vc.runningMin - 10 && quiet)
            vc.backgroundLevel = 0.75f * (vc.backgroundLevel + vc.runningMin) / 2 + 0.25f * vc.runningMin;
        if (vc.backgroundLevel > vc.runningMin + 4)
            vc.backgroundLevel = vc.runningMin;
    }
}

void updateVoicing(SignalClassifier& vc, float corr)
{
    vc.voicingPrevious = vc.voicingCurrent;
    // Four levels with strict limits: a correlation of exactly 0.75 gives 3, not 4.
    vc.voicingCurrent = corr > 0.75f ? 4 : corr > 0.5f ? 3 : corr > 0.25f ? 2 : 1;
}

void shiftBuffers(SignalClassifier& vc)
{
    // Source and destination overlap, hence memmove. The last frame's worth of speech keeps old
    // samples until the next frame is written over it.
    std::memmove(vc.speech, vc.speech + kVcFrame, (kVcBuffer - kVcFrame) * sizeof(float));
    std::memmove(vc.residual, vc.residual + kVcFrame, kVcHistory * sizeof(float));
    std::memmove(vc.weighted, vc.weighted + kVcFrame, kVcHistory * sizeof(float));
}

// The 80 new 8 kHz samples of one input frame.
void toNarrowband(const int16_t* frame, SignalClassifier& vc, float* out)
{
    if (vc.rate == 24000 && vc.resampler) {
        // Starts as zeros, so that samples the resampler does not deliver are silent rather than
        // undefined.
        int16_t narrow[kVcFrame] = {};
        spx_uint32_t inLength = 240, outLength = kVcFrame;
        speex_resampler_process_int(vc.resampler, 0, frame, &inLength, narrow, &outLength);
        for (int i = 0; i < kVcFrame; ++i)
            out[i] = narrow[i];
        return;
    }
    if (vc.rate == 16000) {
        // The decimator runs 16 input samples behind, so each output sees
        // real samples on both sides rather than zeros past the frame end.
        float* x = vc.wideInput + kVcWideHistory;
        for (int i = 0; i < 160; ++i)
            x[i] = frame[i];
        for (int k = 0; k < kVcFrame; ++k) {
            // The filter is symmetric, so 32 coefficients serve 64 samples. Output 0 reads x[-64]
            // to x[-1] and output 79 reads x[94] to x[157], so the input must be preceded by at
            // least 64 samples of earlier frames.
            const int centre = 2 * k - 32;
            float sum = 0;
            for (int a = 0; a < 32; ++a)
                sum += Down_Sampling_Filter[a] * (x[centre + a] + x[centre - 1 - a]);
            out[k] = sum;
        }
        // The newest samples become the history in front of the next frame.
        std::memmove(vc.wideInput, vc.wideInput + 160, kVcWideHistory * sizeof(float));
        return;
    }
    for (int i = 0; i < kVcFrame; ++i)
        out[i] = frame[i];
}

// Adaptive threshold offset from the balance of near-threshold frames.
float adaptThreshold(SignalClassifier& vc, int stage, float d, const float* poly, float low, float high)
{
    // Only decisions within 10 of zero are counted, and exactly zero counts for neither side. The
    // counts run on until Init_VC.
    if (d > 0 && d < 10)
        ++vc.positiveCount[stage];
    else if (d > -10 && d < 0)
        ++vc.negativeCount[stage];
    // With 30 positive and 20 negative frames the ratio is 1.5, which moves a balance of 1 to
    // 1.005. Without negatives it is 0, and 2 is the ceiling.
    float ratio = vc.negativeCount[stage] ? float(vc.positiveCount[stage]) / float(vc.negativeCount[stage]) : 0.0f;
    ratio = std::min(ratio, 2.0f);
    float& balance = vc.balance[stage];
    balance = 0.99f * balance + 0.01f * ratio;
    const float v = poly[0] * balance * balance + poly[1] * balance + poly[2];
    // The offset follows the polynomial by a thousandth per frame, so single frames hardly move
    // it, and the clamp bounds the drift.
    vc.offset[stage] = std::clamp(0.999f * vc.offset[stage] + 0.001f * v, low, high);
    return vc.offset[stage];
}

} // namespace

void Init_VC_table()
{
    fill();
}

void Init_VC(SignalClassifier& vc)
{
    // The old resampler must go first, because the reset below would overwrite the pointer and
    // leak it.
    Release_VC(vc);
    // The rate survives the reset, so the caller sets it before calling.
    const int32_t rate = vc.rate;
    vc = SignalClassifier{};
    vc.rate = rate;
    for (int i = 0; i < 6; ++i) {
        vc.lagHistory[i] = 20;
        vc.gainHistory[i] = 0.7f;
    }
    std::fill(vc.blockMins, vc.blockMins + 16, 1e30f);
    if (rate == 24000) {
        int error = 0;
        vc.resampler = reinterpret_cast<SpeexResamplerState_*>(speex_resampler_init(1, 24000, 8000, 3, &error));
    }
}

void Release_VC(SignalClassifier& vc)
{
    if (vc.resampler)
        speex_resampler_destroy(reinterpret_cast<SpeexResamplerState*>(vc.resampler));
    // Cleared so that a second release, or the one inside Init_VC, does not free it again.
    vc.resampler = nullptr;
}

void Classify_Signal(const int16_t* frame, SignalClassifier& vc)
{
    // No feature output, and -1 leaves the class to the classifier.
    Classify_Signal_Features(frame, vc, nullptr, -1);
}

void Classify_Signal_Features(const int16_t* frame, SignalClassifier& vc, VCFrameFeatures* features,
                              int forcedClass)
{
    // The new samples go to the place that shiftBuffers freed at the end of the previous frame.
    toNarrowband(frame, vc, vc.speech + kVcHistory + 40);
    highPass(vc);
    vc.zcr = zeroCrossingRate(vc.speech);

    float peak1 = 0, peak2 = 0;
    for (int p = 0; p < kVcFrame; ++p)
        peak1 = std::max(peak1, std::fabs(at(vc.speech, p)));
    for (int p = 40; p < 120; ++p)
        peak2 = std::max(peak2, std::fabs(at(vc.speech, p)));

    const Lpc lpc = lpcAnalysis(vc);
    // The floor limits the prediction gain to 100 dB and keeps the logarithm finite.
    const float pg = -10 * std::log10(std::max(lpc.p10, 1e-10f));
    const float e = dB(double(lpc.r0) / 160 * lpc.p4);
    vc.frameEnergy = e;
    // Must run before trackBackground, which compares against the running minimum updated here.
    minEnergyComp(vc, e);

    if (vc.n < 64) {
        // Plain averages over the frames so far: frame 0 sets the values outright, and at n = 3
        // the old average weighs 3/4.
        const float count = float(vc.n);
        vc.averagePeak = (vc.averagePeak * count + peak1) / (count + 1);
        vc.speechLevel = (vc.speechLevel * count + e) / (count + 1);
        vc.backgroundLevel = 0;
    }
    const float en = vc.speechLevel - vc.backgroundLevel;
    const float averagePeak = std::max(vc.averagePeak, 1.0f);
    const float pr1 = 10 * std::log10(std::max(peak1, 1.0f) / averagePeak);
    const float pr2 = 10 * std::log10(std::max(peak2, 1.0f) / averagePeak);

    residualAndWeighting(vc, lpc);
    const Pitch short40 = pitchSearch(vc, 80, 40);
    const Pitch pitch = pitchSearch(vc, 0, 80);
    // Slot 0 is this frame's; slots 1 to 5 hold the five frames before, which the statistics below
    // use.
    vc.lagHistory[0] = pitch.lag;
    vc.gainHistory[0] = pitch.gain;
    vc.corrHistory[0] = pitch.corr;
    vc.lag = pitch.lag;
    const float gdiff = pitch.gain - short40.gain;
    const float cdiff = pitch.corr - short40.corr;

    double e80 = 0;
    for (int p = 0; p < kVcFrame; ++p)
        e80 += double(at(vc.speech, p)) * at(vc.speech, p);
    float reference = (vc.voicedEnergy[0] + vc.voicedEnergy[1] + vc.voicedEnergy[2] + vc.voicedEnergy[3]) / 4;
    // Until a voiced frame has been stored, half of this frame's energy stands in, which makes er
    // about 3 dB.
    if (reference == 0)
        reference = float(e80 / 2);
    const float er = e80 == 0 ? 0.0f : float(10 * std::log10(e80 / (reference + 0.1)));

    float lagMean = 0;
    for (int i = 1; i <= 5; ++i)
        lagMean += float(vc.lagHistory[i]);
    lagMean /= 5;
    float spread = 0;
    for (int i = 1; i <= 5; ++i)
        spread += (float(vc.lagHistory[i]) - lagMean) * (float(vc.lagHistory[i]) - lagMean);
    spread = std::sqrt(spread / 4);
    vc.smoothedGain = 0.8f * vc.smoothedGain + 0.2f * (vc.gainHistory[1] + vc.gainHistory[2] + vc.gainHistory[3]) / 3;
    // A steady lag with a fair gain over past frames hints at voicing. Between 0.45 and 0.75 the
    // gain is enough only if the previous frame was active; voiceActive still holds that frame's
    // state here. The hint keeps trackBackground from treating the frame as quiet.
    const bool hint = spread < 1.3f && vc.smoothedGain > 0.45f && (vc.smoothedGain > 0.75f || vc.voiceActive);

    // Frames under 15 dB of mean power skip stage 1 and stay class 0, and they neither advance nor
    // reset the counters that switch adaptation.
    const bool gated = dB(double(lpc.r0) / 160) < 15;
    const float d = vc.backgroundLevel / 64;
    int32_t cls = 0;
    float f1[kVcFeatures1];
    f1[0] = en / f_norm[0];
    f1[1] = pr1 / f_norm[1];
    f1[2] = e / f_norm[2];
    f1[3] = pg / f_norm[3];
    f1[4] = 2 * pitch.corr - 1;
    if (features) {
        std::copy(f1, f1 + kVcFeatures1, features->stage1);
        features->gated = gated;
        features->d = d;
        features->zcr = vc.zcr;
    }
    if (!gated) {
        if (vc.n > 128) {
            if (vc.backgroundLevel > 2) {
                vc.lowBackgroundFrames = 0;
                // Adaptation switches on at the eleventh frame in a row with a background above 2,
                // and off the same way. Holding the counter at 10 keeps the condition true on
                // following frames without letting it grow.
                if (++vc.highBackgroundFrames > 10) {
                    vc.adaptation = 1;
                    vc.highBackgroundFrames = 10;
                }
            } else {
                vc.highBackgroundFrames = 0;
                if (++vc.lowBackgroundFrames > 10) {
                    vc.adaptation = 0;
                    vc.lowBackgroundFrames = 10;
                }
            }
        }
        if (vc.adaptation)
            compensate(f1, kVcFeatures1, move_vector1, 0, d);
        for (float& f : f1)
            f = conv_FIX(f);
        // The log-likelihood under mixture 1 minus that under mixture 0, so a positive value
        // favours class 1.
        const float d1 = logLikelihood(f1, kVcFeatures1, kMix1, &mu1[1][0][0], &sig_inv1[1][0][0], sig_det1[1]) -
                         logLikelihood(f1, kVcFeatures1, kMix1, &mu1[0][0][0], &sig_inv1[0][0][0], sig_det1[0]);
        // The fixed threshold of -2.15 leans towards class 1: a d1 of -2 still passes.
        // adaptThreshold changes its counts and offset, so it must run just once per frame and
        // stage.
        const float t1 = vc.adaptation ? adaptThreshold(vc, 0, d1, VAD_corr, -3, 2.5f) - 1 : -2.15f;
        cls = t1 < d1 ? 1 : 0;
        if (features)
            features->d1 = d1;
    }
    if (features)
        features->adaptation = vc.adaptation != 0;
    // A forced class 1 or 2 enters as 1, so that stage 2 runs as for a detected frame; the exact
    // class is put in afterwards.
    if (forcedClass >= 0)
        cls = forcedClass > 0 ? 1 : 0;

    transientDetect(vc, cls, pitch.lag, pitch.corr);

    // When features are collected, stage 2 is also measured for ungated class 0 frames, but its
    // result changes the class only where stage 1 gave 1.
    if (cls == 1 || (features && !gated)) {
        float f2[kVcFeatures2];
        f2[0] = pg / f_norm[3];
        f2[1] = lowToFull(vc) / f_norm[6];
        f2[2] = vc.leastNegTiltSlope / f_norm[7];
        f2[3] = vc.sumPeakSlope / f_norm[8];
        f2[4] = vc.sumCompCorr / f_norm[9];
        f2[5] = vc.leastCompTilt / f_norm[10];
        f2[6] = vc.smoothedSumCompCorr / f_norm[11];
        f2[7] = er / f_norm[12];
        f2[8] = gdiff / f_norm[13];
        f2[9] = cdiff / f_norm[14];
        f2[10] = pr2 / f_norm[15];
        if (features)
            std::copy(f2, f2 + kVcFeatures2, features->stage2);
        if (vc.adaptation)
            compensate(f2, kVcFeatures2, move_vector2, vc.zcr, d);
        for (float& f : f2)
            f = conv_FIX(f);
        const float d2 = logLikelihood(f2, kVcFeatures2, kMix2, &mu2[1][0][0], &sig_inv2[1][0][0], sig_det2[1]) -
                         logLikelihood(f2, kVcFeatures2, kMix2, &mu2[0][0][0], &sig_inv2[0][0][0], sig_det2[0]);
        if (features)
            features->d2 = d2;
        if (cls == 1) {
            const float t2 = vc.adaptation ? adaptThreshold(vc, 1, d2, VUV_corr, -4, 0.5f) + 1 : 1.65f;
            cls = t2 < d2 ? 2 : 1;
        }
    }
    // A forced class is final. Otherwise, without adaptation, a direct change between 0 and 2
    // passes through 1 for a frame; as that 1 becomes previousCls, the next frame can complete the
    // change.
    if (forcedClass >= 0)
        cls = forcedClass;
    else if (!vc.adaptation) {
        if (vc.previousCls == 2 && cls == 0)
            cls = 1;
        else if (vc.previousCls == 0 && cls == 2)
            cls = 1;
    }

    vc.cls = cls;
    vc.previousCls = cls;
    // Only voiced frames enter the reference that er is measured against.
    if (cls == 2) {
        shiftNewestFirst(vc.voicedEnergy);
        vc.voicedEnergy[0] = float(e80);
    }
    vc.voiceActive = cls > 0;
    shiftNewestFirst(vc.lagHistory);
    shiftNewestFirst(vc.gainHistory);
    shiftNewestFirst(vc.corrHistory);

    // Needs the class just stored and the counter before it advances.
    trackBackground(vc, e, peak1, !hint);
    updateVoicing(vc, pitch.corr);
    vc.lostFrames = 0;
    shiftBuffers(vc);
    advanceCounter(vc);
}

void Packet_Loss(SignalClassifier& vc)
{
    // A lost frame repeats the last class, with lag, gain and correlation set to the means of the
    // five frames before.
    vc.cls = vc.previousCls;
    float gain = 0, corr = 0, lag = 0;
    for (int i = 1; i <= 5; ++i) {
        gain += vc.gainHistory[i];
        corr += vc.corrHistory[i];
        lag += float(vc.lagHistory[i]);
    }
    gain /= 5;
    corr /= 5;
    int32_t newestLag = int32_t(lag / 5);
    // From the second loss in a row the values fade and the lag grows by one. As the results enter
    // the histories, later means start from already reduced values.
    if (vc.lostFrames >= 1) {
        gain *= 0.75f;
        corr *= 0.75f;
        newestLag += 1;
    }
    vc.frameEnergy *= 0.9f;
    vc.runningMin *= 0.9f;
    float peak = 0.9f * vc.averagePeak;
    // From the sixth loss in a row the class is 0 and every carried measure is cleared.
    if (vc.lostFrames >= 5) {
        vc.cls = 0;
        newestLag = 0;
        gain = corr = 0;
        vc.frameEnergy = 0;
        vc.runningMin = 0;
        peak = 0;
    }
    vc.lagHistory[0] = newestLag;
    vc.gainHistory[0] = gain;
    vc.corrHistory[0] = corr;
    vc.lag = newestLag;
    // Cleared at the first loss, so that the next 16 kHz frame is not filtered together with
    // samples from before the gap.
    if (vc.lostFrames == 0)
        std::fill(std::begin(vc.wideInput), std::end(vc.wideInput), 0.0f);
    vc.lostFrames = std::min(vc.lostFrames + 1, 16384);

    vc.previousCls = vc.cls;
    // No energy is written after the shift, so the newest voiced energy is counted twice in the
    // reference.
    if (vc.cls == 2)
        shiftNewestFirst(vc.voicedEnergy);
    vc.voiceActive = vc.cls >= 1;
    shiftNewestFirst(vc.lagHistory);
    shiftNewestFirst(vc.gainHistory);
    shiftNewestFirst(vc.corrHistory);

    // The decayed energy and peak stand in for measured ones, and only class 0 counts as quiet.
    trackBackground(vc, vc.frameEnergy, peak, vc.cls == 0);
    updateVoicing(vc, corr);
    // Buffers and counter advance as for a received frame, so the histories stay aligned with
    // time.
    shiftBuffers(vc);
    advanceCounter(vc);
}
