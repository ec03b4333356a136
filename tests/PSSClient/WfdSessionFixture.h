// A Wi-Fi Display session against the simulated phone's scripted source:
// the negotiation by script, then its FFmpeg-made stream over loopback UDP.
// The sink's RTP port is fixed, so tests using it hold the CTest resource
// lock "wfd_rtp_port".
#pragma once

#include "PSSClient/PSSPipelineRecords.h"
#include "PSSClient/PSSViewController.h"
#include "PSSClient/ScreenView/PSSGLView.h"
#include "QtTestUtil.h"
#include "SanitizedBuild.h"
#include "Veloquin/MirroringPorts.h"
#include "WfdMediaSource.h"
#include "WfdRtspSource.h"
#include "platform/NotificationCenter.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace psstest {

// A sanitized build's sink decodes more slowly than these tests' phone sends a
// paced stream: it flushes its backlog and waits for a key picture.
constexpr bool kSanitizedSink = vqtest::kSanitizedBuild;

using namespace phonesim::wfdsource;

// Every status notification of the pipeline, in order.
struct StatusLog {
    std::vector<std::pair<QString, int>> entries;
    StatusLog()
    {
        auto& center = platform::NotificationCenter::defaultCenter();
        for (const QString& name : {PSSNotification::StartRTSP_Rsp, PSSNotification::StopRTSP_Rsp,
                                    PSSNotification::Status_Notification}) {
            center.addObserver(this, name, [this](const platform::Notification& n) {
                if (auto r = PSSNotification::object<Rtsp_Rsp>(n))
                    entries.emplace_back(n.name, r->status);
                else if (auto s = PSSNotification::object<Rtsp_Status>(n))
                    entries.emplace_back(n.name, s->status);
            });
        }
    }
    ~StatusLog() { platform::NotificationCenter::defaultCenter().removeObserver(this); }
    bool has(const QString& name, int status) const
    {
        return std::find(entries.begin(), entries.end(), std::make_pair(name, status)) != entries.end();
    }
};

// The image of the pipeline's last capture answer.
struct CaptureLog {
    QImage last;
    CaptureLog()
    {
        platform::NotificationCenter::defaultCenter().addObserver(
            this, PSSNotification::CaptureSCR_Rsp, [this](const platform::Notification& n) {
                if (auto r = PSSNotification::object<CaptureSCR_Rsp>(n))
                    last = r->image;
            });
    }
    ~CaptureLog() { platform::NotificationCenter::defaultCenter().removeObserver(this); }
};

inline void startSession(phonesim::WfdRtspSource& phone)
{
    PSSNotification::post(PSSNotification::StartRTSP_Req, &phone,
                          QVariant::fromValue(Rtsp_Req{QStringLiteral("127.0.0.1"), phone.port()}));
}

// A whole session: negotiation by script, then the FFmpeg-made stream.
struct StreamingSession {
    PSSViewController controller;
    PSSGLView view;
    phonesim::WfdRtspSource phone;
    phonesim::WfdUdpPeer rtcpPeer;
    phonesim::WfdUdpPeer media;
    int rtpPort = 47210;

