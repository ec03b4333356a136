// The sink client and the pipeline's threads against the scripted source on
// 127.0.0.1: the RTSP start, the stop protocol and the phone hanging up.
#include "PSSClient/PSSCapture.h"
#include "PSSClient/PSSViewController.h"
#include "PSSClient/ScreenView/PSSGLView.h"
#include "PhoneVideoSource.h"
#include "WfdMediaSource.h"
#include "PSSClient/VQRTSPClientOperator.h"
#include "QtTestUtil.h"
#include "StreamFixture.h"
#include "WfdSessionFixture.h"
#include "platform/Log.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSysInfo>

#include <atomic>

namespace {

using namespace phonesim::wfdsource;
using psstest::StatusLog;
using psstest::StreamingSession;
using psstest::startSession;

TEST(WfdSinkPipeline, StopWithNothingRunningAnswersMinusFour)
{
    PSSViewController controller;
    controller.setPssType(1);
    StatusLog log;
    PSSNotification::post(PSSNotification::StopRTSP_Req, nullptr);
    ASSERT_TRUE(vqtest::spinUntil([&] { return !log.entries.empty(); }, 10000));
    EXPECT_EQ(log.entries[0], std::make_pair(PSSNotification::StopRTSP_Rsp, -4));
}

// A session whose negotiation has begun: the phone sent M1 and the sink
// answered with its OPTIONS.
struct Negotiating {
    PSSViewController controller;
    phonesim::WfdRtspSource phone;
    StatusLog log;

