// The sink's RTSP socket fed a source's whole negotiation in every kind of
// piece through its own read path.
#include "PSSClient/rtsp/CRTSPSocket.h"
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