    bool negotiate(const char* mediaAddress)
    {
        controller.setPssType(1);
        controller.setM_gv_screen(&view);
        MirroringPorts ports;
        ports.rtcpPhone = quint16(rtcpPeer.bind("127.0.0.1", 0));
        controller.wfdSinkPipeline().setPorts(ports);
        if (ports.rtcpPhone == 0 || media.bind(mediaAddress, 0) == 0 || phone.listen() == 0)
            return false;
        startSession(phone);
        if (!phone.waitForClient(10000))
            return false;
        phone.send(m1(1));
        phone.waitForText("OPTIONS rtsp://", 10000);
        phone.send(m2Answer(2) + m3(2));
        phone.waitForText("wfd_rename_capability", 10000);
        phonesim::WfdM4Options o;
        o.rtpPort = rtpPort;
        phone.send(m4(3, o) + trigger(4, "SETUP"));
        phone.waitForText("SETUP rtsp://", 10000);
        phone.send(setupAnswer(5, "s1", rtpPort));
        return vqtest::spinUntil([&] { return phone.received().contains("PLAY rtsp://"); }, 10000)
            && vqtest::spinUntil([&] { return controller.wfdSinkPipeline().rtspSocket() != nullptr; }, 1000);
    }
    // Two packets a pass, paced like a phone (the first find the receiver
    // listening), from `next` on until done() or the first `limit` are out,
    // no further ahead of the sink than `kWindow` packets.
    bool sendUntil(const std::vector<QByteArray>& packets, std::size_t& next, const std::function<bool()>& done,
                   std::size_t limit = std::numeric_limits<std::size_t>::max())
    {
        limit = std::min(limit, packets.size());
        return vqtest::spinUntil(
            [&] {
                for (int i = 0; i < 2 && next < limit && sinkHasRoom(); ++i)
                    sendOne(packets[next++]);
                return done();
            },
            20000);
    }
    // Negotiates from 127.0.0.1, then sends the whole stream: paced until the
    // first picture is drawn, then the rest. The decoding's context, or none
    // when the negotiation or the first picture failed.
    std::shared_ptr<TsDecodeThreadContext> streamWhole(const std::vector<QByteArray>& packets, const StatusLog& log)
    {
        std::size_t next = 0;
        if (!negotiate("127.0.0.1")
            || !sendUntil(packets, next, [&] { return log.has(PSSNotification::Status_Notification, 2); }))
            return nullptr;
        send({packets.begin() + long(next), packets.end()});
        return controller.wfdSinkPipeline().decodeContext();
    }
    // Whether a picture numbered at least `sequence` is shown in time.
    bool waitForShownPicture(std::uint64_t sequence, int timeoutMs = 20000)
    {
        const auto context = controller.wfdSinkPipeline().decodeContext();
        return context && vqtest::spinUntil(
                   [&] {
                       const auto shown = context->renderTarget->lastShownPicture();
                       return shown && shown->sequence >= sequence;
                   },
                   timeoutMs);
    }
    // The rest of a stream, as fast as the sink takes it in: a sink that
    // takes nothing for a second is sent the rest at once.
    void send(const std::vector<QByteArray>& packets)
    {
        bool paced = true;
        for (std::size_t i = 0; i < packets.size(); ++i) {
            if (paced)
                paced = vqtest::spinUntil([&] { return sinkHasRoom(); }, 1000);
            sendOne(packets[i]);
            if (i % 20 == 19)
                vqtest::spinFor(2);
        }
    }

private:
    // At most this many packets ahead of what the sink has taken in. A busy
    // machine's sink can be kept from reading for longer than its socket
    // buffer lasts at full speed, or fall behind and flush its queue (as a
    // computer too slow for the stream would), and lose most of the stream; a
    // phone's encoder is paced by the clock and keeps far fewer in flight.
    static constexpr std::size_t kWindow = 48;
    std::size_t m_sent = 0;
    std::uint32_t m_takenBefore = 0;
    const RtpReception* m_counted = nullptr;

    bool sinkHasRoom()
    {
        const auto reception = controller.wfdSinkPipeline().reception();
        // Packets sent before the sink listens are lost, not in flight.
        if (!reception || !vqtest::udpPortBound(quint16(rtpPort))) {
            m_counted = nullptr;
            return true;
        }
        if (reception.get() != m_counted) {
            m_counted = reception.get();
            m_takenBefore = reception->source().received;
            m_sent = 0;
        }
        return m_sent < std::size_t(reception->source().received - m_takenBefore) + kWindow;
    }
    void sendOne(const QByteArray& packet)
    {
        media.sendTo(rtpPort, packet);
        ++m_sent;
    }
};

} // namespace psstest
