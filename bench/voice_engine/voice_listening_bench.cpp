// voice_listening_bench: what a listener hears. Speech by espeak-ng goes
// through each send codec (SILK, AMR-WB, AMR-NB), our RTP and SRTP, a loss
// and jitter model with a fixed seed, the session's receive path, the
// jitter buffer and the playout steps to the loopback speaker, in virtual
// time. Each condition is compared with the same packets decoded without
// loss by our decoder, 20 ms window by window at the playout's delay:
// dropouts (windows of speech more than 20 dB below the reference, counted
// as runs and their length; those starting on a lost frame after a pause
// apart), the level difference, the segmental SNR
// (windows clamped to -10..35 dB) and the peak against the reference's. At
// 5 % random loss the codec's outside decoder (FFmpeg's for AMR, silk-wasm
// under Node for SILK) decodes the same packets with its own concealment,
// measured against its own lossless decode; for AMR FFmpeg's opencore
// decoders as well. Goals (docs/voice-media-benchmark.md):
// no dropout from isolated single losses; at 5 % loss segmental SNR within
// 3 dB of the outside decoder; no peak above the reference peak + 1 dB; with
// repeated and late packets (nothing lost) no dropout and segmental SNR
// within 1 dB of the lossless row.
//   voice_listening_bench [--seed N]
#include "engine/CallPath.h"

#include "InteropSupport.h"
#include "VoiceCorpus.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using call_path::Bytes;
using call_path::CodecChoice;
using call_path::Pcm;
using call_path::SentPacket;

struct Condition {
    const char* name;
    double loss = 0;        // independent random loss
    int isolatedEvery = 0;  // one packet in this many lost, none near another
    double burstStart = 0;  // chance that a burst of 2 or 3 losses starts
    double jitterMs = 0;    // extra delay, uniform in 0..jitterMs
    bool outside = false;   // also the outside decoder on the same packets
    double duplicate = 0;   // chance that a packet arrives twice, the copy 3 ms after it
    double oneLate = 0;     // chance that a packet is held back 25 ms, behind the next one
};

const Condition kConditions[] = {
    {"no loss"},
    {"single losses, 1 in 25", 0, 25},
    {"random 3 %", 0.03},
    {"random 5 %", 0.05, 0, 0, 0, true},
    {"random 10 %", 0.10},
    {"bursts of 2-3, 2 % start", 0, 0, 0.02},
    {"jitter 0-40 ms", 0, 0, 0, 40},
    {"random 5 %, jitter 0-40 ms", 0.05, 0, 0, 40},
    {"5 % repeated, 5 % one late", 0, 0, 0, 0, false, 0.05, 0.05},
};

struct Measures {
    int dropouts = 0;
    int lostOnsets = 0; // dropouts that start on a lost frame with a pause before it
    int dropoutMs = 0;
    double levelDb = 0;
    double segSnrDb = 0;
    double peakDb = 0;
    int lost = 0;
};

int peakOf(const Pcm& pcm)
{
    int peak = 1;
    for (int16_t v : pcm)
        peak = std::max(peak, std::abs(int(v)));
    return peak;
}

// The reference's RMS over the last 10 ms before window k.
double levelBefore(const Pcm& reference, size_t k, size_t window)
{
    if (k == 0)
        return 0;
    double sum = 0;
    for (size_t i = k * window - window / 2; i < k * window; ++i)
        sum += double(reference[i]) * reference[i];
    return std::sqrt(sum / double(window / 2));
}

// A dropout that starts on a lost frame after a pause (a word's first
// sounds lost) has nothing before it to continue; those are counted apart.
Measures measure(const Pcm& reference, const Pcm& played, int rate, const std::vector<bool>& lost = {})
{
    const auto windows = call_path::compareWindows(reference, played, rate, rate / 2);
    const size_t window = size_t(rate / 50);
    Measures m;
    double refEnergy = 0, playedEnergy = 0, snr = 0;
    int speech = 0;
    bool inDropout = false;
    for (size_t k = 0; k < windows.size(); ++k) {
        const call_path::WindowMeasure& w = windows[k];
        if (w.referenceRms <= 100) { // a pause: neither a dropout nor speech
            inDropout = false;
            continue;
        }
        ++speech;
        refEnergy += w.referenceRms * w.referenceRms;
        playedEnergy += w.playedRms * w.playedRms;
        snr += w.snrDb;
        const bool down = w.playedRms < w.referenceRms / 10;
        if (down) {
            m.dropoutMs += 20;
            if (!inDropout) {
                ++m.dropouts;
                if (k < lost.size() && lost[k] && levelBefore(reference, k, window) <= 100)
                    ++m.lostOnsets;
            }
        }
        inDropout = down;
    }
    m.levelDb = speech ? 10 * std::log10(std::max(playedEnergy, 1.0) / std::max(refEnergy, 1.0)) : 0;
    m.segSnrDb = speech ? snr / speech : 0;
    m.peakDb = 20 * std::log10(double(peakOf(played)) / peakOf(reference));
    return m;
}

