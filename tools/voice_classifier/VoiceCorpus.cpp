// Corpus building blocks shared by the training program and the tests.
#include "VoiceCorpus.h"

#include "InteropSupport.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>

namespace voice_corpus {

namespace {

constexpr double kProgramSeconds = 60;

Pcm readRaw(const std::string& path)
{
    const voice_interop::Bytes bytes = voice_interop::readFile(path);
    Pcm pcm(bytes.size() / 2);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8));
    return pcm;
}

Pcm scaled(const std::vector<double>& x, double rmsWanted)
{
    double sum = 0;
    for (double v : x)
        sum += v * v;
    const double gain = sum > 0 ? rmsWanted / std::sqrt(sum / double(x.size())) : 0;
    Pcm out(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        out[i] = int16_t(std::clamp(std::lround(x[i] * gain), -32768L, 32767L));
    return out;
}

} // namespace

Programs Programs::find()
{
    return {voice_interop::findProgram("espeak-ng"), voice_interop::findProgram("sox")};
}

Pcm speak(const Programs& programs, const Utterance& u, int rate, const std::string& scratch)
{
    const std::string wav = scratch + "/utterance.wav", raw = scratch + "/utterance.raw";
    if (voice_interop::run({programs.espeak, "-v", u.voice, "-s", std::to_string(u.speed), "-p",
                            std::to_string(u.pitch), "-w", wav, u.text},
                           scratch + "/espeak.log", kProgramSeconds) != 0)
        return {};
    // No dither: sox would otherwise add fresh random noise on every run.
    if (voice_interop::run({programs.sox, "-D", wav, "-t", "raw", "-r", std::to_string(rate), "-e", "signed", "-b", "16",
                            "-c", "1", raw},
                           scratch + "/sox.log", kProgramSeconds) != 0)
        return {};
    return readRaw(raw);
}

Pcm resample(const Programs& programs, const Pcm& pcm, int from, int to, const std::string& scratch)
{
    const std::string in = scratch + "/resample_in.raw", out = scratch + "/resample_out.raw";
    {
        std::ofstream file(in, std::ios::binary);
        file.write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(pcm.size() * 2));
    }
    const std::string format[] = {"-t", "raw", "-e", "signed", "-b", "16", "-c", "1"};
    std::vector<std::string> argv = {programs.sox, "-D"};
    argv.insert(argv.end(), std::begin(format), std::end(format));
    argv.insert(argv.end(), {"-r", std::to_string(from), in});
    argv.insert(argv.end(), std::begin(format), std::end(format));
    argv.insert(argv.end(), {"-r", std::to_string(to), out});
    if (voice_interop::run(argv, scratch + "/sox.log", kProgramSeconds) != 0)
        return {};
    return readRaw(out);
}

Pcm silence(double seconds, int rate)
{
    return Pcm(size_t(seconds * rate), 0);
}

Pcm whiteNoise(size_t count, double rmsWanted, uint32_t seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> normal;
    std::vector<double> x(count);
    for (double& v : x)
        v = normal(random);
    return scaled(x, rmsWanted);
}

Pcm pinkNoise(size_t count, double rmsWanted, uint32_t seed)
{
    // White noise through a filter with a -3 dB per octave slope (a sum of
    // first-order sections spread over the band).
    std::mt19937 random(seed);
    std::normal_distribution<double> normal;
    double b[7] = {};
    std::vector<double> x(count);
    for (double& v : x) {
        const double w = normal(random);
        b[0] = 0.99886 * b[0] + w * 0.0555179;
        b[1] = 0.99332 * b[1] + w * 0.0750759;
        b[2] = 0.96900 * b[2] + w * 0.1538520;
        b[3] = 0.86650 * b[3] + w * 0.3104856;
        b[4] = 0.55000 * b[4] + w * 0.5329522;
        b[5] = -0.7616 * b[5] - w * 0.0168980;
        v = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362;
        b[6] = w * 0.115926;
    }
    return scaled(x, rmsWanted);
}

