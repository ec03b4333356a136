// The call recorder: a known call through the record handler into an AMR
// file, decoded again by FFmpeg's own AMR-NB decoder.
#include "InteropPrograms.h"
#include "SignalMeasure.h"
#include "codec/CodecTestSupport.h"
#include "voice_engine/nar/NARCore.h"

#include <gtest/gtest.h>
#include <speex/speex_resampler.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

using codec_test::Pcm;
// Runs the recorder core against real files: Start, frames through the record handler, Stop, then
// a look at the bytes on disk. The handler finds its core through the global g_NARCore, which the
// fixture sets and clears around each test. The expected layout is a 6-octet magic followed by one
// 32-octet AMR frame per 20 ms, with both directions mixed into the same frame. The remaining
// tests cover pause, refused rates, calls out of order, a start that times out and unloading.
constexpr uint8_t kMode122Header = 0x3C; // F 0, frame type 7, Q 1, padding 00

struct RecorderFixture : ::testing::Test {
    RecorderFixture()
    {
        core = new NAR_Core;
        g_NARCore = core;
        // Asks the core to leave the unloaded state. Without this, Start would wait for a ready
        // core until it gave up, as the timeout test shows.
        core->SetCoreTaskState(kNarStopped);
    }
    ~RecorderFixture() override
    {
        // Cleared before the delete, so the global does not point at a destroyed core.
        g_NARCore = nullptr;
        delete core;
    }
    // Hands the call to the handler frame by frame, as the render (received)
    // and sender (sent) threads do.
    void feed(const Pcm* sent, const Pcm* received, int rate, size_t fromFrame, size_t frames)
    {
        // Samples in 20 ms: 16000 / 50 = 320, handed over as 640 bytes. The handler's last
        // argument is 1 for sent and 0 for received.
        const size_t n = size_t(rate / 50);
        for (size_t f = fromFrame; f < fromFrame + frames; ++f) {
            if (sent)
                NAE_RecordCallbackHandler(sent->data() + f * n, uint32_t(2 * n), rate, 1);
            if (received)
                NAE_RecordCallbackHandler(received->data() + f * n, uint32_t(2 * n), rate, 0);
        }
    }
    voice_interop::Bytes file() const { return voice_interop::readFile(path); }

    // Must stay ahead of path, whose initialiser calls dir.file().
    voice_interop::ScratchDir dir;
    std::string path = dir.file("call.amr");
    NAR_Core* core = nullptr;
};

// How many of this process's descriptors refer to path.
int openDescriptorsOf(const std::string& path)
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // With the error code, a descriptor that vanishes during the walk yields an empty path,
        // which does not match, instead of an exception.
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error) == path)
            ++count;
    }
    return count;
}

// More than one magic would mean that the header was written again in the middle of a recording.
size_t countMagic(const voice_interop::Bytes& bytes)
{
    const std::string text(bytes.begin(), bytes.end());
    size_t n = 0;
    for (size_t at = text.find(kAmrMagic); at != std::string::npos; at = text.find(kAmrMagic, at + 1))
        ++n;
    return n;
}

TEST_F(RecorderFixture, KnownCallDecodesToTheMixAt8kHz)
{
    VQ_REQUIRE_PROGRAM(ffmpeg, "ffmpeg");
    const Pcm& speech = codec_test::speech(16000);
    if (speech.empty())
        GTEST_SKIP() << "espeak-ng or sox is missing";
    // Whole frames only: up to 319 samples at the end of the speech are not fed.
    const size_t frames = speech.size() / 320;
    const Pcm tone = voice_signal::tone(440, 16000, 6000, speech.size());

    // Start reports success with 20, while Stop, Pause and Resume report it with 0 and use 20 for
    // a refusal.
    ASSERT_EQ(core->Start(path.c_str(), kRecordBoth), 20);
    feed(&speech, &tone, 16000, 0, frames);
    EXPECT_EQ(core->Stop(), 0);

    const voice_interop::Bytes bytes = file();
    // Read straight after Stop, so Stop has to return only once the queued frames are in the file.
    // Fifty frames would give 6 + 1600 = 1606 octets.
    ASSERT_EQ(bytes.size(), 6 + 32 * frames) << "one 32-octet frame per 20 ms";
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "#!AMR\n");
    for (size_t f = 0; f < frames; ++f)
        ASSERT_EQ(bytes[6 + 32 * f], kMode122Header) << "frame " << f;
    struct stat info{};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "call audio is the owner's alone";

    const std::string decoded = dir.file("decoded.pcm");
    ASSERT_EQ(voice_interop::run({ffmpeg, "-hide_banner", "-loglevel", "error", "-c:a", "amrnb", "-i", path, "-f",
                                  "s16le", "-ac", "1", "-ar", "8000", decoded},
                                 dir.file("ffmpeg.log"), 60),
              0);
    const Pcm heard = codec_test::readPcm(decoded);

    // The reference: both directions summed, then to 8 kHz by speexdsp.
    Pcm mix(speech.size());
    // Summed as int and then clamped, since two 16-bit samples can exceed the 16-bit range.
    for (size_t i = 0; i < mix.size(); ++i)
        mix[i] = int16_t(std::clamp(int(speech[i]) + int(tone[i]), -32768, 32767));
    Pcm reference(mix.size() / 2);
    SpeexResamplerState* down = speex_resampler_init(1, 16000, 8000, 5, nullptr);
    spx_uint32_t inLen = spx_uint32_t(mix.size()), outLen = spx_uint32_t(reference.size());
    speex_resampler_process_int(down, 0, mix.data(), &inLen, reference.data(), &outLen);
    speex_resampler_destroy(down);
    reference.resize(outLen);
    // AMR is lossy, so the decoded audio is correlated with the reference instead of compared
    // sample by sample.
    EXPECT_GE(codec_test::bestCorrelation(reference, heard, 160), 0.8);
}