std::vector<bool> lossPattern(size_t count, const Condition& c, std::mt19937& rng)
{
    std::vector<bool> lost(count, false);
    std::uniform_real_distribution<double> u(0, 1);
    for (size_t i = 10; i < count; ++i) { // the first packets start the stream
        if (c.isolatedEvery && i % size_t(c.isolatedEvery) == 0)
            lost[i] = true;
        if (c.loss > 0 && u(rng) < c.loss)
            lost[i] = true;
        if (c.burstStart > 0 && u(rng) < c.burstStart) {
            const size_t length = u(rng) < 0.5 ? 2 : 3;
            for (size_t k = 0; k < length && i + k < count; ++k)
                lost[i + k] = true;
            i += length;
        }
    }
    return lost;
}

// The outside decoders, run as programs on a file of the same packets.
class OutsideDecoder {
public:
    OutsideDecoder()
    {
        ffmpeg_ = voice_interop::findProgram("ffmpeg");
        node_ = voice_interop::findProgram("node");
        struct stat st {};
        if (::stat(VQ_SILK_WASM_DIR "/lib/index.cjs", &st) != 0)
            node_.clear();
    }

    bool available(const CodecChoice& c) const
    {
        return std::strcmp(c.name, "SILK") == 0 ? !node_.empty() : !ffmpeg_.empty();
    }

    // A lost packet goes in as the file form's missing frame: an AMR frame
    // without data, a SILK entry of length 0.
    Pcm decode(const CodecChoice& c, const std::vector<SentPacket>& packets, const std::vector<bool>& lost,
               bool opencore = false)
    {
        const bool silk = std::strcmp(c.name, "SILK") == 0;
        const bool wide = std::strcmp(c.name, "AMR-WB") == 0;
        Bytes file;
        if (silk) {
            const char magic[] = "#!SILK_V3";
            file.push_back(0x02);
            file.insert(file.end(), magic, magic + std::strlen(magic));
        } else {
            const std::string magic = wide ? "#!AMR-WB\n" : "#!AMR\n";
            file.insert(file.end(), magic.begin(), magic.end());
        }
        for (size_t i = 0; i < packets.size(); ++i) {
            const Bytes& p = packets[i].payload;
            const bool gone = i < lost.size() && lost[i];
            if (silk) {
                const size_t n = gone ? 0 : p.size();
                file.push_back(uint8_t(n));
                file.push_back(uint8_t(n >> 8));
                if (!gone)
                    file.insert(file.end(), p.begin(), p.end());
            } else if (gone || p.size() < 2) {
                file.push_back(uint8_t(15 << 3 | 4));
            } else {
                file.push_back(uint8_t(p[1] & 0x7C));
                file.insert(file.end(), p.begin() + 2, p.end());
            }
        }
        const std::string in = dir_.file("in"), out = dir_.file("out.raw");
        std::remove(out.c_str());
        FILE* f = std::fopen(in.c_str(), "wb");
        if (!f)
            return {};
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
        if (silk)
            voice_interop::run({node_, VQ_SILK_PEER_SCRIPT, "decode", in, out, std::to_string(c.rate), VQ_SILK_WASM_DIR},
                               dir_.file("node.log"), 120);
        else
            voice_interop::run({ffmpeg_, "-hide_banner", "-loglevel", "error", "-y", "-c:a", opencore ? (wide ? "libopencore_amrwb" : "libopencore_amrnb") : (wide ? "amrwb" : "amrnb"),
                                "-i", in, "-f", "s16le", "-ac", "1", "-ar",
                                std::to_string(c.rate), out},
                               dir_.file("ffmpeg.log"), 120);
        const Bytes bytes = voice_interop::readFile(out);
        Pcm pcm(bytes.size() / 2);
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
        return pcm;
    }

private:
    std::string ffmpeg_, node_;
    voice_interop::ScratchDir dir_;
};

