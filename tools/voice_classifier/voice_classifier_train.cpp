// voice_classifier_train: builds a speech corpus with espeak-ng and
// generated noise, runs the classifier's own feature code over it with the
// labels taken from the clean signal, fits the noise-compensation rows by
// least squares and the two stages' diagonal mixtures by EM (fixed seed),
// and writes the models as a C++ source file.
//   voice_classifier_train OUTPUT.cpp
#include "GmmFit.h"
#include "InteropSupport.h"
#include "VoiceCorpus.h"
#include "voice_engine/jbcplc/VoiceClassifier.h"
#include "voice_engine/jbcplc/VoiceClassifierAnalysis.h"
#include "voice_engine/jbcplc/VoiceClassifierTables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace voice_corpus;
using voice_training::Gmm;

constexpr uint32_t kSeed = 20240611;

const char* const kSentences[] = {
    "The quick brown fox jumps over the lazy dog near the river bank.",
    "Please call me back when you have a moment this afternoon.",
    "We will meet at the station at half past seven tomorrow.",
    "She sells sea shells by the sea shore every summer.",
    "Can you hear me clearly, or should I move closer to the window?",
    "The weather forecast says heavy rain is coming later today.",
    "Thank you for waiting, your call is important to us.",
    "My phone number starts with four, six, nine and two.",
    "A cup of strong coffee helps me think in the morning.",
    "Turn left at the second light and park behind the bakery.",
    "Several thousand people watched the final match on Sunday.",
    "Just a quick reminder that the report is due on Friday.",
};
const char* const kVoices[] = {"en-us", "en-gb", "en-gb-scotland", "en-029"};
const char* const kVariants[] = {"+m1", "+f2", "+m3", "+f4"};
const int kSpeeds[] = {120, 165, 210};
const int kPitches[] = {30, 50, 75};

// A buzz like a held vowel: a sawtooth whose pitch wanders slowly around f0
// and whose level swells and fades.
Pcm glidingBuzz(double f0, double peak, double seconds, uint32_t seed)
{
    std::mt19937 random(seed);
    const double wobble = std::uniform_real_distribution<double>(0.2, 0.8)(random);
    const size_t count = size_t(seconds * 8000);
    Pcm out(count);
    double phase = 0;
    for (size_t i = 0; i < count; ++i) {
        const double t = double(i) / 8000;
        phase = std::fmod(phase + f0 * (1 + 0.08 * std::sin(2 * M_PI * wobble * t)) / 8000, 1.0);
        const double level = peak * (0.6 + 0.4 * std::sin(2 * M_PI * 0.3 * t + wobble));
        out[i] = int16_t(std::lround(level * (2 * phase - 1)));
    }
    return out;
}

struct Frame {
    int label = 0;
    VCFrameFeatures features;
};

std::vector<Frame> analyse(const Pcm& pcm, const std::vector<int>& labels)
{
    SignalClassifier vc;
    vc.rate = 8000;
    Init_VC(vc);
    std::vector<Frame> frames(labels.size());
    for (size_t k = 0; k < labels.size() && (k + 1) * 80 <= pcm.size(); ++k) {
        frames[k].label = labels[k];
        Classify_Signal_Features(pcm.data() + k * 80, vc, &frames[k].features, labels[k]);
    }
    Release_VC(vc);
    return frames;
}

// Least squares of target on the regressors, with a little ridge.
std::vector<double> leastSquares(const std::vector<std::vector<double>>& rows, const std::vector<double>& target)
{
    const size_t p = rows.empty() ? 0 : rows[0].size();
    std::vector<std::vector<double>> m(p, std::vector<double>(p + 1, 0));
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t i = 0; i < p; ++i) {
            for (size_t j = 0; j < p; ++j)
                m[i][j] += rows[r][i] * rows[r][j];
            m[i][p] += rows[r][i] * target[r];
        }
    for (size_t i = 0; i < p; ++i)
        m[i][i] += 1e-6 * double(rows.size());
    for (size_t c = 0; c < p; ++c) {
        size_t pivot = c;
        for (size_t r = c + 1; r < p; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[pivot][c]))
                pivot = r;
        std::swap(m[c], m[pivot]);
        for (size_t r = 0; r < p; ++r) {
            if (r == c || m[c][c] == 0)
                continue;
            const double f = m[r][c] / m[c][c];
            for (size_t j = c; j <= p; ++j)
                m[r][j] -= f * m[c][j];
        }
    }
    std::vector<double> x(p);
    for (size_t i = 0; i < p; ++i)
        x[i] = m[i][i] != 0 ? m[i][p] / m[i][i] : 0;
    return x;
}