    Negotiating() { controller.setPssType(1); }
    bool begun()
    {
        if (phone.listen() == 0)
            return false;
        startSession(phone);
        if (!phone.waitForClient(10000))
            return false;
        phone.send(m1(1));
        return phone.waitForText("OPTIONS rtsp://", 10000);
    }
};

TEST(WfdSinkPipeline, StopDuringNegotiationSendsTeardownAndWaitsAtMostASecond)
{
    Negotiating n;
    ASSERT_TRUE(n.begun());

    QElapsedTimer timer;
    timer.start();
    PSSNotification::post(PSSNotification::StopRTSP_Req, nullptr);
    const qint64 stopMs = timer.elapsed();
    EXPECT_LT(stopMs, 5000) << "one second for the answer plus the closes";
    EXPECT_TRUE(n.phone.waitForText("TEARDOWN  RTSP/1.0\r\nCSeq: 100\r\nUser-Agent: NRV-WDH/VND-DAREF\r\nSession: \r\n\r\n", 10000))
        << "no URL and an empty session before the negotiation ends";
    ASSERT_TRUE(vqtest::spinUntil([&] { return n.log.has(PSSNotification::StopRTSP_Rsp, 0); }, 10000));
    EXPECT_FALSE(n.controller.wfdSinkPipeline().isRtspThreadRunning());
}

// The RTSP thread's request to start the RTP and RTCP threads reaches the main
// thread later; arriving after a stop, it starts nothing for the dead session.
TEST(WfdSinkPipeline, AStartOfTheRtpThreadsArrivingAfterAStopStartsNothing)
{
    Negotiating n;
    ASSERT_TRUE(n.begun());
    const CRTSPSocket::Ptr socket = n.controller.wfdSinkPipeline().rtspSocket();
    ASSERT_TRUE(socket);

    PSSNotification::post(PSSNotification::StopRTSP_Req, nullptr);
    ASSERT_TRUE(vqtest::spinUntil([&] { return n.log.has(PSSNotification::StopRTSP_Rsp, 0); }, 10000));
    PSSNotification::post(PSSNotification::notifyStartRtpRtcpThread, socket.get(), QVariant::fromValue(socket));
    EXPECT_FALSE(n.controller.wfdSinkPipeline().rtpSocket()) << "the stale request started the RTP thread";

    // Nor while the next session runs: the request is not that session's.
    startSession(n.phone);
    ASSERT_TRUE(vqtest::spinUntil([&] { return n.controller.wfdSinkPipeline().rtspSocket() != socket; }, 10000));
    PSSNotification::post(PSSNotification::notifyStartRtpRtcpThread, socket.get(), QVariant::fromValue(socket));
    EXPECT_FALSE(n.controller.wfdSinkPipeline().rtpSocket()) << "another session's socket";
}

TEST(WfdSinkPipeline, PhoneClosingTheConnectionReportsMinusOneOnly)
{
    Negotiating n;
    ASSERT_TRUE(n.begun());
    n.phone.closeConnection();
    ASSERT_TRUE(vqtest::spinUntil([&] { return n.log.has(PSSNotification::StartRTSP_Rsp, -1); }, 10000));
    vqtest::spinFor(200);
    EXPECT_FALSE(n.log.has(PSSNotification::Status_Notification, -5));
    EXPECT_FALSE(n.controller.wfdSinkPipeline().isRtspThreadRunning());
}

// The RTSP thread's notices reach the main thread queued: one the thread
// posted before a stop is not delivered after the stop closed its connection.
TEST(WfdSinkPipeline, ANoticeOfAClosedConnectionIsNotDelivered)
{
    PSSViewController controller;
    controller.setPssType(1);
    phonesim::WfdRtspSource phone;
    ASSERT_NE(phone.listen(), 0);
    int announcements = 0;
    platform::NotificationCenter::defaultCenter().addObserver(
        &announcements, PSSNotification::UIBC_Status, [&](const platform::Notification&) { ++announcements; });
    startSession(phone);
    ASSERT_TRUE(phone.waitForClient(10000));
    // The sink posts the announcement before it answers: with the answer
    // in, the notice waits on the main thread, which has not run since.
    phone.send(uibcSwitch(7, "enable"));
    ASSERT_TRUE(phone.waitForText("RTSP/1.0 200 OK\r\nCSeq: 7\r\n", 10000));
    PSSNotification::post(PSSNotification::StopRTSP_Req, nullptr);
    vqtest::spinFor(200);
    EXPECT_EQ(announcements, 0);

    // A connection that is still open delivers it.
    phonesim::WfdRtspSource next;
    ASSERT_NE(next.listen(), 0);
    startSession(next);
    ASSERT_TRUE(next.waitForClient(10000));
    next.send(uibcSwitch(8, "enable"));
    EXPECT_TRUE(vqtest::spinUntil([&] { return announcements == 1; }, 10000));
    StatusLog log;
    PSSNotification::post(PSSNotification::StopRTSP_Req, nullptr);
    EXPECT_TRUE(vqtest::spinUntil([&] { return log.has(PSSNotification::StopRTSP_Rsp, 0); }, 10000));
    platform::NotificationCenter::defaultCenter().removeObserver(&announcements);
}

TEST(VQRTSPClientOperator, StartsOnTheRtspAnswerWithTheNegotiatedSize)
{
    PSSViewController controller;
    controller.setPssType(1);
    phonesim::WfdRtspSource phone;
    ASSERT_NE(phone.listen(), 0);
    auto info = psstest::loopbackConnection();
    info->setPssType(1);
    auto client = std::make_shared<VQRTSPClientOperator>(info);
    EXPECT_EQ(client->screenSize(), QSizeF(1080, 1920));
    MirroringPorts ports;
    ports.stream = quint16(phone.port());
    client->setPorts(ports);
    psstest::RecordingParent parent;
    client->setParentOperator(&parent);
    client->start();
    EXPECT_TRUE(vqtest::spinUntil([&] { return client->screenSize() == QSizeF(960, 540); }, 5000));

    ASSERT_TRUE(vqtest::spinUntil([&] { return phone.waitForClient(1); }, 10000));
    phone.send(m1(1));
    ASSERT_TRUE(vqtest::spinUntil([&] { return phone.received().contains("OPTIONS rtsp://"); }, 10000));
    phone.send(m2Answer(2));
    phone.send(m3(2));
    ASSERT_TRUE(vqtest::spinUntil([&] { return phone.received().contains("wfd_rename_capability"); }, 10000));
    // A free port pair of our own for RTP and RTCP.
    phonesim::WfdM4Options o;
    o.rtpPort = 47200;
    o.cea = "00000000";
    o.hh = "00000100";
    phone.send(m4(3, o));
    phone.send(trigger(4, "SETUP"));
    ASSERT_TRUE(vqtest::spinUntil([&] { return phone.received().contains("SETUP rtsp://"); }, 10000));
    phone.send(setupAnswer(5, "s1", o.rtpPort));
    ASSERT_TRUE(vqtest::spinUntil([&] { return client->state() == ZROperatorStateStarted; }, 10000));
    EXPECT_EQ(client->screenSize(), QSizeF(960, 540));
    EXPECT_TRUE(vqtest::spinUntil([&] { return phone.received().contains("PLAY rtsp://"); }, 10000));

    // The client's stop asks the pipeline to stop.
    StatusLog log;
    client->stop();
    EXPECT_TRUE(vqtest::spinUntil([&] { return log.has(PSSNotification::StopRTSP_Rsp, 0); }, 10000));
    EXPECT_TRUE(phone.received().contains("TEARDOWN rtsp://127.0.0.1/wfd1.0/streamid=0 RTSP/1.0\r\nCSeq: 100\r\n"));
    EXPECT_FALSE(parent.error) << "a stop by the owner is no error";
}

TEST(VQRTSPClientOperator, StatusEvaluation)
{
    auto info = psstest::loopbackConnection();
    struct Case {
        QString name;
        int status;
        int stateAfter;
        bool error;
    } cases[] = {
        {PSSNotification::Status_Notification, 2, ZROperatorStateStarted, false},
        {PSSNotification::StartRTSP_Rsp, 0, ZROperatorStateStarted, false},
        {PSSNotification::StartRTSP_Rsp, -1, ZROperatorStateStopped, true},
        {PSSNotification::Status_Notification, -5, ZROperatorStateStopped, true},
    };
    for (const Case& c : cases) {
        auto client = std::make_shared<VQRTSPClientOperator>(info);
        psstest::RecordingParent parent;
        client->setParentOperator(&parent);
        client->start();
        // Observing from its start on a later pass of the loop.
        ASSERT_TRUE(vqtest::spinUntil([&] { return client->screenSize() == QSizeF(960, 540); }, 5000));
        if (c.name == PSSNotification::StartRTSP_Rsp) {
            Rtsp_Rsp rsp;
            rsp.status = c.status;
            PSSNotification::post(c.name, nullptr, QVariant::fromValue(rsp));
        } else {
            PSSNotification::post(c.name, nullptr, QVariant::fromValue(Rtsp_Status{c.status, 0}));
        }
        EXPECT_TRUE(vqtest::spinUntil([&] { return client->state() == c.stateAfter; }, 5000)) << c.status;
        EXPECT_EQ(bool(parent.error), c.error) << c.status;
        if (c.status == 0) {
            EXPECT_EQ(client->screenSize(), QSizeF(960, 540)) << "0x0 keeps the start size";
        }
        client->setParentOperator(nullptr);
        client->stop();
    }
}

} // namespace