Pcm speechAt(int rate)
{
    const voice_corpus::Programs programs = voice_corpus::Programs::find();
    if (!programs.complete())
        return {};
    voice_interop::ScratchDir scratch;
    const voice_corpus::Utterance utterances[] = {
        {"Hello, this is a test call, can you hear me well?", "en-us+m7", 160, 45},
        {"The weather was cold this morning, but the sun came out after lunch.", "en-us+f3", 150, 60},
        {"Please call me back when you have read the message I sent you.", "en+m3", 170, 40},
        {"Seven, eight, nine: the numbers are on the paper beside the phone.", "en-us+f2", 155, 55},
        {"We will meet at the station at half past six and walk from there.", "en+m1", 165, 50},
    };
    Pcm out;
    for (const auto& u : utterances) {
        const Pcm s = voice_corpus::speak(programs, u, rate, scratch.path());
        out.insert(out.end(), s.begin(), s.end());
        out.insert(out.end(), size_t(rate / 4), 0); // a breath between sentences
    }
    return out;
}

void printRow(const char* codec, const char* condition, const Measures& m)
{
    std::printf("| %-6s | %-28s | %4d | %8d | %10d | %8.1f | %9.1f | %8.1f |\n", codec, condition, m.lost, m.dropouts,
                m.dropoutMs, m.levelDb, m.segSnrDb, m.peakDb);
}

} // namespace

