// Diagonal Gaussian mixtures fitted by expectation-maximisation.
#pragma once

#include <cstdint>
#include <vector>

namespace voice_training {

struct Gmm {
    int mixtures = 0;
    int dims = 0;
    std::vector<double> weight;   // per mixture
    std::vector<double> mean;     // mixture-major, dims per mixture
    std::vector<double> variance; // same layout
};

// data holds rows of dims values. k-means++ seeding and k-means, then EM;
// the same seed gives the same model.
Gmm fitGmm(const std::vector<float>& data, int dims, int mixtures, uint32_t seed, int iterations);

} // namespace voice_training
