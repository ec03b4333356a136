// Measures of test signals: tones, a least-squares sine fit and SINAD.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace voice_signal {

inline std::vector<int16_t> tone(double frequency, double rate, double amplitude, size_t count, double phase = 0)
{
    std::vector<int16_t> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = int16_t(std::lround(amplitude * std::sin(2 * M_PI * frequency * double(i) / rate + phase)));
    return out;
}

struct SineFit {
    double amplitude = 0;
    double signalPower = 0;
    double residualPower = 0;
    double sinadDb() const { return 10 * std::log10(signalPower / std::max(residualPower, 1e-12)); }
};

// Fits a cos + b sin + c at the frequency over x[from..to) and keeps what
// is left as noise and distortion.
inline SineFit fitSine(const std::vector<double>& x, double frequency, double rate, size_t from, size_t to)
{
    double m[3][3] = {}, v[3] = {};
    for (size_t i = from; i < to; ++i) {
        const double w = 2 * M_PI * frequency * double(i) / rate;
        const double basis[3] = {std::cos(w), std::sin(w), 1};
        for (int r = 0; r < 3; ++r) {
            v[r] += basis[r] * x[i];
            for (int c = 0; c < 3; ++c)
                m[r][c] += basis[r] * basis[c];
        }
    }
    // Gaussian elimination of the 3 x 3 normal equations.
    for (int p = 0; p < 3; ++p)
        for (int r = p + 1; r < 3; ++r) {
            const double f = m[r][p] / m[p][p];
            for (int c = p; c < 3; ++c)
                m[r][c] -= f * m[p][c];
            v[r] -= f * v[p];
        }
    double s[3];
    for (int r = 2; r >= 0; --r) {
        s[r] = v[r];
        for (int c = r + 1; c < 3; ++c)
            s[r] -= m[r][c] * s[c];
        s[r] /= m[r][r];
    }
    SineFit fit;
    fit.amplitude = std::hypot(s[0], s[1]);
    fit.signalPower = fit.amplitude * fit.amplitude / 2;
    for (size_t i = from; i < to; ++i) {
        const double w = 2 * M_PI * frequency * double(i) / rate;
        const double e = x[i] - (s[0] * std::cos(w) + s[1] * std::sin(w) + s[2]);
        fit.residualPower += e * e;
    }
    fit.residualPower /= double(to - from);
    return fit;
}

inline std::vector<double> toDouble(const std::vector<int16_t>& x)
{
    return {x.begin(), x.end()};
}

inline double rms(const std::vector<int16_t>& x, size_t from = 0)
{
    double sum = 0;
    for (size_t i = from; i < x.size(); ++i)
        sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(x.size() - from));
}

} // namespace voice_signal
