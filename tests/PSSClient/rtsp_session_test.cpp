// The sink's negotiation fed message by message, its answers recorded: the
// lookups, the stages and the cases where it must stay silent.
#include "PSSClient/rtsp/RTSPSinkSession.h"
#include "WfdRtspSource.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace phonesim::wfdsource;
using phonesim::WfdM4Options;

struct Recorder : RTSPSinkSession::Listener {
    std::vector<std::string> sent;
    std::vector<RTSPSinkSession::UIBCValues> uibc;
    std::vector<rtsptext::Resolution> started;
    int rtpRtcpStarts = 0;
    void uibcStatus(const RTSPSinkSession::UIBCValues& v) override { uibc.push_back(v); }
    void rtspStarted(const RTSPSinkSession::UIBCValues&, rtsptext::Resolution r) override { started.push_back(r); }
    void startRtpRtcp() override { ++rtpRtcpStarts; }
};

struct Sink {
    Recorder recorder;
    RTSPSinkSession session{[this](const char* b, int n) {
                                recorder.sent.emplace_back(b, std::size_t(n));
                                return n;
                            },
                            &recorder};
    Sink() { session.setPeer("127.0.0.1", 7236); }
    void feed(const QByteArray& bytes) { session.process_rtsp_recv(bytes.constData(), int(bytes.size())); }
    // Runs the negotiation up to the source's M4.
    void throughM3()
    {
        feed(m1(1));
        feed(m2Answer(2));
        feed(m3(2));
    }
    // Runs the negotiation up to the SETUP answer.
    void negotiate(const WfdM4Options& m4Options = {}, const std::string& session = "abc")
    {
        throughM3();
        feed(m4(3, m4Options));
        feed(trigger(4, "SETUP"));
        feed(setupAnswer(5, session, m4Options.rtpPort));
    }
};

TEST(RTSPSinkSession, StagesAdvanceThroughTheNegotiation)
{
    Sink s;
    s.feed(m1(7));
    EXPECT_EQ(s.session.stage(), 2);
    ASSERT_EQ(s.recorder.sent.size(), 2u);
    EXPECT_NE(s.recorder.sent[1].find("CSeq: 8\r\n"), std::string::npos) << "M2 borrows the source's CSeq + 1";
    s.feed(m2Answer(8));
    EXPECT_EQ(s.session.stage(), 3);
    s.feed(m3(9));
    EXPECT_EQ(s.session.stage(), 4);
    s.feed(m4(10, {}));
    EXPECT_EQ(s.session.stage(), 5);
    s.feed(trigger(11, "SETUP"));
    EXPECT_EQ(s.session.stage(), 6);
    EXPECT_NE(s.recorder.sent.back().find("CSeq: 12\r\n"), std::string::npos) << "SETUP borrows the trigger's CSeq + 1";
    s.feed(setupAnswer(12, "abc", 18000));
    EXPECT_EQ(s.session.stage(), 7);
    EXPECT_EQ(s.recorder.rtpRtcpStarts, 1);
    // A second SETUP answer starts nothing more.
    s.feed(setupAnswer(12, "abc", 18000));
    EXPECT_EQ(s.recorder.started.size(), 1u);
}

TEST(RTSPSinkSession, ResolutionFromTheLowestKnownBitOfEachTableInTurn)
{
    struct Case {
        const char* cea;
        const char* vesa;
        const char* hh;
        int width;
        int height;
    } cases[] = {
        {"00000020", "00000000", "00000000", 1280, 720},
        {"00000020", "00000000", "00000100", 960, 540},
        {"00000000", "00000000", "00000000", 0, 0},
        {"00000001", "00000004", "00000000", 1024, 768},
        {"00018000", "00000000", "00000000", 1280, 720}, // bit 15 known, 16 higher
        {"00000000", "40000000", "00001000", 0, 0},      // unknown bits only
    };
    for (const Case& c : cases) {
        Sink s;
        WfdM4Options o;
        o.cea = c.cea;
        o.vesa = c.vesa;
        o.hh = c.hh;
        s.negotiate(o);
        ASSERT_EQ(s.recorder.started.size(), 1u) << c.cea;
        EXPECT_EQ(s.recorder.started[0].width, c.width) << c.cea << " " << c.vesa << " " << c.hh;
        EXPECT_EQ(s.recorder.started[0].height, c.height) << c.cea << " " << c.vesa << " " << c.hh;
    }
}

