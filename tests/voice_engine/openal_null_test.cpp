// OpenAL Soft's null driver (ALSOFT_DRIVERS=null, set before the library
// first looks): playback opens with its objects, capture finds no device.
#include "voice_engine/dal/SoundBackend.h"
#include "voice_engine/dal/WaveDevice.h"
#include "voice_engine/dal/ZTrace.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(OpenALNullDriver, PlaybackOpensAndCaptureFails)
{
    setenv("ALSOFT_DRIVERS", "null", 1);
    snd_user_waveformat_t f;
    f.nSamplesPerSec = 16000;
    f.nAvgBytesPerSec = 32000;

    g_dwZTraceLevel = 2;
    testing::internal::CaptureStdout();
    SoundDevice* playback = nullptr;
    const int out = NAE_WaveOutOpen(&playback, "default", &f);
    SoundDevice* capture = nullptr;
    const int in = NAE_WaveInOpen(&capture, "default", &f);
    std::fflush(stdout);
    g_dwZTraceLevel = 0;
    const std::string trace = testing::internal::GetCapturedStdout();

    EXPECT_EQ(out, 0) << trace;
    EXPECT_NE(playback, nullptr);
    EXPECT_NE(al_context, nullptr);
    EXPECT_NE(al_source, 0u);
    EXPECT_NE(trace.find("   created playback context"), std::string::npos);
    EXPECT_EQ(in, -1);
    EXPECT_EQ(capture, nullptr);
    EXPECT_NE(trace.find("   Unable to open device!"), std::string::npos);

    SoundBackend& backend = DAL_SoundBackend();
    backend.deleteSources(1, &al_source);
    backend.deleteBuffers(4, al_buffer);
    backend.destroyContext(al_context);
    backend.closePlaybackDevice(playback);
}

} // namespace
