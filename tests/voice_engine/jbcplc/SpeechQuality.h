// Measures of concealed stretches against the original: log-spectral
// distance and segmental SNR over 20 ms frames.
#pragma once

#include <cstdint>
#include <vector>

namespace jbc_test {

struct Quality {
    double lsdDb = 0;      // mean log-spectral distance
    double segSnrDb = 0;   // mean segmental SNR (frames clamped to -10..35 dB)
    int frames = 0;
};

// Accumulates frame pairs (reference, test) of equal length.
class QualityMeter {
public:
    void add(const int16_t* reference, const int16_t* test, int n);
    Quality result() const;

private:
    double lsd_ = 0, snr_ = 0;
    int frames_ = 0;
};

} // namespace jbc_test