TEST(RTSPSinkSession, M4ValuesAreKept)
{
    Sink s;
    WfdM4Options o;
    o.rtpPort = 18010;
    o.uibcSetting = "Enable";
    s.negotiate(o, "id;timeout=30");
    EXPECT_EQ(s.session.rtpClientPort(), 18010);
    EXPECT_EQ(s.session.rtcpClientPort(), 18011);
    EXPECT_EQ(s.session.uibcPort(), 7239);
    EXPECT_EQ(s.session.uibcEnable(), 1) << "\"Enable\" in any case";
    EXPECT_EQ(s.session.sessionId(), "id");
    ASSERT_FALSE(s.recorder.uibc.empty());
    EXPECT_EQ(s.recorder.uibc[0].inputCategoryList, "GENERIC");
    EXPECT_EQ(s.recorder.uibc[0].genericCapList, "Keyboard, SingleTouch");
    EXPECT_EQ(s.recorder.uibc[0].hidcCapList, "none");
    EXPECT_NE(s.recorder.sent.back().find("Session: id\r\n"), std::string::npos);

    for (const char* word : {"disable", "enabled", "ENABLE"}) {
        Sink t;
        WfdM4Options p;
        p.uibcSetting = word;
        t.negotiate(p);
        EXPECT_EQ(t.session.uibcEnable(), std::string(word) == "ENABLE" ? 1 : 0) << word;
    }
}

TEST(RTSPSinkSession, KeepAliveIsAnsweredWithoutChangingTheStage)
{
    Sink s;
    s.negotiate();
    s.recorder.sent.clear();
    s.feed(keepAlive(30, "abc"));
    ASSERT_EQ(s.recorder.sent.size(), 1u);
    EXPECT_EQ(s.recorder.sent[0], "RTSP/1.0 200 OK\r\nCSeq: 30\r\n\r\n");
    EXPECT_EQ(s.session.stage(), 7);
}

TEST(RTSPSinkSession, MessagesItMustNotAnswer)
{
    Sink s;
    s.negotiate();
    const size_t before = s.recorder.sent.size();
    s.feed("SET_PARAMETER rtsp://x RTSP/1.0\r\nCSeq: 40\r\nContent-Length: 15\r\n\r\nwfd_standby\r\n\r\n");
    EXPECT_EQ(s.recorder.sent.size(), before) << "none of the known lines";

    // A TEARDOWN trigger is only answered.
    s.feed(trigger(41, "TEARDOWN"));
    ASSERT_EQ(s.recorder.sent.size(), before + 1);
    EXPECT_EQ(s.recorder.sent.back(), "RTSP/1.0 200 OK\r\nCSeq: 41\r\n\r\n");
    EXPECT_EQ(s.session.stage(), 7);

    Sink t;
    t.throughM3();
    WfdM4Options o;
    o.uibcCapability = "input_category_list=GENERIC;generic_cap_list=Keyboard;hidc_cap_list=none";
    const size_t sent = t.recorder.sent.size();
    t.feed(m4(3, o));
    EXPECT_EQ(t.recorder.sent.size(), sent) << "M4 without port= is not answered";
    EXPECT_EQ(t.session.stage(), 4);
}

TEST(RTSPSinkSession, ValuesLongerThanKeptAreRefused)
{
    Sink s;
    s.throughM3();
    WfdM4Options o;
    o.cea = "0000000020"; // ten characters
    const size_t sent = s.recorder.sent.size();
    s.feed(m4(3, o));
    EXPECT_EQ(s.recorder.sent.size(), sent);
    EXPECT_EQ(s.session.stage(), 4);

    Sink t;
    t.negotiate({}, std::string(20, 's'));
    EXPECT_EQ(t.session.stage(), 6) << "a 20-character session is refused";
    EXPECT_TRUE(t.recorder.started.empty());

    Sink u;
    u.feed(QByteArray(5000, 'x'));
    u.feed(m1(1));
    EXPECT_EQ(u.session.stage(), 2) << "over-long unparsed input is dropped, the next message still handled";
}

QByteArray replaced(QByteArray message, const char* from, const char* to)
{
    return message.replace(from, to);
}

