// The Wi-Fi Display sink on a machine whose sound device cannot be opened
// (OpenAL Soft given no backend it knows): the session goes on without sound,
// and decoded sound is dropped instead of piling up for an output that never
// takes it.
#include "PSSClient/PCMQueue.h"
#include "WfdSessionFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using psstest::StatusLog;
using psstest::StreamingSession;

TEST(WfdSinkPipelineWithoutSound, DecodedSoundIsDroppedAndThePictureGoesOn)
{
    // Read at the first opening of a device, which no earlier test made.
    qputenv("ALSOFT_DRIVERS", "none");
    // Six seconds of 48 kHz stereo AAC: over a megabyte as PCM.
    const auto packets = phonesim::wfdRtpMpegtsPackets({320, 180, 180, true});
    if (packets.empty())
        GTEST_SKIP() << "no H.264 or AAC encoder";
    StreamingSession s;
    StatusLog log;
    ASSERT_TRUE(s.negotiate("127.0.0.1"));
    qsizetype most = 0;
    const auto measure = [&] {
        if (const auto context = s.controller.wfdSinkPipeline().decodeContext())
            most = std::max(most, context->audioData->size());
    };
    for (std::size_t next = 0; next < packets.size(); ++next) {
        s.media.sendTo(s.rtpPort, packets[next]);
        if (next % 20 == 19) {
            vqtest::spinFor(5);
            measure();
        }
    }
    // Until the decoder has taken the whole stream.
    for (int i = 0; i < 300; ++i) {
        vqtest::spinFor(10);
        measure();
    }
    EXPECT_TRUE(log.has(PSSNotification::Status_Notification, 2)) << "the picture is drawn";
    EXPECT_FALSE(log.has(PSSNotification::Status_Notification, -5)) << "the session goes on";
    EXPECT_LE(most, PCMQueueLatencyCap);
    PSSNotification::post(PSSNotification::StopRTSP_Req, nullptr);
    EXPECT_TRUE(vqtest::spinUntil([&] { return log.has(PSSNotification::StopRTSP_Rsp, 0); }, 10000));
}

} // namespace
