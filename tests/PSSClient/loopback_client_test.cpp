// The framed-stream client against the simulated phone on 127.0.0.1.
#include "PSSClient/NewPSSFraming.h"
#include "PSSClient/PSSPipelineRecords.h"
#include "PhoneStreamFraming.h"
#include "StreamFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using psstest::StreamConnection;

QByteArray drain(NewPSSVideoQueue& queue)
{
    QByteArray out;
    std::atomic<bool> running{true};
    std::vector<std::uint8_t> buf(65536);
    for (int n; (n = queue.read(buf.data(), int(buf.size()), false, running)) > 0;)
        out.append(reinterpret_cast<const char*>(buf.data()), n);
    return out;
}

TEST(VQNewPSSClientOperator, InterleavedPacketsReachTheirQueuesWhole)
{
    StreamConnection c;
    ASSERT_TRUE(c.open());
    int starts = 0;
    int marker = 0;
    platform::NotificationCenter::defaultCenter().addObserver(
        &marker, PSSNotification::notifyStartDecodeNewPSSThread, [&](const platform::Notification& n) {
            ++starts;
            const auto client = PSSNotification::object<VQNewPSSClientOperator::Ptr>(n);
            EXPECT_TRUE(client && client->get() == c.client.get());
        });

    QByteArray video;
    for (int i = 0; i < 3000; ++i)
        video.append(char(i * 7));
    QByteArray audio = phonesim::pcmSine(1000, 0, 100);
    // Video cut at odd sizes, each piece written apart, audio between them.
    const QByteArray videoStream = phonesim::videoPackets(video, {1, 999, 7, 1500});
    c.phone.send(phonesim::streamPacket(phonesim::StreamTypeAudio, audio.left(200)));
    for (int at = 0; at < videoStream.size(); at += 313)
        c.phone.send(videoStream.mid(at, 313));
    c.phone.send(phonesim::streamPacket(phonesim::StreamTypeAudio, audio.mid(200)));
    ASSERT_TRUE(c.phone.waitUntilSent(10000));

    auto queue = c.client->videoQueue();
    QByteArray received;
    ASSERT_TRUE(vqtest::spinUntil([&] {
        received += drain(*queue);
        return received.size() >= video.size();
    }));
    EXPECT_EQ(received, video);
    EXPECT_TRUE(vqtest::spinUntil([&] { return c.client->audioData()->size() == audio.size(); }));
    vqtest::spinFor(20);
    EXPECT_EQ(starts, 1) << "the decode thread is asked for once";
    platform::NotificationCenter::defaultCenter().removeObserver(&marker);
}

TEST(VQNewPSSClientOperator, AudioIsBufferedAndUnknownTypesAreSkipped)
{
    StreamConnection c;
    ASSERT_TRUE(c.open());
    const QByteArray audio = phonesim::pcmSine(1000, 0, 1000); // 4000 bytes
    c.phone.send(phonesim::streamPacket(7, QByteArray(5000, 'u')) + phonesim::streamPacket(phonesim::StreamTypeVideo, {})
                 + phonesim::streamPacket(phonesim::StreamTypeAudio, audio));
    // Below one pull's size, the output plays silence and the bytes stay.
    ASSERT_TRUE(vqtest::spinUntil([&] { return c.client->audioData()->size() == audio.size(); }));
    EXPECT_EQ(c.client->videoQueue()->chunkCount(), 0u);
    EXPECT_FALSE(c.client->isDecoding()) << "an empty video chunk starts nothing";
    EXPECT_EQ(c.client->state(), ZROperatorStateStarted);
}

TEST(VQNewPSSClientOperator, BadHeadersStopTheClientWithCode1)
{
    for (const std::int32_t length : {-1, NewPSSMaxPayloadLength + 1}) {
        StreamConnection c;
        ASSERT_TRUE(c.open());
        c.phone.send(phonesim::streamHeader(phonesim::StreamTypeVideo, length) + QByteArray(64, 'x'));
        ASSERT_TRUE(vqtest::spinUntil([&] { return c.parent.stopped; })) << length;
        ASSERT_TRUE(c.parent.error);
        EXPECT_EQ(c.parent.error->domain, PSSClientOperatorErrorDomain);
        EXPECT_EQ(c.parent.error->code, 1);
        EXPECT_EQ(c.client->state(), ZROperatorStateStopped);
    }
}

TEST(VQNewPSSClientOperator, PhoneClosingTheStreamIsOnlyLogged)
{
    StreamConnection c;
    ASSERT_TRUE(c.open());
    c.phone.send(phonesim::streamPacket(phonesim::StreamTypeVideo, "abc"));
    c.phone.closeAfterSent();
    ASSERT_TRUE(vqtest::spinUntil([&] { return c.client->videoQueue()->chunkCount() == 1; }));
    vqtest::spinFor(100);
    EXPECT_EQ(c.client->state(), ZROperatorStateStarted);
    EXPECT_FALSE(c.parent.stopped);
}

} // namespace