Pcm hum(size_t count, int rate, double rmsWanted)
{
    std::vector<double> x(count);
    for (size_t i = 0; i < count; ++i) {
        const double t = double(i) / rate;
        for (int h = 1; h <= 9; h += 2)
            x[i] += std::sin(2 * M_PI * 50 * h * t + h) / h;
    }
    return scaled(x, rmsWanted);
}

Pcm babble(const std::vector<Pcm>& talkers, size_t count, double rmsWanted)
{
    std::vector<double> x(count);
    for (size_t t = 0; t < talkers.size(); ++t) {
        const Pcm& talker = talkers[t];
        if (talker.empty())
            continue;
        const size_t offset = (t * 7919) % talker.size();
        for (size_t i = 0; i < count; ++i)
            x[i] += talker[(i + offset) % talker.size()];
    }
    return scaled(x, rmsWanted);
}

Pcm sawtooth(double frequency, int rate, size_t count, double peak)
{
    Pcm out(count);
    for (size_t i = 0; i < count; ++i) {
        const double phase = std::fmod(frequency * double(i) / rate, 1.0);
        out[i] = int16_t(std::lround(peak * (2 * phase - 1)));
    }
    return out;
}

double rms(const Pcm& x)
{
    double sum = 0;
    for (int16_t v : x)
        sum += double(v) * v;
    return x.empty() ? 0 : std::sqrt(sum / double(x.size()));
}

Pcm mixAtSnr(const Pcm& clean, const std::vector<int>& labels, const Pcm& noise, double snrDb)
{
    double speech = 0;
    size_t speechSamples = 0;
    for (size_t k = 0; k < labels.size(); ++k) {
        if (!labels[k])
            continue;
        for (size_t i = k * 80; i < std::min(clean.size(), k * 80 + 80); ++i, ++speechSamples)
            speech += double(clean[i]) * clean[i];
    }
    const double noisePower = rms(noise) * rms(noise);
    const double gain =
        speechSamples && noisePower > 0 ? std::sqrt(speech / double(speechSamples) / noisePower / std::pow(10, snrDb / 10)) : 0;
    Pcm out(clean.size());
    for (size_t i = 0; i < clean.size(); ++i) {
        const double v = clean[i] + gain * (noise.empty() ? 0 : noise[i % noise.size()]);
        out[i] = int16_t(std::clamp(std::lround(v), -32768L, 32767L));
    }
    return out;
}

std::vector<int> frameLabels(const Pcm& x)
{
    const size_t frames = x.size() / 80;
    auto sample = [&](long i) { return i >= 0 && size_t(i) < x.size() ? double(x[size_t(i)]) : 0.0; };
    std::vector<double> energy(frames);
    double loudest = 0;
    for (size_t k = 0; k < frames; ++k) {
        for (long i = long(k) * 80 - 40; i < long(k) * 80 + 40; ++i)
            energy[k] += sample(i) * sample(i);
        loudest = std::max(loudest, energy[k]);
    }
    std::vector<int> labels(frames, 0);
    for (size_t k = 0; k < frames; ++k) {
        // Speech: within 40 dB of the loudest frame and clearly above zero.
        if (energy[k] < loudest * 1e-4 || energy[k] < 80 * 100.0)
            continue;
        labels[k] = 1;
        // Voiced: a strong normalised autocorrelation at some pitch lag over
        // the frame and the 60 samples around it.
        const long from = long(k) * 80 - 70, to = long(k) * 80 + 70;
        double best = 0;
        for (long lag = 20; lag <= 147; ++lag) {
            double c = 0, e0 = 0, e1 = 0;
            for (long i = from; i < to; ++i) {
                c += sample(i) * sample(i - lag);
                e0 += sample(i) * sample(i);
                e1 += sample(i - lag) * sample(i - lag);
            }
            if (e0 > 0 && e1 > 0)
                best = std::max(best, c / std::sqrt(e0 * e1));
        }
        if (best > 0.6)
            labels[k] = 2;
    }
    return labels;
}

} // namespace voice_corpus