namespace {

TEST(WfdSinkPipeline, StreamIsDrawnHeardReportedAndLossAsksForIdr)
{
    const auto packets = phonesim::wfdRtpMpegtsPackets({320, 180, 600, true});
    if (packets.empty())
        GTEST_SKIP() << "no H.264 or AAC encoder";
    StreamingSession s;
    StatusLog log;
    ASSERT_TRUE(s.negotiate("127.0.0.1"));
    psstest::CaptureLog captures;
    const QImage& captured = captures.last;
    // Sent clean, paced like a phone, until the first frame is drawn; then
    // the rest through a seeded relay that drops a few.
    std::size_t next = 0;
    ASSERT_TRUE(s.sendUntil(packets, next, [&] { return log.has(PSSNotification::Status_Notification, 2); },
                            packets.size() * 4 / 5))
        << "the first frame is drawn";
    // The session's first packet counts as a gap: the first report brings one IDR request.
    EXPECT_TRUE(vqtest::spinUntil([&] { return s.phone.idrRequests() == 1; }, 5000)) << "the first report asks for IDR";
    const int idrBeforeLoss = s.phone.idrRequests();
    PSSNotification::post(PSSNotification::CaptureSCR_Req, nullptr);
    s.send(phonesim::wfdRelay(std::vector<QByteArray>(packets.begin() + long(next), packets.end()), {7, 0.03, 0, 0}));

    ASSERT_TRUE(vqtest::spinUntil([&] { return !captured.isNull(); }, 10000));
    EXPECT_EQ(captured.size(), QSize(180, 320)) << "rotation 0 of a sink session turns the capture";
    const auto picture = s.controller.wfdSinkPipeline().decodeContext()
        ? s.controller.wfdSinkPipeline().decodeContext()->renderTarget->lastShownPicture()
        : nullptr;
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 320);
    EXPECT_EQ(picture->height, 180);
    // The white bar at the top left, within coding tolerance.
    const QImage rgb = pssCaptureRGBImage(*picture);
    const QColor white = rgb.pixelColor(10, 10);
    const QColor expected = phonesim::PhoneVideoSource::barColours()[0];
    EXPECT_NEAR(white.red(), expected.red(), 24);
    EXPECT_NEAR(white.green(), expected.green(), 24);
    EXPECT_NEAR(white.blue(), expected.blue(), 24);
    EXPECT_GT(s.controller.wfdSinkPipeline().decodeContext()->audioFramesQueued.load(), 0) << "AAC reached the output as S16";

