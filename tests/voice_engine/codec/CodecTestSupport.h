// What the codec tests share: espeak-ng speech, a sweep, the best normalised
// correlation over a range of delays, and 16-bit little-endian files.
#pragma once

#include "InteropSupport.h"
#include "VoiceCorpus.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace codec_test {

using Pcm = std::vector<int16_t>;

// One spoken sentence at rate; empty when espeak-ng or sox is missing.
inline const Pcm& speech(int rate)
{
    static Pcm cache8k, cache16k;
    Pcm& out = rate == 16000 ? cache16k : cache8k;
    if (!out.empty())
        return out;
    const voice_corpus::Programs programs = voice_corpus::Programs::find();
    if (!programs.complete())
        return out;
    voice_interop::ScratchDir scratch;
    out = voice_corpus::speak(programs, {"Hello, this is a test call, can you hear me well?", "en-us+m7", 160, 45},
                              rate, scratch.path());
    return out;
}

// A logarithmic sweep from 200 Hz to top (a third of the rate by default)
// with a slow amplitude swell, so that the encoders see changing spectra.
inline Pcm sweep(int rate, double seconds, double top = 0)
{
    const size_t n = size_t(rate * seconds);
    const double f0 = 200, f1 = top > 0 ? top : rate / 3.0;
    Pcm out(n);
    double phase = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / n;
        phase += 2 * M_PI * f0 * std::pow(f1 / f0, t) / rate;
        out[i] = int16_t(std::lround((6000 + 4000 * std::sin(2 * M_PI * 3 * t)) * std::sin(phase)));
    }
    return out;
}

// The highest normalised correlation of y shifted by -maxLag..maxLag
// samples against x (a decoder may trim its start as well as delay it).
inline double bestCorrelation(const Pcm& x, const Pcm& y, int maxLag)
{
    double best = -1;
    for (long lag = -maxLag; lag <= maxLag; ++lag) {
        double xy = 0, xx = 0, yy = 0;
        for (long i = std::max(0L, -lag); i < long(x.size()) && i + lag < long(y.size()); ++i) {
            const double a = x[size_t(i)], b = y[size_t(i + lag)];
            xy += a * b;
            xx += a * a;
            yy += b * b;
        }
        if (xx > 0 && yy > 0)
            best = std::max(best, xy / std::sqrt(xx * yy));
    }
    return best;
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

inline void writePcm(const std::string& path, const Pcm& pcm)
{
    std::vector<uint8_t> bytes;
    for (int16_t v : pcm) {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(uint16_t(v) >> 8));
    }
    writeBytes(path, bytes);
}

inline Pcm readPcm(const std::string& path)
{
    const std::vector<uint8_t> bytes = voice_interop::readFile(path);
    Pcm out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return out;
}

} // namespace codec_test
