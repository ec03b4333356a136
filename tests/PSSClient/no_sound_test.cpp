// The Wi-Fi Display sink on a machine whose sound device cannot be opened
// (OpenAL Soft given no backend it knows): the session goes on without sound,
// and decoded sound is dropped instead of piling up for an output that never
// takes it.
#include "PSSClient/PCMQueue.h"
#include "WfdSessionFixture.h"

#include <gtest/gtest.h>

namespace {

using psstest::StatusLog;
using psstest::StreamingSession;

TEST(WfdSinkPipelineWithoutSound, DecodedSoundIsDroppedAndThePictureGoesOn)
{
    if (psstest::kSanitizedSink)
        GTEST_SKIP() << "a sanitized sink on a busy machine falls behind the paced stream: it flushes its "
                    "backlog and asks for a key picture, which this stream has no phone to send";
    // Read at the first opening of a device, which no earlier test made.
    qputenv("ALSOFT_DRIVERS", "none");
    // Six seconds of 48 kHz stereo AAC: over a megabyte as PCM.
    const auto packets = phonesim::wfdRtpMpegtsPackets({320, 180, 180, true});
    if (packets.empty())
        GTEST_SKIP() << "no H.264 or AAC encoder";
    StreamingSession s;
    StatusLog log;
    const auto context = s.streamWhole(packets, log);
    ASSERT_TRUE(context) << "negotiated, and the picture is drawn";
    // Sound and pictures come interleaved: with four seconds of pictures
    // drawn, as much sound has been decoded. A bound for a slow (sanitizer)
    // build: the stream is paced, the wait ends with the picture.
    EXPECT_TRUE(s.waitForShownPicture(120, 60000))
        << "the last shown: "
        << (context->renderTarget->lastShownPicture() ? context->renderTarget->lastShownPicture()->sequence : 0);
    EXPECT_LE(context->audioData->size(), PCMQueueLatencyCap);
    EXPECT_FALSE(log.has(PSSNotification::Status_Notification, -5)) << "the session goes on";
    PSSNotification::post(PSSNotification::StopRTSP_Req, nullptr);
    EXPECT_TRUE(vqtest::spinUntil([&] { return log.has(PSSNotification::StopRTSP_Rsp, 0); }, 10000));
}

} // namespace