    ASSERT_TRUE(vqtest::spinUntil([&] { return !s.rtcpPeer.received().empty(); }, 10000)) << "a receiver report";
    const QByteArray report = s.rtcpPeer.received().front();
    ASSERT_GE(report.size(), 32 + 16);
    EXPECT_EQ(static_cast<unsigned char>(report[1]), 201);
    EXPECT_EQ(report.mid(8, 4), packets.front().mid(8, 4)) << "the source's SSRC as received";
    EXPECT_EQ(static_cast<unsigned char>(report[33]), 202);
    EXPECT_EQ(report.mid(42, static_cast<unsigned char>(report[41])), QSysInfo::machineHostName().toUtf8().left(255));
    EXPECT_TRUE(vqtest::spinUntil([&] { return s.phone.idrRequests() > idrBeforeLoss; }, 10000))
        << "loss asks for an IDR picture";

    PSSNotification::post(PSSNotification::StopRTSP_Req, nullptr);
    EXPECT_TRUE(vqtest::spinUntil([&] { return log.has(PSSNotification::StopRTSP_Rsp, 0); }, 10000));
    EXPECT_FALSE(log.has(PSSNotification::Status_Notification, -5));
}

// A phone that turns its sound mono within the stream: each frame is read in
// its own layout, the sound goes on in the output's first one, and so do the
// pictures.
TEST(WfdSinkPipeline, SoundTurningMonoWithinTheStreamGoesOn)
{
    if (psstest::kSanitizedSink)
        GTEST_SKIP() << "a sanitized sink cannot keep up with ten seconds of paced stream: it flushes "
                    "its backlog, as a computer too slow for the stream would";
    const auto packets = phonesim::wfdRtpMpegtsPackets({320, 180, 300, true, 60});
    if (packets.empty())
        GTEST_SKIP() << "no H.264 or AAC encoder";
    StreamingSession s;
    StatusLog log;
    const auto context = s.streamWhole(packets, log);
    ASSERT_TRUE(context) << "negotiated, and the picture is drawn";
    // A bound for a slow (sanitizer) build: the stream is paced, the wait
    // ends with the picture. A second of pictures past the change: a busy
    // machine's sink may flush a backlog later on and wait for a key picture.
    EXPECT_TRUE(s.waitForShownPicture(90, 60000))
        << "pictures past the change are drawn; the last shown: "
        << (context->renderTarget->lastShownPicture() ? context->renderTarget->lastShownPicture()->sequence : 0);
    // Ten seconds of sound are about 470 frames, two seconds of them stereo.
    EXPECT_TRUE(vqtest::spinUntil([&] { return context->audioFramesQueued.load() > 150; }, 30000))
        << "mono frames are queued too: " << context->audioFramesQueued.load();
    EXPECT_FALSE(log.has(PSSNotification::Status_Notification, -5)) << "the session goes on";
    PSSNotification::post(PSSNotification::StopRTSP_Req, nullptr);
    EXPECT_TRUE(vqtest::spinUntil([&] { return log.has(PSSNotification::StopRTSP_Rsp, 0); }, 10000));
}

// A capture asked for between the RTSP answer and the first picture is taken
// from the first picture shown.
TEST(WfdSinkPipeline, ACaptureAskedBeforeThePictureTakesTheFirstShown)
{
    const auto packets = phonesim::wfdRtpMpegtsPackets({320, 180, 300, false});
    if (packets.empty())
        GTEST_SKIP() << "no H.264 encoder";
    StreamingSession s;
    StatusLog log;
    ASSERT_TRUE(s.negotiate("127.0.0.1"));
    psstest::CaptureLog captures;
    PSSNotification::post(PSSNotification::CaptureSCR_Req, nullptr);
    std::size_t next = 0;
    EXPECT_TRUE(s.sendUntil(packets, next, [&] { return !captures.last.isNull(); }));
    EXPECT_EQ(captures.last.size(), QSize(180, 320));
    PSSNotification::post(PSSNotification::StopRTSP_Req, nullptr);
    EXPECT_TRUE(vqtest::spinUntil([&] { return log.has(PSSNotification::StopRTSP_Rsp, 0); }, 10000));
}

