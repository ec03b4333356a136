// The voice classifier: its state rules on synthetic frames, then known-class
// signals (silence, pink noise, sawtooth tones) and held-out espeak-ng speech
// with labels from the clean signal, at 8, 16 and 24 kHz and in noise.
#include "InteropPrograms.h"
#include "VoiceCorpus.h"
#include "voice_engine/jbcplc/VoiceClassifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using namespace voice_corpus;

struct Classifier {
    SignalClassifier vc;
    explicit Classifier(int rate)
    {
        Init_VC_table();
        vc.rate = rate;
        Init_VC(vc);
    }
    ~Classifier() { Release_VC(vc); }

    // Classes of every 10 ms frame of pcm (at the classifier's rate).
    std::vector<int> run(const Pcm& pcm, std::vector<int>* lags = nullptr)
    {
        const size_t frame = size_t(vc.rate / 100);
        std::vector<int> classes;
        for (size_t at = 0; at + frame <= pcm.size(); at += frame) {
            Classify_Signal(pcm.data() + at, vc);
            classes.push_back(vc.cls);
            if (lags)
                lags->push_back(vc.lag);
        }
        return classes;
    }
};

double share(const std::vector<int>& classes, size_t from, bool (*pass)(int))
{
    size_t hits = 0, total = 0;
    for (size_t k = from; k < classes.size(); ++k, ++total)
        hits += pass(classes[k]);
    return total ? double(hits) / double(total) : 0;
}

TEST(VoiceClassifier, DigitalSilenceIsBackgroundWithTheShortestLag)
{
    Classifier c(8000);
    const std::vector<int> classes = c.run(silence(3, 8000));
    for (int cls : classes)
        ASSERT_EQ(cls, 0);
    EXPECT_EQ(c.vc.lag, 17);
    EXPECT_EQ(c.vc.gainHistory[1], 0);
    EXPECT_EQ(c.vc.corrHistory[1], 0);
    EXPECT_TRUE(std::isfinite(c.vc.runningMin));
    EXPECT_TRUE(std::isfinite(c.vc.backgroundLevel));
}

TEST(VoiceClassifier, FrameCounterHoldsBetween240And255)
{
    Classifier c(8000);
    const Pcm frame(80, 0);
    std::vector<int64_t> seen;
    for (int k = 0; k < 258; ++k) {
        Classify_Signal(frame.data(), c.vc);
        if (k >= 253)
            seen.push_back(c.vc.n);
    }
    EXPECT_EQ(seen, (std::vector<int64_t>{254, 255, 240, 241, 242}));
    Packet_Loss(c.vc);
    EXPECT_EQ(c.vc.n, 243);
}

TEST(VoiceClassifier, LossesReduceThenClearThePitch)
{
    Classifier c(8000);
    c.run(sawtooth(100, 8000, 8000, 8000));
    ASSERT_EQ(c.vc.cls, 2);
    for (int loss = 1; loss <= 5; ++loss) {
        Packet_Loss(c.vc);
        EXPECT_EQ(c.vc.cls, 2) << "loss " << loss;
        EXPECT_GT(c.vc.lag, 0);
        EXPECT_GT(c.vc.gainHistory[1], 0);
    }
    EXPECT_LT(c.vc.gainHistory[1], 0.75f); // multiplied down from the second loss on
    Packet_Loss(c.vc);
    EXPECT_EQ(c.vc.cls, 0);
    EXPECT_EQ(c.vc.lag, 0);
    EXPECT_EQ(c.vc.gainHistory[1], 0);
    EXPECT_EQ(c.vc.corrHistory[1], 0);
    EXPECT_EQ(c.vc.lostFrames, 6);
}

TEST(VoiceClassifier, BackgroundAndVoicedMeetOnlyThroughUnvoiced)
{
    // Without adaptation the class never jumps straight between 0 and 2.
    Classifier c(8000);
    Pcm signal = silence(0.5, 8000);
    const Pcm tone = sawtooth(100, 8000, 4000, 8000);
    signal.insert(signal.end(), tone.begin(), tone.end());
    const Pcm after = silence(0.3, 8000);
    signal.insert(signal.end(), after.begin(), after.end());
    const std::vector<int> classes = c.run(signal);
    ASSERT_EQ(c.vc.adaptation, 0);
    ASSERT_EQ(classes[49], 0);
    EXPECT_NE(classes[50], 2); // the first tone frame follows a background one
    ASSERT_EQ(classes[99], 2);
    EXPECT_NE(classes[100], 0); // the first frame after the tone follows a voiced one
    EXPECT_EQ(classes.back(), 0);
    for (size_t k = 1; k < classes.size(); ++k)
        EXPECT_NE(std::abs(classes[k] - classes[k - 1]), 2) << "frame " << k;
}

