// Measures of concealed stretches against the original: log-spectral
// distance and segmental SNR over 20 ms frames.
#include "SpeechQuality.h"

#include <algorithm>
#include <cmath>

namespace jbc_test {

namespace {

// Power spectrum of a Hann-windowed frame zero-padded to 512 points, in dB.
std::vector<double> spectrumDb(const int16_t* x, int n)
{
    constexpr int kPoints = 512;
    std::vector<double> out(kPoints / 2 + 1);
    for (size_t k = 0; k < out.size(); ++k) {
        double re = 0, im = 0;
        for (int i = 0; i < n; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / (n - 1));
            const double a = -2.0 * M_PI * double(k) * i / kPoints;
            re += w * x[i] * std::cos(a);
            im += w * x[i] * std::sin(a);
        }
        out[k] = 10.0 * std::log10(re * re + im * im + 1e3); // floor near the 16-bit noise
    }
    return out;
}

} // namespace

void QualityMeter::add(const int16_t* reference, const int16_t* test, int n)
{
    const auto a = spectrumDb(reference, n), b = spectrumDb(test, n);
    double d = 0;
    for (size_t k = 0; k < a.size(); ++k)
        d += (a[k] - b[k]) * (a[k] - b[k]);
    lsd_ += std::sqrt(d / double(a.size()));
    double signal = 0, noise = 0;
    for (int i = 0; i < n; ++i) {
        signal += double(reference[i]) * reference[i];
        noise += double(reference[i] - test[i]) * (reference[i] - test[i]);
    }
    snr_ += std::clamp(10.0 * std::log10((signal + 1.0) / (noise + 1.0)), -10.0, 35.0);
    ++frames_;
}

Quality QualityMeter::result() const
{
    Quality q;
    q.frames = frames_;
    if (frames_) {
        q.lsdDb = lsd_ / frames_;
        q.segSnrDb = snr_ / frames_;
    }
    return q;
}

} // namespace jbc_test