TEST_F(RecorderFixture, ReceivedOnlyModeIgnoresSentFrames)
{
    const Pcm sent = voice_signal::tone(300, 8000, 5000, 8000);
    ASSERT_EQ(core->Start(path.c_str(), kRecordReceived), 20);
    feed(&sent, nullptr, 8000, 0, 50);
    core->Stop();
    // Empty also means no magic: Start on its own writes nothing.
    EXPECT_TRUE(file().empty());
}

TEST_F(RecorderFixture, PauseAndResumeKeepOneFileWithOneMagic)
{
    const Pcm sent = voice_signal::tone(300, 8000, 5000, 8000);
    const Pcm received = voice_signal::tone(700, 8000, 5000, 8000);
    ASSERT_EQ(core->Start(path.c_str(), kRecordBoth), 20);
    feed(&sent, &received, 8000, 0, 10);
    EXPECT_EQ(core->Pause(), 0);
    feed(&sent, &received, 8000, 10, 10);
    EXPECT_EQ(core->Resume(), 0);
    EXPECT_EQ(core->Resume(), 20) << "not paused";
    feed(&sent, &received, 8000, 20, 10);
    EXPECT_EQ(core->Stop(), 0);
    const voice_interop::Bytes bytes = file();
    // Thirty frames were fed and the ten during the pause are missing: 6 + 32 * 20 = 646 octets.
    EXPECT_EQ(bytes.size(), 6 + 32 * 20u);
    EXPECT_EQ(countMagic(bytes), 1u);
}

TEST_F(RecorderFixture, FirstRateNeither8Nor16kHzRecordsNothing)
{
    ASSERT_EQ(core->Start(path.c_str(), kRecordBoth), 20);
    // 44100 / 50 = 882 samples, or 1764 bytes, per 20 ms frame.
    const Pcm odd(882 * 10, 1000);
    for (int i = 0; i < 10; ++i)
        NAE_RecordCallbackHandler(odd.data() + 882 * i, 1764, 44100, 0);
    const Pcm sent = voice_signal::tone(300, 8000, 5000, 8000);
    // These frames have a valid rate and are still ignored: the first frame's rate decides for the
    // whole recording.
    feed(&sent, &sent, 8000, 0, 10);
    core->Stop();
    EXPECT_TRUE(file().empty());
}

TEST_F(RecorderFixture, ControlCallsOutOfOrderAreRefused)
{
    EXPECT_EQ(core->Pause(), 20);
    EXPECT_EQ(core->Stop(), 20);
    // The folder does not exist, so the file cannot be created; this failure has its own code, 3.
    EXPECT_EQ(core->Start(dir.file("missing/call.amr").c_str(), kRecordBoth), 3);
    // The fixture deletes through core, not through the global, so clearing it here leaks nothing.
    g_NARCore = nullptr;
    int16_t frame[160] = {};
    EXPECT_EQ(NAE_RecordCallbackHandler(frame, 320, 8000, 0), -1) << "no recorder core";
}

// A start whose core never becomes ready gives up (its wait shortened here)
// and leaves no file open: no stop follows a failed start.
TEST_F(RecorderFixture, StartThatTimesOutClosesItsFile)
{
    NAR_Core idle; // never asked to leave the unloaded state
    const std::string other = dir.file("late.amr");
    EXPECT_EQ(idle.Start(other.c_str(), kRecordBoth, std::chrono::milliseconds(20)), 1);
    EXPECT_EQ(openDescriptorsOf(other), 0);
}

TEST_F(RecorderFixture, CoreUnloadsAndEndsItsTask)
{
    ASSERT_EQ(core->Start(path.c_str(), kRecordSent), 20);
    EXPECT_EQ(core->GetCoreTaskState(), kNarRecording);
    core->Stop();
    // The fixture still deletes the core afterwards, so destruction must also work on one that is
    // already unloaded.
    EXPECT_TRUE(core->Unload());
    EXPECT_EQ(core->GetCoreTaskState(), kNarUnloaded);
}

} // namespace