int main(int argc, char** argv)
{
    uint32_t seed = 20261215;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--seed") == 0)
            seed = uint32_t(std::strtoul(argv[++i], nullptr, 10));

    const Pcm speech16 = speechAt(16000), speech8 = speechAt(8000);
    if (speech16.empty() || speech8.empty()) {
        std::fprintf(stderr, "espeak-ng and sox are needed (scripts/deps/voice.list)\n");
        return 1;
    }
    std::printf("speech: %.1f s; seed %u; network delay 40 ms\n\n", double(speech16.size()) / 16000, seed);
    std::printf("| codec  | condition                    | lost | dropouts | dropout ms | level dB | segSNR dB | peak dB  |\n");
    std::printf("|--------|------------------------------|------|----------|------------|----------|-----------|----------|\n");

    OutsideDecoder outside;
    struct Goal {
        std::string codec;
        int singleLossDropouts = -1;
        int singleLossOnsets = 0;
        double engineSnr5 = 0, outsideSnr5 = 0, opencoreSnr5 = 0;
        bool outsideMeasured = false;
        double worstPeakDb = -100;
        double losslessSnr = 0;
        Measures reordered;
    };
    std::vector<Goal> goals;
    for (const CodecChoice& codec : {call_path::kSilk, call_path::kAmrWb, call_path::kAmrNb}) {
        if (std::strcmp(codec.name, "SILK") == 0 && !silkAvailable()) {
            std::printf("| SILK   | built without the SILK codec |\n");
            continue;
        }
        const Pcm& speech = codec.rate == 16000 ? speech16 : speech8;
        Goal goal;
        goal.codec = codec.name;
        for (const Condition& condition : kConditions) {
            std::mt19937 rng(seed);
            std::vector<SentPacket> packets;
            Pcm played;
            std::vector<bool> lost;
            {
                call_path::CallPath call(codec);
                if (!call.ready()) {
                    std::fprintf(stderr, "%s: the call path did not start\n", codec.name);
                    return 1;
                }
                packets = call.send(speech);
                lost = lossPattern(packets.size(), condition, rng);
                std::vector<call_path::Arrival> arrivals;
                std::uniform_real_distribution<double> jitter(0, condition.jitterMs);
                std::uniform_real_distribution<double> chance(0, 1);
                for (size_t i = 0; i < packets.size(); ++i) {
                    double at = 40.0 + 20.0 * double(i) + (condition.jitterMs > 0 ? jitter(rng) : 0);
                    if (i >= 10 && condition.oneLate > 0 && chance(rng) < condition.oneLate)
                        at += 25.0;
                    if (!lost[i])
                        arrivals.push_back({i, at});
                    if (i >= 10 && condition.duplicate > 0 && chance(rng) < condition.duplicate)
                        arrivals.push_back({i, at + 3.0});
                }
                played = call.play(packets, arrivals, 20.0 * double(packets.size()) + 600);
            }
            const Pcm reference = call_path::decodeDirect(codec, packets);
            Measures m = measure(reference, played, codec.rate, lost);
            m.lost = int(std::count(lost.begin(), lost.end(), true));
            printRow(codec.name, condition.name, m);
            goal.worstPeakDb = std::max(goal.worstPeakDb, m.peakDb);
            if (condition.oneLate > 0)
                goal.reordered = m;
            else if (&condition == &kConditions[0])
                goal.losslessSnr = m.segSnrDb;
            if (condition.isolatedEvery) {
                goal.singleLossDropouts = m.dropouts;
                goal.singleLossOnsets = m.lostOnsets;
            }
            if (condition.outside && condition.jitterMs == 0) {
                goal.engineSnr5 = m.segSnrDb;
                if (outside.available(codec)) {
                    const Pcm outsideReference = outside.decode(codec, packets, {});
                    const Pcm outsidePlayed = outside.decode(codec, packets, lost);
                    Measures o = measure(outsideReference, outsidePlayed, codec.rate);
                    o.lost = m.lost;
                    const std::string name = std::string(condition.name) + (std::strcmp(codec.name, "SILK") == 0 ? ", silk-wasm" : ", FFmpeg native");
                    printRow(codec.name, name.c_str(), o);
                    goal.outsideSnr5 = o.segSnrDb;
                    goal.outsideMeasured = !outsideReference.empty();
                    if (std::strcmp(codec.name, "SILK") != 0) {
                        // FFmpeg's opencore decoders as well: the concealment the
                        // codec's reference decoder has.
                        Measures oc = measure(outside.decode(codec, packets, {}, true),
                                              outside.decode(codec, packets, lost, true), codec.rate);
                        oc.lost = m.lost;
                        printRow(codec.name, "random 5 %, FFmpeg opencore", oc);
                        goal.opencoreSnr5 = oc.segSnrDb;
                    }
                }
            }
        }
        goals.push_back(goal);
    }

    std::printf("\nGoals:\n");
    for (const Goal& g : goals) {
        std::printf("%-6s no dropout from isolated single losses: %s (%d, of them %d where the lost frame starts a "
                    "word after a pause)\n",
                    g.codec.c_str(), g.singleLossDropouts - g.singleLossOnsets == 0 ? "met" : "NOT met",
                    g.singleLossDropouts, g.singleLossOnsets);
        if (!g.outsideMeasured) {
            std::printf("%-6s outside decoder not available\n", g.codec.c_str());
        } else {
            std::printf("%-6s segmental SNR at 5 %% loss within 3 dB of the outside decoder: %s (%.1f against %.1f dB)\n",
                        g.codec.c_str(), g.engineSnr5 >= g.outsideSnr5 - 3 ? "met" : "NOT met", g.engineSnr5,
                        g.outsideSnr5);
            if (g.codec != "SILK")
                std::printf("%-6s  the same against FFmpeg's opencore decoder: %s (%.1f against %.1f dB)\n",
                            g.codec.c_str(), g.engineSnr5 >= g.opencoreSnr5 - 3 ? "met" : "NOT met", g.engineSnr5,
                            g.opencoreSnr5);
        }
        std::printf("%-6s no peak above the reference peak + 1 dB: %s (worst %+.1f dB)\n", g.codec.c_str(),
                    g.worstPeakDb <= 1.0 ? "met" : "NOT met", g.worstPeakDb);
        std::printf("%-6s repeated and late packets, no dropout and segmental SNR within 1 dB of no loss: %s "
                    "(%d, %.1f against %.1f dB)\n",
                    g.codec.c_str(),
                    g.reordered.dropouts == 0 && g.reordered.segSnrDb >= g.losslessSnr - 1 ? "met" : "NOT met",
                    g.reordered.dropouts, g.reordered.segSnrDb, g.losslessSnr);
    }
    return 0;
}
