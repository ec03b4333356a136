// Signals for training and checking the voice classifier: espeak-ng speech
// resampled by sox, generated noises, mixing at a signal-to-noise ratio, and
// per-frame labels taken from the clean signal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace voice_corpus {

using Pcm = std::vector<int16_t>;

struct Utterance {
    std::string text;
    std::string voice; // espeak-ng voice with variant, e.g. "en-us+f3"
    int speed = 160;   // words per minute
    int pitch = 50;    // 0..99
};

// The programs the corpus needs; empty paths when missing.
struct Programs {
    std::string espeak;
    std::string sox;
    static Programs find();
    bool complete() const { return !espeak.empty() && !sox.empty(); }
};

// Speech for the utterance at rate (mono 16-bit); empty on failure. Each
// program runs with a time limit; scratch is a folder for the files.
Pcm speak(const Programs& programs, const Utterance& u, int rate, const std::string& scratch);

Pcm silence(double seconds, int rate);
Pcm whiteNoise(size_t count, double rms, uint32_t seed);
Pcm pinkNoise(size_t count, double rms, uint32_t seed);
// Mains hum: 50 Hz with its odd harmonics.
Pcm hum(size_t count, int rate, double rms);
// Several talkers at once, from speech of other voices, looped to count.
Pcm babble(const std::vector<Pcm>& talkers, size_t count, double rms);
Pcm sawtooth(double frequency, int rate, size_t count, double peak);

// clean + noise scaled so that the speech frames' power over the noise
// power is snrDb; the result saturates at 16 bits.
Pcm mixAtSnr(const Pcm& clean, const std::vector<int>& labels, const Pcm& noise, double snrDb);

double rms(const Pcm& x);

// One label per classifier frame of an 8 kHz signal (frame k covers samples
// 80k - 40 .. 80k + 39): 0 pause, 1 unvoiced speech, 2 voiced speech.
// Speech by energy (within 40 dB of the loudest frame), voiced by the
// normalised autocorrelation over the pitch lags.
std::vector<int> frameLabels(const Pcm& clean8k);

// Resamples an 8 kHz signal for the classifier's other input rates
// (through sox, so the same way speech came).
Pcm resample(const Programs& programs, const Pcm& pcm, int from, int to, const std::string& scratch);

} // namespace voice_corpus
