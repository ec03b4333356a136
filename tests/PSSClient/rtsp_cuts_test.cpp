// The sink's RTSP socket fed a source's whole negotiation in every kind of
// piece through its own read path, and its sends to a source that reads slowly.
#include "PSSClient/rtsp/CRTSPSocket.h"
#include "PSSClient/rtsp/RTSPMessages.h"
#include "WfdRtspSource.h"

#include "SocketCuts.h"
#include "StreamCuts.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>

namespace {

using namespace phonesim::wfdsource;

streamcuts::Conversation negotiation()
{
    streamcuts::Conversation c;
    for (const QByteArray& message : {m1(1), m2Answer(2), m3(2), m4(3, {}), trigger(4, "SETUP"),
                                      setupAnswer(5, "abc", 18000), keepAlive(6, "abc"), uibcSwitch(7, "disable"),
                                      teardownAnswer(100)})
        c.addBytes(message);
    return c;
}

// What the sink kept of the negotiation, and everything it answered.
std::string negotiated(streamcuts::Listener& source, const std::vector<std::string_view>& pieces)
{
    auto socket = std::make_shared<CRTSPSocket>();
    EXPECT_EQ(socket->connect("127.0.0.1", source.port()), 0);
    const auto turn = [&] {
        socket->runOnce(0);
        QCoreApplication::processEvents();
    };
    const int peer = source.accept(turn);
    if (peer < 0)
        return "no connection";
    streamcuts::deliverPieces(peer, pieces, turn);
    // The phone closes; the sink closes its end after its last answer.
    const std::string answered = streamcuts::closeAndReadRest(peer, turn);
    const RTSPSinkSession& s = socket->session();
    const std::string outcome = "stage " + std::to_string(s.stage()) + ", session " + s.sessionId() + ", url "
        + s.presentationUrl() + ", rtp " + std::to_string(s.rtpClientPort()) + ", uibc "
        + std::to_string(s.uibcPort()) + " enable " + std::to_string(s.uibcEnable()) + ", teardown answered "
        + std::to_string(s.teardownReceived()) + "\n" + answered;
    ::close(peer);
    return outcome;
}

} // namespace

TEST(RTSPSocketCuts, TheNegotiationCutAnywhereEndsTheSame)
{
    streamcuts::Listener source;
    ASSERT_TRUE(source.ok());
    const streamcuts::Conversation c = negotiation();
    const std::string whole = negotiated(source, {c.bytes});
    // The whole negotiation reached the end, with the M4 values kept.
    ASSERT_NE(whole.find("stage 7, session abc, url rtsp://127.0.0.1/wfd1.0/streamid=0, rtp 18000, uibc 7239 enable 0, "
                         "teardown answered 1"),
              std::string::npos)
        << whole;
    streamcuts::expectSameOutcome(c, whole, [&](const auto& pieces) { return negotiated(source, pieces); });
}

TEST(RTSPSocketCuts, RequestsToASourceThatReadsSlowlyArriveWhole)
{
    streamcuts::Listener source(0, 4096);
    auto socket = std::make_shared<CRTSPSocket>();
    ASSERT_EQ(socket->connect("127.0.0.1", source.port()), 0);
    const int peer = source.accept([&] { socket->runOnce(0); });
    ASSERT_GE(peer, 0);
    while (!socket->runOnce(0) || streamcuts::otherEndInProcess(peer) < 0) {
    }
    // Small buffers on the sink's side too: its sends meet a full socket.
    streamcuts::shrinkBuffers(streamcuts::otherEndInProcess(peer));
    streamcuts::SlowReader reader(peer);
    std::string expected;
    for (int cseq = 1; cseq <= 400; ++cseq) {
        expected += rtspmsg::mx_snk_req_wfd_idr("", cseq, "");
        ASSERT_GT(socket->send_rtsp_wfd_idr_request(), 0) << "request " << cseq;
    }
    EXPECT_TRUE(reader.waitFor(expected.size()));
    EXPECT_EQ(reader.bytes(), expected);
}