TEST(VoiceClassifier, AdaptationStartsAfterFrame128InSteadyNoise)
{
    Classifier c(8000);
    const Pcm noise = pinkNoise(8000 * 3, 32768 * std::pow(10, -30 / 20.0), 7);
    c.run(Pcm(noise.begin(), noise.begin() + 129 * 80)); // frames 0..128
    EXPECT_EQ(c.vc.adaptation, 0);
    ASSERT_GT(c.vc.backgroundLevel, 2);
    // Counted from frame 129 on: the eleventh frame above 2 dB switches it on.
    int frames = 0;
    for (size_t at = 129 * 80; c.vc.adaptation == 0 && at + 80 <= noise.size(); at += 80, ++frames)
        Classify_Signal(noise.data() + at, c.vc);
    EXPECT_EQ(frames, 11);
    EXPECT_EQ(c.vc.adaptation, 1);
    EXPECT_NE(c.vc.offset[0], 0); // the stage-1 threshold moved off -2.15
}

TEST(VoiceClassifier, PinkNoiseIsBackgroundAfterTwoSeconds)
{
    Classifier c(8000);
    const std::vector<int> classes = c.run(pinkNoise(8000 * 8, 32768 * std::pow(10, -30 / 20.0), 11));
    EXPECT_GE(share(classes, 200, [](int cls) { return cls == 0; }), 0.9);
}

TEST(VoiceClassifier, SawtoothsAreVoicedWithTheirPeriodAsLag)
{
    for (auto [frequency, lag] : {std::pair{100.0, 80}, std::pair{200.0, 40}}) {
        Classifier c(8000);
        std::vector<int> lags;
        const std::vector<int> classes = c.run(sawtooth(frequency, 8000, 8000, 10000), &lags);
        for (size_t k = 10; k < classes.size(); ++k) {
            EXPECT_EQ(classes[k], 2) << frequency << " Hz, frame " << k;
            EXPECT_NEAR(lags[k], lag, 1) << frequency << " Hz, frame " << k;
        }
    }
}

// Held-out speech: sentences, voices and settings the training never saw.
class HeldOutSpeech : public testing::Test {
protected:
    void SetUp() override
    {
        programs = Programs::find();
        if (!programs.complete())
            GTEST_SKIP() << "espeak-ng or sox is not installed; CI installs them through scripts/deps/voice.list";
        const Utterance utterances[] = {
            {"Hello, this is a test call from the new office, can you hear me?", "en-us+m7", 150, 40},
            {"I will send the documents tonight after dinner.", "en-gb+f5", 185, 65},
            {"Good morning, the train to London leaves in ten minutes.", "en-gb-x-rp+m2", 140, 55},
        };
        speech = silence(1.5, 8000);
        for (const Utterance& u : utterances) {
            Pcm part = speak(programs, u, 8000, scratch.path());
            ASSERT_FALSE(part.empty()) << "espeak-ng failed";
            speech.insert(speech.end(), part.begin(), part.end());
            const Pcm pause = silence(0.7, 8000);
            speech.insert(speech.end(), pause.begin(), pause.end());
        }
        labels = frameLabels(speech);
    }

    struct Scores {
        double speech, voiced, pauses;
    };
    Scores score(const std::vector<int>& classes) const
    {
        size_t s = 0, sHit = 0, v = 0, vHit = 0, p = 0, pHit = 0;
        for (size_t k = 0; k < std::min(classes.size(), labels.size()); ++k) {
            if (labels[k] >= 1) {
                ++s;
                sHit += classes[k] >= 1;
            }
            if (labels[k] == 2) {
                ++v;
                vHit += classes[k] == 2;
            }
            if (labels[k] == 0) {
                ++p;
                pHit += classes[k] == 0;
            }
        }
        return {double(sHit) / double(s), double(vHit) / double(v), double(pHit) / double(p)};
    }

    Programs programs;
    voice_interop::ScratchDir scratch;
    Pcm speech;
    std::vector<int> labels;
};

TEST_F(HeldOutSpeech, SpeechVoicingAndPausesAt8kHz)
{
    const Scores s = score(Classifier(8000).run(speech));
    std::printf("8 kHz: speech %.3f, voiced %.3f, pauses %.3f\n", s.speech, s.voiced, s.pauses);
    EXPECT_GE(s.speech, 0.9);
    EXPECT_GE(s.voiced, 0.8);
    EXPECT_GE(s.pauses, 0.9);
}

TEST_F(HeldOutSpeech, WidebandRatesScoreWithinFivePoints)
{
    const Scores narrow = score(Classifier(8000).run(speech));
    for (int rate : {16000, 24000}) {
        const Pcm wide = resample(programs, speech, 8000, rate, scratch.path());
        ASSERT_FALSE(wide.empty());
        const Scores s = score(Classifier(rate).run(wide));
        std::printf("%d Hz: speech %.3f, voiced %.3f, pauses %.3f\n", rate, s.speech, s.voiced, s.pauses);
        EXPECT_NEAR(s.speech, narrow.speech, 0.05) << rate;
        EXPECT_NEAR(s.voiced, narrow.voiced, 0.05) << rate;
        EXPECT_NEAR(s.pauses, narrow.pauses, 0.05) << rate;
    }
}

TEST_F(HeldOutSpeech, SpeechIsFoundAtTenDecibelsSnr)
{
    const Pcm noisy = mixAtSnr(speech, labels, pinkNoise(speech.size(), 1000, 99), 10);
    const Scores s = score(Classifier(8000).run(noisy));
    std::printf("10 dB SNR: speech %.3f, voiced %.3f, pauses %.3f\n", s.speech, s.voiced, s.pauses);
    EXPECT_GE(s.speech, 0.8);
}

} // namespace
