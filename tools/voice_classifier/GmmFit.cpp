// EM with a variance floor, so that no mixture collapses onto a few
// repeated feature values (the features are quantised to 1/32768).
#include "GmmFit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace voice_training {

namespace {

constexpr double kVarianceFloor = 1e-4;

double distance2(const float* x, const double* c, int dims)
{
    double sum = 0;
    for (int d = 0; d < dims; ++d)
        sum += (x[d] - c[d]) * (x[d] - c[d]);
    return sum;
}

} // namespace

Gmm fitGmm(const std::vector<float>& data, int dims, int mixtures, uint32_t seed, int iterations)
{
    const size_t n = data.size() / size_t(dims);
    std::mt19937 random(seed);
    Gmm g;
    g.mixtures = mixtures;
    g.dims = dims;
    g.weight.assign(size_t(mixtures), 1.0 / mixtures);
    g.mean.assign(size_t(mixtures * dims), 0);
    g.variance.assign(size_t(mixtures * dims), 1);

    // k-means++ seeding.
    std::vector<double> nearest(n, std::numeric_limits<double>::max());
    size_t pick = std::uniform_int_distribution<size_t>(0, n - 1)(random);
    for (int m = 0; m < mixtures; ++m) {
        for (int d = 0; d < dims; ++d)
            g.mean[size_t(m * dims + d)] = data[pick * size_t(dims) + size_t(d)];
        double total = 0;
        for (size_t i = 0; i < n; ++i) {
            nearest[i] = std::min(nearest[i], distance2(&data[i * size_t(dims)], &g.mean[size_t(m * dims)], dims));
            total += nearest[i];
        }
        double target = std::uniform_real_distribution<double>(0, total)(random);
        pick = 0;
        for (size_t i = 0; i < n; ++i) {
            target -= nearest[i];
            if (target <= 0) {
                pick = i;
                break;
            }
        }
    }

    // A few k-means passes give the starting means and variances.
    std::vector<int> owner(n, 0);
    for (int pass = 0; pass < 8; ++pass) {
        for (size_t i = 0; i < n; ++i) {
            double best = std::numeric_limits<double>::max();
            for (int m = 0; m < mixtures; ++m) {
                const double dist = distance2(&data[i * size_t(dims)], &g.mean[size_t(m * dims)], dims);
                if (dist < best) {
                    best = dist;
                    owner[i] = m;
                }
            }
        }
        std::vector<double> sum(size_t(mixtures * dims), 0), sum2(size_t(mixtures * dims), 0);
        std::vector<double> count(static_cast<size_t>(mixtures), 0);
        for (size_t i = 0; i < n; ++i) {
            count[size_t(owner[i])] += 1;
            for (int d = 0; d < dims; ++d) {
                const double v = data[i * size_t(dims) + size_t(d)];
                sum[size_t(owner[i] * dims + d)] += v;
                sum2[size_t(owner[i] * dims + d)] += v * v;
            }
        }
        for (int m = 0; m < mixtures; ++m) {
            if (count[size_t(m)] < 1)
                continue;
            g.weight[size_t(m)] = count[size_t(m)] / double(n);
            for (int d = 0; d < dims; ++d) {
                const size_t at = size_t(m * dims + d);
                g.mean[at] = sum[at] / count[size_t(m)];
                g.variance[at] = std::max(sum2[at] / count[size_t(m)] - g.mean[at] * g.mean[at], kVarianceFloor);
            }
        }
    }

    std::vector<double> resp(static_cast<size_t>(mixtures));
    for (int iteration = 0; iteration < iterations; ++iteration) {
        std::vector<double> w(size_t(mixtures), 0), sum(size_t(mixtures * dims), 0), sum2(size_t(mixtures * dims), 0);
        std::vector<double> constant(static_cast<size_t>(mixtures));
        for (int m = 0; m < mixtures; ++m) {
            double c = std::log(std::max(g.weight[size_t(m)], 1e-12));
            for (int d = 0; d < dims; ++d)
                c -= 0.5 * std::log(2 * M_PI * g.variance[size_t(m * dims + d)]);
            constant[size_t(m)] = c;
        }
        for (size_t i = 0; i < n; ++i) {
            const float* x = &data[i * size_t(dims)];
            double top = -std::numeric_limits<double>::max();
            for (int m = 0; m < mixtures; ++m) {
                double q = 0;
                for (int d = 0; d < dims; ++d) {
                    const size_t at = size_t(m * dims + d);
                    q += (x[d] - g.mean[at]) * (x[d] - g.mean[at]) / g.variance[at];
                }
                resp[size_t(m)] = constant[size_t(m)] - 0.5 * q;
                top = std::max(top, resp[size_t(m)]);
            }
            double total = 0;
            for (double& r : resp) {
                r = std::exp(r - top);
                total += r;
            }
            for (int m = 0; m < mixtures; ++m) {
                const double r = resp[size_t(m)] / total;
                w[size_t(m)] += r;
                for (int d = 0; d < dims; ++d) {
                    sum[size_t(m * dims + d)] += r * x[d];
                    sum2[size_t(m * dims + d)] += r * x[d] * x[d];
                }
            }
        }
        for (int m = 0; m < mixtures; ++m) {
            if (w[size_t(m)] < 1e-6)
                continue; // an empty mixture keeps its last values
            g.weight[size_t(m)] = w[size_t(m)] / double(n);
            for (int d = 0; d < dims; ++d) {
                const size_t at = size_t(m * dims + d);
                g.mean[at] = sum[at] / w[size_t(m)];
                g.variance[at] = std::max(sum2[at] / w[size_t(m)] - g.mean[at] * g.mean[at], kVarianceFloor);
            }
        }
    }
    return g;
}

} // namespace voice_training
