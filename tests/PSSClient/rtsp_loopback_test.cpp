// The sink's RTSP connection against the scripted source on 127.0.0.1: every
// message it sends compared byte for byte, the posts and their order, and
// the phone closing the connection.
#include "PSSClient/PSSPipelineRecords.h"
#include "PSSClient/rtsp/CRTSPSocket.h"
#include "QtTestUtil.h"
#include "WfdRtspSource.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace phonesim::wfdsource;

// A CRTSPSocket served by a thread of its own, as the RTSP thread does.
struct SinkConnection {
    phonesim::WfdRtspSource phone;
    CRTSPSocket::Ptr socket = std::make_shared<CRTSPSocket>();
    std::atomic<bool> running{true};
    std::atomic<bool> ended{false};
    std::thread thread;

    bool open()
    {
        if (phone.listen() == 0 || socket->connect("127.0.0.1", phone.port()) != 0)
            return false;
        thread = std::thread([this] {
            while (running.load() && socket->runOnce(1000)) {
            }
            ended = true;
        });
        return phone.waitForClient(10000);
    }
    // Sends a source message and waits for the sink's bytes to reach total.
    QByteArray exchange(const QByteArray& message, qsizetype expectedBytes)
    {
        const qsizetype before = phone.received().size();
        EXPECT_TRUE(phone.send(message));
        if (expectedBytes > 0) {
            EXPECT_TRUE(phone.waitForBytes(before + expectedBytes, 10000));
        }
        return phone.received().mid(before);
    }
    ~SinkConnection()
    {
        running = false;
        socket->close();
        if (thread.joinable())
            thread.join();
    }
};