TEST(WfdSinkPipeline, DecodingEndingByItselfReportsMinusFive)
{
    const auto packets = phonesim::wfdRtpMpegtsPackets({320, 180, 300, false});
    if (packets.empty())
        GTEST_SKIP() << "no H.264 encoder";
    StreamingSession s;
    StatusLog log;
    ASSERT_TRUE(s.negotiate("127.0.0.1"));
    std::size_t next = 0;
    ASSERT_TRUE(s.sendUntil(packets, next, [&] { return log.has(PSSNotification::Status_Notification, 2); }));
    // The RTP socket going away ends the decoder's input under it.
    s.controller.wfdSinkPipeline().rtpSocket()->close();
    EXPECT_TRUE(vqtest::spinUntil([&] { return log.has(PSSNotification::Status_Notification, -5); }, 10000));
    EXPECT_FALSE(log.has(PSSNotification::StopRTSP_Rsp, 0)) << "nobody asked it to stop";
    EXPECT_EQ(std::count(log.entries.begin(), log.entries.end(),
                         std::make_pair(PSSNotification::Status_Notification, -5)),
              1);
}

TEST(WfdSinkPipeline, PacketsFromAnotherAddressAreNotDecoded)
{
    const auto packets = phonesim::wfdRtpMpegtsPackets({320, 180, 30, false});
    if (packets.empty())
        GTEST_SKIP() << "no H.264 encoder";
    StreamingSession s;
    ASSERT_TRUE(s.negotiate("127.0.0.2"));
    int decodeStarts = 0;
    platform::NotificationCenter::defaultCenter().addObserver(
        &decodeStarts, PSSNotification::notifyStartDecodeThread, [&](const platform::Notification&) { ++decodeStarts; });
    s.send(packets);
    vqtest::spinFor(1500);
    EXPECT_EQ(decodeStarts, 0);
    EXPECT_FALSE(s.controller.wfdSinkPipeline().reception()->received());
    EXPECT_TRUE(s.rtcpPeer.received().empty()) << "no report before the first packet";
    platform::NotificationCenter::defaultCenter().removeObserver(&decodeStarts);
}

// A phone whose first second holds sound only, its picture stream announced
// but silent: the sink analyses the stream again, and what it then finds holds
// no sound, a second picture stream where the sound was. That stream is
// skipped, and the first one is shown.
TEST(WfdSinkPipeline, ASecondAnalysisForgetsTheStreamsOfTheFirst)
{
    phonesim::WfdMediaOptions first{320, 180, 30, true};
    first.soundOnlyBeforePicture = 30;
    first.tablesOnce = true;
    phonesim::WfdMediaOptions second{320, 180, 150, false};
    second.secondVideoStream = true;
    const auto soundOnly = phonesim::wfdRtpMpegtsPackets(first);
    const auto twoPictureStreams = phonesim::wfdRtpMpegtsPackets(second);
    if (soundOnly.empty() || twoPictureStreams.empty())
        GTEST_SKIP() << "no H.264 or AAC encoder";
    std::atomic<bool> retried{false};
    platform::log::setSink([&](platform::log::Level, std::string_view, std::string_view message) {
        if (message.find("invalid resolution, retry_analyze_cnt: 1") != std::string_view::npos)
            retried = true;
    });
    StreamingSession s;
    StatusLog log;
    ASSERT_TRUE(s.negotiate("127.0.0.1"));
    // The stream's tables go out only in its first packet: it must find the
    // receiver listening.
    ASSERT_TRUE(vqtest::spinUntil(
        [&] {
            const auto rtp = s.controller.wfdSinkPipeline().rtpSocket();
            return rtp && rtp->isOpen();
        },
        5000));
    std::size_t sent = 0;
    const bool analysedAgain = s.sendUntil(soundOnly, sent, [&] { return retried.load(); });
    platform::log::setSink(nullptr);
    ASSERT_TRUE(analysedAgain) << "the first analysis finds no picture size";
    std::size_t next = 0;
    ASSERT_TRUE(s.sendUntil(twoPictureStreams, next, [&] { return log.has(PSSNotification::Status_Notification, 2); }))
        << "the first frame is drawn";
    s.send({twoPictureStreams.begin() + long(next), twoPictureStreams.end()});
    EXPECT_TRUE(s.waitForShownPicture(60));
    EXPECT_FALSE(log.has(PSSNotification::Status_Notification, -5));
    PSSNotification::post(PSSNotification::StopRTSP_Req, nullptr);
    EXPECT_TRUE(vqtest::spinUntil([&] { return log.has(PSSNotification::StopRTSP_Rsp, 0); }, 10000));
}

} // namespace