// Numbers in the source's text beyond what an int holds, or a CSeq with no
// room for the next request's, are refused rather than wrapped.
TEST(RTSPSinkSession, NumbersBeyondAnIntAreRefused)
{
    for (const char* cseq : {"CSeq: 2147483647\r\n", "CSeq: 99999999999\r\n", "CSeq: x\r\n"}) {
        Sink s;
        s.feed(replaced(m1(7), "CSeq: 7\r\n", cseq));
        EXPECT_TRUE(s.recorder.sent.empty()) << cseq;
        EXPECT_EQ(s.session.stage(), 1) << cseq;

        Sink t;
        t.throughM3();
        t.feed(m4(3, {}));
        const size_t sent = t.recorder.sent.size();
        t.feed(replaced(trigger(4, "SETUP"), "CSeq: 4\r\n", cseq));
        EXPECT_EQ(t.recorder.sent.size(), sent) << cseq;
        EXPECT_EQ(t.session.stage(), 5) << cseq;
        t.feed(trigger(4, "SETUP"));
        t.feed(replaced(setupAnswer(5, "abc", 18000), "CSeq: 5\r\n", cseq));
        EXPECT_TRUE(t.recorder.started.empty()) << cseq;
        EXPECT_EQ(t.session.stage(), 6) << cseq;
    }

    // 2^32 + 18001 is no port 18001.
    Sink u;
    u.throughM3();
    const size_t sent = u.recorder.sent.size();
    u.feed(replaced(m4(3, {}), "unicast 18000 ", "unicast 4294985297 "));
    EXPECT_EQ(u.recorder.sent.size(), sent);
    EXPECT_EQ(u.session.stage(), 4);
    EXPECT_NE(u.session.rtpClientPort(), 18001);

    Sink v;
    WfdM4Options o;
    o.uibcCapability = "input_category_list=GENERIC;generic_cap_list=Keyboard;hidc_cap_list=none;port=4294974535";
    v.negotiate(o);
    EXPECT_EQ(v.session.uibcPort(), 0) << "2^32 + 7239 is no UIBC port";
}

TEST(RTSPSinkSession, TwoMessagesInOneReadAndAPartialLine)
{
    Sink s;
    s.feed(m1(1));
    s.recorder.sent.clear();
    // The M2 answer followed by M3, in one read.
    s.feed(m2Answer(2) + m3(2));
    EXPECT_EQ(s.session.stage(), 4);
    ASSERT_EQ(s.recorder.sent.size(), 1u);

    const QByteArray keep = keepAlive(9, "abc");
    // Cut inside the request line: nothing is complete before the next read.
    const qsizetype cut = keep.indexOf("RTSP/1.0") + 3;
    s.recorder.sent.clear();
    s.feed(keep.left(cut));
    s.feed(keep.mid(cut));
    ASSERT_EQ(s.recorder.sent.size(), 1u) << "the partial line finished by the next read";
    EXPECT_EQ(s.recorder.sent[0], "RTSP/1.0 200 OK\r\nCSeq: 9\r\n\r\n");
}

TEST(RTSPSinkSession, TeardownAndIdrRequests)
{
    Sink s;
    s.negotiate();
    EXPECT_GT(s.session.send_rtsp_wfd_idr_request(), 0);
    EXPECT_GT(s.session.send_rtsp_wfd_idr_request(), 0);
    EXPECT_NE(s.recorder.sent[s.recorder.sent.size() - 2].find("CSeq: 1\r\n"), std::string::npos);
    EXPECT_NE(s.recorder.sent.back().find("CSeq: 2\r\n"), std::string::npos) << "IDR requests count from 1";
    EXPECT_GT(s.session.send_rtsp_teardown(), 0);
    EXPECT_EQ(s.session.wait_rtsp_resp(100, 0), -1);
    s.feed(okAnswer(100)); // no "Connection: close"
    EXPECT_FALSE(s.session.teardownReceived());
    s.feed(teardownAnswer(100));
    EXPECT_EQ(s.session.wait_rtsp_resp(100, 1), 0);
}

TEST(RTSPSinkSession, RepeatTimeOfZeroOrLessIsRefused)
{
    Sink s;
    for (int value : {0, -5}) {
        s.session.setIdrRepeatTime(value);
        EXPECT_EQ(s.session.idrRepeatTime(), 1000);
    }
    s.session.setIdrRepeatTime(250);
    EXPECT_EQ(s.session.idrRepeatTime(), 250);
}

} // namespace
