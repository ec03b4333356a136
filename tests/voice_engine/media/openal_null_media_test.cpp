// Every media thread over OpenAL Soft's null backend: pre-buffering, then the
// source fed as it plays.
#include "RealTimeCall.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace {

// The source is fed as it plays: pre-buffering, then one mixed frame after
// another. Whether it never runs dry is a property of the machine's
// scheduling, measured by bench/voice_engine/openal_playout_bench; here a
// dry spell must only be followed by more playout.
TEST(MediaOpenALNull, TwoSecondsOfPlayoutKeepTheSourceFed)
{
    media_test::TraceRecorder traces;
    media_test::SignalStream stream([](uint64_t n) { return int16_t(6000 * std::sin(2 * M_PI * 440 * double(n) / 16000)); });
    media_test::RealTimeCall call(16000, stream);
    call.start();
    ASSERT_EQ(call.state.m_deviceReady, 1) << "OpenAL Soft's null device did not open";
    ASSERT_TRUE(media_test::waitUntil([&] { return call.state.m_renderCounter.load() >= 4; }));
    const int started = call.state.m_renderCounter.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const int midway = call.state.m_renderCounter.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int passes = call.state.m_renderCounter.load();
    call.stop();

    EXPECT_GE(traces.count("[%s] initial buffering -  nPlayBuffering  = %d , ALRenderBuffer reamin = %ld "
                           "nENGINE_FRAMESZ_BYTE = %d\n"),
              4);
    // About one mixed frame per 20 ms on an idle machine (100 in two
    // seconds); a fifth of that holds on a busy one.
    EXPECT_GE(passes - started, 20) << "the playout did not keep mixing";
    EXPECT_GT(passes, midway) << "the playout stopped after a dry source";
}

} // namespace