struct Pair {
    const Frame* noisy;
    const Frame* clean;
};

// Rows 1.. of one stage's compensation: clean ~ (m0 q + m1 d + m2) f + (m3 q + m4 d + m5),
// with q the zero-crossing rate in stage 2 and absent in stage 1.
void fitMoveVectors(const std::vector<Pair>& pairs, int stage, float (*rows)[6], int dims)
{
    for (int j = 1; j < dims; ++j) {
        std::vector<std::vector<double>> x;
        std::vector<double> y;
        for (const Pair& p : pairs) {
            const VCFrameFeatures& n = p.noisy->features;
            const double f = stage == 1 ? n.stage1[j] : n.stage2[j];
            const double t = stage == 1 ? p.clean->features.stage1[j] : p.clean->features.stage2[j];
            if (stage == 1)
                x.push_back({n.d * f, f, n.d, 1});
            else
                x.push_back({n.zcr * f, n.d * f, f, n.zcr, n.d, 1});
            y.push_back(t);
        }
        const std::vector<double> s = leastSquares(x, y);
        if (stage == 1) {
            const float row[6] = {0, float(s[0]), float(s[1]), 0, float(s[2]), float(s[3])};
            std::copy(row, row + 6, rows[j]);
        } else {
            for (int i = 0; i < 6; ++i)
                rows[j][i] = float(s[size_t(i)]);
        }
    }
}

// The features the decision stage sees at run time.
std::vector<float> presented(const VCFrameFeatures& f, int stage, const float (*rows)[6])
{
    const int dims = stage == 1 ? kVcFeatures1 : kVcFeatures2;
    std::vector<float> v(stage == 1 ? f.stage1 : f.stage2, (stage == 1 ? f.stage1 : f.stage2) + dims);
    if (f.adaptation)
        vc_analysis::compensate(v.data(), dims, rows, stage == 1 ? 0 : f.zcr, f.d);
    for (float& x : v)
        x = vc_analysis::conv_FIX(x);
    return v;
}

std::vector<float> capped(const std::vector<float>& data, int dims, size_t maxRows, uint32_t seed)
{
    const size_t rows = data.size() / size_t(dims);
    if (rows <= maxRows)
        return data;
    std::vector<size_t> order(rows);
    for (size_t i = 0; i < rows; ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(seed));
    std::vector<float> out;
    for (size_t i = 0; i < maxRows; ++i)
        out.insert(out.end(), data.begin() + long(order[i] * size_t(dims)),
                   data.begin() + long((order[i] + 1) * size_t(dims)));
    return out;
}

// One float literal: "0" is no float literal, "0.0f" is.
std::string literal(double value)
{
    char number[32];
    std::snprintf(number, sizeof number, "%.7g", value);
    std::string text = number;
    if (text.find_first_of(".en") == std::string::npos)
        text += ".0";
    return text + "f";
}

// Fully braced initialiser of an array of the given shape, innermost rows
// on one line each.
void printValues(FILE* out, const std::vector<int>& shape, size_t level, const double*& values, int indent)
{
    if (level + 1 == shape.size()) {
        // Long rows wrap after eight values.
        std::fprintf(out, "%*s{", indent, "");
        for (int i = 0; i < shape[level]; ++i) {
            const char* separator = i == 0 ? "" : i % 8 == 0 ? ",\n " : ", ";
            std::fprintf(out, "%s%*s%s", separator, i && i % 8 == 0 ? indent : 0, "", literal(*values++).c_str());
        }
        std::fprintf(out, "},\n");
        return;
    }
    std::fprintf(out, "%*s{\n", indent, "");
    for (int i = 0; i < shape[level]; ++i)
        printValues(out, shape, level + 1, values, indent + 4);
    std::fprintf(out, "%*s},\n", indent, "");
}

void printArray(FILE* out, const char* name, const std::vector<int>& shape, const std::vector<double>& values)
{
    std::string dims;
    for (int d : shape)
        dims += "[" + std::to_string(d) + "]";
    std::fprintf(out, "const float %s%s = {\n", name, dims.c_str());
    const double* at = values.data();
    for (int i = 0; i < shape[0]; ++i) {
        if (shape.size() == 1)
            std::fprintf(out, "    %s,\n", literal(*at++).c_str());
        else
            printValues(out, shape, 1, at, 4);
    }
    std::fprintf(out, "};\n");
}

