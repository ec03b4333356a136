// The classifier's signal measures over its 8 kHz buffers: pre-processing
// filter, zero crossings, LPC, weighting, open-loop pitch, transient
// measures, band ratio and the mixture likelihoods.
#pragma once

#include "voice_engine/jbcplc/VoiceClassifier.h"

namespace vc_analysis {

// Buffer position p (-150..159) of a classifier buffer.
inline float& at(float* buffer, int p)
{
    return buffer[p + kVcHistory];
}

float conv_FIX(float x);

// ITU-T G.729 pre-processing high-pass (140 Hz) over speech positions 40..119.
void highPass(SignalClassifier& vc);
float zeroCrossingRate(const float* speech);

struct Lpc {
    float a[11] = {}; // A(z) = 1 + sum a[i] z^-i
    float r0 = 0;
    float p4 = 1, p10 = 1;
};
Lpc lpcAnalysis(SignalClassifier& vc);

// Residual and weighted speech of positions 0..119.
void residualAndWeighting(SignalClassifier& vc, const Lpc& lpc);

struct Pitch {
    int32_t lag = 17;
    float gain = 0;
    float corr = 0;
};
// Open-loop search over weighted positions from..from+N-1.
Pitch pitchSearch(SignalClassifier& vc, int from, int N);

// Updates the transient state for the frame with its class and lag.
void transientDetect(SignalClassifier& vc, int32_t cls, int32_t lag, float corr);

float lowToFull(SignalClassifier& vc);

// Noise compensation of a feature vector with its rows m0..m5:
// f = (m0 q + m1 d + m2) f + (m3 q + m4 d + m5).
void compensate(float* f, int dims, const float (*m)[6], float q, float d);

// Log-likelihood of features under one class's mixtures.
float logLikelihood(const float* features, int dims, int mixtures, const float* mu, const float* sigInv,
                    const float* sigDet);

} // namespace vc_analysis
