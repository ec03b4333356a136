// Classifies each decoded 10 ms frame as background (0), unvoiced or
// transient speech (1) or voiced speech (2) and estimates its pitch lag, for
// the jitter buffer's stretching, dropping and loss concealment.
#pragma once

#include <cstdint>

struct SpeexResamplerState_;

inline constexpr int kVcFrame = 80;        // 10 ms at 8 kHz
inline constexpr int kVcHistory = 150;     // buffer positions -150..-1
inline constexpr int kVcBuffer = 310;      // positions -150..159
inline constexpr int kVcWideHistory = 64;  // 16 kHz decimator history
inline constexpr int kVcFeatures1 = 5;
inline constexpr int kVcFeatures2 = 11;

struct SignalClassifier {
    int64_t n = 0; // frames since initialisation; 255 continues at 240

    float speech[kVcBuffer] = {};   // position p at [p + 150]
    float residual[kVcBuffer] = {};
    float weighted[kVcBuffer] = {};

    // Newest first; entry 0 is the current frame's once it is analysed.
    int32_t lagHistory[6] = {};
    float gainHistory[6] = {};
    float corrHistory[6] = {};

    int32_t voicingCurrent = 1;
    int32_t voicingPrevious = 0;

    float runningMin = 1e30f;
    float frameEnergy = 0;
    float historyMin = 1e30f;
    float blockMins[16] = {};
    float blockMin = 1e30f;

    float backgroundLevel = 0;
    float speechLevel = 0;
    float averagePeak = 0;
    int32_t voiceActive = 0;

    // Transient detector.
    float bgTilt = 0;
    float bgCorr = 0;
    float tiltHistory[4] = {}; // oldest first
    float sumCompCorr = 0;
    float leastNegTiltSlope = 0;
    float sumPeakSlope = 0;
    float smoothedGain = 0.5f;
    float smoothedSumCompCorr = 0;
    float leastCompTilt = 0;

    int32_t cls = 0;
    int32_t previousCls = 0;
    int32_t lag = 0; // the current open-loop lag, 8 kHz samples

    float voicedEnergy[6] = {}; // newest first
    float peakHistory[4] = {};  // oldest first
    float bgSubframeEnergy = 0;
    float bgPeak = 0;

    int32_t lostFrames = 0;

    // 64 samples of history, then the current 160 samples.
    float wideInput[kVcWideHistory + 160] = {};
    float hpIn[2] = {};  // x(n-1), x(n-2)
    float hpOut[2] = {}; // y(n-1), y(n-2)
    float zcr = 0;

    // Stage 1 and 2 adaptive thresholds.
    float balance[2] = {0.5f, 1.5f};
    float offset[2] = {0, 0};
    int32_t negativeCount[2] = {};
    int32_t positiveCount[2] = {};

    int32_t highBackgroundFrames = 0;
    int32_t lowBackgroundFrames = 0;
    int32_t adaptation = 0;

    int32_t rate = 8000; // 8000, 16000 or 24000; set before Init_VC
    SpeexResamplerState_* resampler = nullptr;
};

// What one frame showed the decision stages; filled for the training tool.
struct VCFrameFeatures {
    bool gated = false;          // below the energy gate: class 0 without stages
    float stage1[kVcFeatures1];  // normalised, before compensation
    float stage2[kVcFeatures2];
    float d = 0;                 // background level / 64
    float zcr = 0;
    bool adaptation = false;
    float d1 = 0, d2 = 0;        // log-likelihood differences (stage 2 only
                                 // when stage 1 said speech)
};

// Fills the process-wide tables; once, before any classifier runs.
void Init_VC_table();
// Every field to its initial value; creates the 24 kHz resampler.
void Init_VC(SignalClassifier& vc);
// Destroys the resampler.
void Release_VC(SignalClassifier& vc);

// One 10 ms frame of 80, 160 or 240 samples (by vc.rate): sets vc.cls, vc.lag.
void Classify_Signal(const int16_t* frame, SignalClassifier& vc);
// Advances the record for one lost frame.
void Packet_Loss(SignalClassifier& vc);

// Classify_Signal for the training tool: reports the features, and with
// forcedClass 0..2 takes that class in place of the decision so that the
// classifier's state follows the labels.
void Classify_Signal_Features(const int16_t* frame, SignalClassifier& vc, VCFrameFeatures* features,
                              int forcedClass);