void writeStage(FILE* out, int stage, const Gmm (&models)[2])
{
    std::vector<double> mu, inv, det;
    for (const Gmm& g : models)
        for (int m = 0; m < g.mixtures; ++m) {
            double constant = std::log(g.weight[size_t(m)]);
            for (int d = 0; d < g.dims; ++d) {
                const double iv = 1 / g.variance[size_t(m * g.dims + d)];
                mu.push_back(g.mean[size_t(m * g.dims + d)]);
                inv.push_back(iv);
                constant += 0.5 * std::log(iv);
            }
            det.push_back(constant);
        }
    const std::string s = std::to_string(stage);
    const int mixtures = models[0].mixtures, dims = models[0].dims;
    printArray(out, ("mu" + s).c_str(), {2, mixtures, dims}, mu);
    printArray(out, ("sig_inv" + s).c_str(), {2, mixtures, dims}, inv);
    printArray(out, ("sig_det" + s).c_str(), {2, mixtures}, det);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: voice_classifier_train OUTPUT.cpp\n");
        return 2;
    }
    const Programs programs = Programs::find();
    if (!programs.complete()) {
        std::fprintf(stderr, "espeak-ng and sox are needed\n");
        return 1;
    }
    Init_VC_table();
    voice_interop::ScratchDir scratch;

    // One stream of every utterance with pauses between them, after 1.5 s
    // of pause so that the background estimate settles.
    Pcm stream = silence(1.5, 8000);
    std::vector<Pcm> talkers(6);
    std::mt19937 random(kSeed);
    for (int i = 0; i < 24; ++i) {
        Utterance u;
        u.text = kSentences[i % 12];
        u.voice = std::string(kVoices[i % 4]) + kVariants[(i / 4) % 4];
        u.speed = kSpeeds[i % 3];
        u.pitch = kPitches[(i / 3) % 3];
        const Pcm speech = speak(programs, u, 8000, scratch.path());
        if (speech.empty()) {
            std::fprintf(stderr, "espeak-ng failed for voice %s\n", u.voice.c_str());
            return 1;
        }
        stream.insert(stream.end(), speech.begin(), speech.end());
        const Pcm pause = silence(std::uniform_real_distribution<double>(0.3, 0.9)(random), 8000);
        stream.insert(stream.end(), pause.begin(), pause.end());
        talkers[size_t(i) % talkers.size()].insert(talkers[size_t(i) % talkers.size()].end(), speech.begin(),
                                                    speech.end());
    }
    const std::vector<int> labels = frameLabels(stream);
    std::fprintf(stderr, "corpus: %zu frames\n", labels.size());

    std::vector<std::vector<Frame>> runs;
    std::vector<size_t> cleanOf; // the clean run each run pairs with
    std::vector<bool> drowned;   // speech at 5 dB SNR or less: too like its noise to teach the mixtures
    std::vector<int> weight;     // copies of each frame in the mixtures' data
    for (double level : {1.0, 0.25}) {
        Pcm clean(stream.size());
        for (size_t i = 0; i < stream.size(); ++i)
            clean[i] = int16_t(std::lround(stream[i] * level));
        const size_t cleanRun = runs.size();
        runs.push_back(analyse(clean, labels));
        cleanOf.push_back(cleanRun);
        drowned.push_back(false);
        weight.push_back(1);
        const Pcm noises[] = {whiteNoise(stream.size(), 1000, kSeed + 1), pinkNoise(stream.size(), 1000, kSeed + 2),
                              hum(stream.size(), 8000, 1000), babble(talkers, stream.size(), 1000)};
        for (const Pcm& noise : noises)
            for (double snr : {30.0, 20.0, 10.0, 5.0, 0.0}) {
                runs.push_back(analyse(mixAtSnr(clean, labels, noise, snr), labels));
                cleanOf.push_back(cleanRun);
                drowned.push_back(snr <= 5);
                weight.push_back(1);
            }
    }

    // Steady sounds alone: noise with nothing else (background throughout)
    // and held buzzes (voiced throughout), each long enough for the
    // background estimate and the adaptation to settle on them.
    const size_t steady = 8 * 8000;
    for (double dbfs : {-15.0, -25.0, -35.0, -45.0, -55.0}) {
        const double level = 32768 * std::pow(10, dbfs / 20);
        for (uint32_t seed : {kSeed + 3, kSeed + 5}) {
            const Pcm noises[] = {whiteNoise(steady, level, seed), pinkNoise(steady, level, seed + 1),
                                  hum(steady, 8000, level * (seed == kSeed + 3 ? 1 : 0.5))};
            for (const Pcm& noise : noises) {
                runs.push_back(analyse(noise, std::vector<int>(steady / 80, 0)));
                // Background alone is what a call mostly carries: weigh it up
                // against the pauses inside speech.
                weight.push_back(4);
            }
        }
    }
    for (double f0 : {85.0, 120.0, 150.0, 180.0, 240.0, 290.0}) {
        for (double peak : {3000.0, 15000.0}) {
            const Pcm buzz = glidingBuzz(f0, peak, 5, kSeed + uint32_t(f0 + peak));
            runs.push_back(analyse(buzz, frameLabels(buzz)));
            weight.push_back(1);
        }
    }
    while (cleanOf.size() < runs.size()) {
        cleanOf.push_back(cleanOf.size()); // unpaired
        drowned.push_back(false);
    }

    // Compensation rows from noisy speech frames to their clean selves.
    std::vector<Pair> pairs;
    for (size_t r = 0; r < runs.size(); ++r) {
        if (cleanOf[r] == r)
            continue;
        for (size_t k = 0; k < runs[r].size(); ++k) {
            const Frame& n = runs[r][k];
            const Frame& c = runs[cleanOf[r]][k];
            if (n.label >= 1 && n.features.adaptation && !n.features.gated && !c.features.gated)
                pairs.push_back({&n, &c});
        }
    }
    float move1[5][6], move2[11][6];
    std::copy(&vc_tables::move_vector1[0][0], &vc_tables::move_vector1[0][0] + 6, move1[0]);
    std::copy(&vc_tables::move_vector2[0][0], &vc_tables::move_vector2[0][0] + 6, move2[0]);
    fitMoveVectors(pairs, 1, move1, kVcFeatures1);
    fitMoveVectors(pairs, 2, move2, kVcFeatures2);
    std::fprintf(stderr, "compensation fitted on %zu frame pairs\n", pairs.size());

    std::vector<float> data1[2], data2[2];
    for (size_t r = 0; r < runs.size(); ++r)
        for (const Frame& f : runs[r]) {
            if (f.features.gated || (drowned[r] && f.label >= 1))
                continue;
            const std::vector<float> v1 = presented(f.features, 1, move1);
            for (int copy = 0; copy < weight[r]; ++copy)
                data1[f.label >= 1].insert(data1[f.label >= 1].end(), v1.begin(), v1.end());
            if (f.label >= 1) {
                const std::vector<float> v2 = presented(f.features, 2, move2);
                data2[f.label == 2].insert(data2[f.label == 2].end(), v2.begin(), v2.end());
            }
        }
    Gmm stage1[2], stage2[2];
    for (int c = 0; c < 2; ++c) {
        std::fprintf(stderr, "stage 1 class %d: %zu frames; stage 2 class %d: %zu frames\n", c,
                     data1[c].size() / kVcFeatures1, c, data2[c].size() / kVcFeatures2);
        stage1[c] = voice_training::fitGmm(capped(data1[c], kVcFeatures1, 100000, kSeed + 10 + c), kVcFeatures1,
                                           vc_tables::kMix1, kSeed + 20 + c, 40);
        stage2[c] = voice_training::fitGmm(capped(data2[c], kVcFeatures2, 80000, kSeed + 30 + c), kVcFeatures2,
                                           vc_tables::kMix2, kSeed + 40 + c, 40);
    }

    FILE* out = std::fopen(argv[1], "w");
    if (!out)
        return 1;
    std::fprintf(out, "// Trained models of the voice classifier. Written by tools/voice_classifier\n"
                      "// (voice_classifier_train); do not edit by hand.\n"
                      "#include \"voice_engine/jbcplc/VoiceClassifierTables.h\"\n\nnamespace vc_tables {\n\n");
    writeStage(out, 1, stage1);
    writeStage(out, 2, stage2);
    std::vector<double> m1(&move1[0][0], &move1[0][0] + 30), m2(&move2[0][0], &move2[0][0] + 66);
    printArray(out, "move_vector1", {5, 6}, m1);
    printArray(out, "move_vector2", {11, 6}, m2);
    std::fprintf(out, "\n} // namespace vc_tables\n");
    std::fclose(out);
    return 0;
}