TEST(CRTSPSocket, NegotiatesM1ToM7ByteForByte)
{
    SinkConnection c;
    ASSERT_TRUE(c.open());
    std::vector<QString> posts;
    Rtsp_Rsp rsp;
    int marker = 0;
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const QString& name : {PSSNotification::UIBC_Status, PSSNotification::StartRTSP_Rsp,
                                PSSNotification::notifyStartRtpRtcpThread}) {
        center.addObserver(&marker, name, [&](const platform::Notification& n) {
            posts.push_back(n.name);
            if (auto r = PSSNotification::object<Rtsp_Rsp>(n))
                rsp = *r;
        });
    }

    const QByteArray m1Answer = "RTSP/1.0 200 OK\r\n"                                       // status line
                                "CSeq: 11\r\n"                                              // the source's CSeq
                                "Date: Fri Jan  2 16:19:00 1970\r\n"                        // fixed date
                                "Public: org.wfa.wfd1.0, GET_PARAMETER, SET_PARAMETER\r\n" // methods
                                "\r\n";                                                     // end of headers
    const QByteArray m2 = "OPTIONS rtsp://127.0.0.1:" + QByteArray::number(c.phone.port()) + " RTSP/1.0\r\n" // peer
                          "CSeq: 12\r\n"                                                   // M1's CSeq + 1
                          "User-Agent: NRV-WDH/VND-DAREF\r\n"                              // agent
                          "\r\n";                                                          // end of headers
    EXPECT_EQ(c.exchange(m1(11), m1Answer.size() + m2.size()), m1Answer + m2);
    EXPECT_EQ(c.exchange(m2Answer(12), 0), QByteArray());

    const QByteArray body =
        "wfd_audio_codecs: LPCM 00000003 00, AAC 0000000F 00\r\n"                                 // audio
        "wfd_video_formats: 02 00 01 04 0001DEFF 157C7FFF 00000FFF 00 0000 0000 00 none none\r\n" // video, frcs 00
        "wfd_coupled_sink: none\r\n"                                                              // coupling
        "wfd_client_rtp_ports: RTP/AVP/UDP;unicast 18000 0 mode=play\r\n"                         // RTP port
        "wfd_uibc_capability: input_category_list=GENERIC;generic_cap_list=Keyboard, SingleTouch;"
        "hidc_cap_list=none;port=5000\r\n"                                                        // UIBC
        "wfd_standby_resume_capability: none\r\n"                                                 // standby
        "wfd_rename_capability: 1\r\n"                                                            // rename
        "\r\n";                                                                                   // counted
    ASSERT_EQ(body.size(), 406);
    const QByteArray m3Answer = "RTSP/1.0 200 OK\r\n"               // status line
                                "CSeq: 13\r\n"                      // the source's CSeq
                                "Content-Type: text/parameters\r\n" // body type
                                "Content-Length: 406\r\n"           // body bytes
                                "\r\n"                              // end of headers
                                + body;
    EXPECT_EQ(c.exchange(m3(13), m3Answer.size()), m3Answer);

    const QByteArray ok14 = "RTSP/1.0 200 OK\r\n" // status line
                            "CSeq: 14\r\n"        // M4's CSeq
                            "\r\n";               // end of headers
    EXPECT_EQ(c.exchange(m4(14, {}), ok14.size()), ok14);

    const QByteArray ok15 = "RTSP/1.0 200 OK\r\nCSeq: 15\r\n\r\n";
    const QByteArray m6 = "SETUP rtsp://127.0.0.1/wfd1.0/streamid=0 RTSP/1.0\r\n"  // presentation URL
                          "CSeq: 16\r\n"                                           // trigger's CSeq + 1
                          "User-Agent: NRV-WDH/VND-DAREF\r\n"                      // agent
                          "Transport: RTP/AVP;unicast;client_port=18000-18001\r\n" // RTP and RTCP ports
                          "\r\n";                                                  // end of headers
    EXPECT_EQ(c.exchange(trigger(15, "SETUP"), ok15.size() + m6.size()), ok15 + m6);

    const QByteArray m7 = "PLAY rtsp://127.0.0.1/wfd1.0/streamid=0 RTSP/1.0\r\n" // presentation URL
                          "CSeq: 17\r\n"                                         // SETUP answer's CSeq + 1
                          "User-Agent: NRV-WDH/VND-DAREF\r\n"                    // agent
                          "Session: 6B8B4567\r\n"                                // session without parameters
                          "\r\n";                                                // end of headers
    EXPECT_EQ(c.exchange(setupAnswer(16, "6B8B4567;timeout=30", 18000), m7.size()), m7);
    c.exchange(okAnswer(17), 0);

    ASSERT_TRUE(vqtest::spinUntil([&] { return posts.size() >= 3; }, 10000));
    EXPECT_EQ(posts, (std::vector<QString>{PSSNotification::UIBC_Status, PSSNotification::StartRTSP_Rsp,
                                           PSSNotification::notifyStartRtpRtcpThread}));
    EXPECT_EQ(rsp.status, 0);
    EXPECT_EQ(rsp.resolution_width, 1280);
    EXPECT_EQ(rsp.resolution_height, 720);
    EXPECT_EQ(rsp.uibc_port, 7239);
    EXPECT_EQ(rsp.uibc_enable, 1);

    const QByteArray idr = "SET_PARAMETER rtsp://127.0.0.1/wfd1.0/streamid=0 RTSP/1.0\r\n" // presentation URL
                           "CSeq: 1\r\n"                                                  // own count from 1
                           "User-Agent: NRV-WDH/VND-DAREF\r\n"                            // agent
                           "Session: 6B8B4567\r\n"                                        // session
                           "Content-Length: 17\r\n"                                       // body bytes
                           "\r\n"                                                         // end of headers
                           "wfd_idr_request\r\n";                                         // body
    qsizetype before = c.phone.received().size();
    EXPECT_EQ(c.socket->send_rtsp_wfd_idr_request(), idr.size());
    ASSERT_TRUE(c.phone.waitForBytes(before + idr.size(), 10000));
    EXPECT_EQ(c.phone.received().mid(before), idr);

    const QByteArray teardown = "TEARDOWN rtsp://127.0.0.1/wfd1.0/streamid=0 RTSP/1.0\r\n" // presentation URL
                                "CSeq: 100\r\n"                                           // fixed CSeq
                                "User-Agent: NRV-WDH/VND-DAREF\r\n"                       // agent
                                "Session: 6B8B4567\r\n"                                   // session
                                "\r\n";                                                   // end of headers
    before = c.phone.received().size();
    EXPECT_EQ(c.socket->send_rtsp_teardown(), teardown.size());
    ASSERT_TRUE(c.phone.waitForBytes(before + teardown.size(), 10000));
    EXPECT_EQ(c.phone.received().mid(before), teardown);
    c.phone.send(teardownAnswer(100));
    EXPECT_EQ(c.socket->wait_rtsp_resp(100, 10), 0);
    center.removeObserver(&marker);
}

TEST(CRTSPSocket, ThePhoneClosingEndsTheServingThread)
{
    SinkConnection c;
    ASSERT_TRUE(c.open());
    c.exchange(m1(1), 1);
    c.phone.closeConnection();
    EXPECT_TRUE(vqtest::spinUntil([&] { return c.ended.load(); }, 10000));
    EXPECT_FALSE(c.socket->isOpen());
    EXPECT_EQ(c.socket->send("x", 1), -1);
}

TEST(CRTSPSocket, ARefusedConnectClosesTheSocket)
{
    // A port that was just free on loopback.
    int port;
    {
        phonesim::WfdRtspSource probe;
        port = probe.listen();
    }
    auto socket = std::make_shared<CRTSPSocket>();
    ASSERT_EQ(socket->connect("127.0.0.1", port), 0);
    for (int i = 0; i < 20 && socket->runOnce(500);) {
        ++i;
    }
    EXPECT_FALSE(socket->isOpen());
    EXPECT_EQ(socket->connect("not an address", 1), -1);
}

} // namespace
