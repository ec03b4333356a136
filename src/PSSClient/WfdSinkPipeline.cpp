// Threads hold shares of what they use; a close waits about a second for
// each and leaves one that is still busy to end by itself.
#include "PSSClient/WfdSinkPipeline.h"

#include "PSSClient/PSSClientLog.h"
#include "PSSClient/rtsp/RtcpReceiverReport.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"

#include <QSysInfo>

#include <pthread.h>

#include <chrono>
#include <random>

const QString WfdSinkPipeline::VideoFrameSkippingKey = QStringLiteral("VideoFrameSkipping");
const QString WfdSinkPipeline::WfdIdrRepeatTimeKey = QStringLiteral("WfdIdrRepeatTime");
const QString WfdSinkPipeline::UseAllDecodedFramesKey = QStringLiteral("UseAllDecodedFrames");
const QString WfdSinkPipeline::RtpTsDumpKey = QStringLiteral("RTP_TS_DUMP");

namespace {

constexpr int kSliceMs = 1000;
constexpr int kReportTicks = 1000;

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void postOnMain(const QString& name, const void* sender, QVariant object)
{
    platform::RunLoop::performOnMain([name, sender, object] { PSSNotification::post(name, sender, object); });
}

int intDefault(const QString& key, int fallback)
{
    const QVariant v = platform::UserDefaults::standardUserDefaults().objectForKey(key);
    bool ok = false;
    const int value = v.toInt(&ok);
    return ok ? value : fallback;
}

} // namespace

void WfdSinkPipeline::registerDefaults()
{
    // An empty dump path means no dump.
    platform::UserDefaults::standardUserDefaults().registerDefaults({
        {RtpTsDumpKey, QString()},
        {VideoFrameSkippingKey, 0},
        {WfdIdrRepeatTimeKey, RTSPSinkSession::DefaultIdrRepeatTime},
        {UseAllDecodedFramesKey, 0},
    });
}

WfdSinkPipeline::WfdSinkPipeline(std::function<std::shared_ptr<PSSRenderTarget>()> renderTarget,
                                 std::shared_ptr<PSSRenderQueue> renderQueue, std::function<void()> closeAll,
                                 const void* sender)
    : m_renderTarget(std::move(renderTarget)), m_renderQueue(std::move(renderQueue)), m_closeAll(std::move(closeAll)),
      m_sender(sender)
{
    registerDefaults();
}

WfdSinkPipeline::~WfdSinkPipeline()
{
    closeThreads();
}

void WfdSinkPipeline::startRTSP(const Rtsp_Req& request)
{
    PSS_LOG(QStringLiteral("rtsp_ipaddr: %1, rtsp_port: %2").arg(request.rtsp_ipaddr).arg(request.rtsp_port));
    auto socket = std::make_shared<CRTSPSocket>();
    socket->session().setVideoFrameSkipping(intDefault(VideoFrameSkippingKey, 0));
    socket->session().setIdrRepeatTime(intDefault(WfdIdrRepeatTimeKey, RTSPSinkSession::DefaultIdrRepeatTime));
    if (m_rtspThread.thread.joinable())
        m_rtspThread.thread.detach();
    m_rtspSocket = socket;
    m_flags->rtsp = true;
    m_rtspThread = Worker{};
    auto flags = m_flags;
    auto finished = m_rtspThread.finished;
    std::weak_ptr<bool> alive = m_alive;
    const std::string address = request.rtsp_ipaddr.toStdString();
    const int port = request.rtsp_port;
    m_rtspThread.thread = std::thread([this, socket, flags, finished, alive, address, port] {
        pthread_setname_np(pthread_self(), "RtspThread");
        PSS_LOG(QStringLiteral("==>"));
        if (socket->connect(address.c_str(), port) != 0) {
            PSS_LOG(QStringLiteral("<== failed to connect remote address"));
            flags->rtsp = false;
            *finished = true;
            return;
        }
        PSS_LOG(QStringLiteral("==> run loop started"));
        while (flags->rtsp.load() && socket->runOnce(kSliceMs)) {
        }
        PSS_LOG(flags->rtsp.load() ? QStringLiteral("rtsp socket closed (by remote peer or unknown reason)")
                                   : QStringLiteral("thread stop signalled"));
        PSS_LOG(QStringLiteral("<== run loop ended"));
        platform::RunLoop::performOnMain([this, alive, socket] {
            if (alive.lock() && socket == m_rtspSocket)
                PostInMainRtspThreadStopped();
        });
        PSS_LOG(QStringLiteral("<=="));
        *finished = true;
    });
}

void WfdSinkPipeline::PostInMainRtspThreadStopped()
{
    // A stop clears the flag first: only a connection that ended by itself reports.
    if (!m_flags->rtsp.load())
        return;
    m_closeAll();
    Rtsp_Rsp rsp;
    rsp.status = -1;
    PSSNotification::post(PSSNotification::StartRTSP_Rsp, m_sender, QVariant::fromValue(rsp));
}

void WfdSinkPipeline::startRtpRtcp(const CRTSPSocket::Ptr& socket)
{
    if (m_flags->rtp.load()) {
        PSS_LOG(QStringLiteral("rtp thread is already started"));
        return;
    }
    // Posted by the RTSP thread and delivered later: a stop, or a new session,
    // may have come in between.
    if (!socket || socket != m_rtspSocket || !m_flags->rtsp.load()) {
        PSS_LOG(QStringLiteral("the RTSP session that asked for the RTP threads has ended"));
        return;
    }
    const std::string peer = socket->session().ipaddr();
    const int rtpPort = socket->session().rtpClientPort();
    const int rtcpPort = socket->session().rtcpClientPort();
    auto flags = m_flags;
    auto reception = m_reception;
    const void* sender = m_sender;

    auto rtp = std::make_shared<CRTPSocket>();
    rtp->setFirstDatagramHandler([sender] { postOnMain(PSSNotification::notifyStartDecodeThread, sender, {}); });
    m_rtpSocket = rtp;
    m_flags->rtp = true;
    m_rtpThread = Worker{};
    m_rtpThread.thread = std::thread([rtp, flags, reception, peer, rtpPort, finished = m_rtpThread.finished] {
        pthread_setname_np(pthread_self(), "RtpThread");
        PSS_LOG(QStringLiteral("==>"));
        if (rtp->listen(rtpPort, peer) != 0) {
            PSS_LOG(QStringLiteral("<== failed to open(listen) rtp port, port: %1").arg(rtpPort));
            *finished = true;
            return;
        }
        reception->sessionStarted();
        PSS_LOG(QStringLiteral("==> run loop started"));
        while (flags->rtp.load() && rtp->runOnce(kSliceMs)) {
        }
        PSS_LOG(QStringLiteral("<== run loop ended"));
        *finished = true;
    });

    auto rtcp = std::make_shared<CRTCPSocket>();
    m_rtcpSocket = rtcp;
    m_flags->rtcp = true;
    m_rtcpThread = Worker{};
    m_rtcpThread.thread = std::thread([rtcp, flags, peer, rtcpPort, finished = m_rtcpThread.finished] {
        pthread_setname_np(pthread_self(), "RtcpThread");
        PSS_LOG(QStringLiteral("==>"));
        if (rtcp->listen(rtcpPort, peer) != 0) {
            PSS_LOG(QStringLiteral("<== failed to open(listen) rtcp client port, port: %1").arg(rtcpPort));
            *finished = true;
            return;
        }
        PSS_LOG(QStringLiteral("==> run loop started"));
        while (flags->rtcp.load() && rtcp->runOnce(kSliceMs)) {
        }
        PSS_LOG(QStringLiteral("<== run loop ended"));
        *finished = true;
    });

    m_flags->report = true;
    m_reportThread = Worker{};
    const int reportPort = m_ports.rtcpPhone;
    m_reportThread.thread = std::thread([rtcp, socket, flags, reception, peer, reportPort, sender,
                                         finished = m_reportThread.finished] {
        pthread_setname_np(pthread_self(), "RtcpRrThread");
        std::random_device random;
        const std::uint32_t ssrc = random();
        PSS_LOG(QStringLiteral("==> run loop started"));
        const int repeat = socket->session().idrRepeatTime();
        while (flags->report.load()) {
            if (!rtcp->isOpen() || !reception->received()) {
                sleepMs(10);
                continue;
            }
            int tick = 0;
            while (flags->report.load() && tick < kReportTicks) {
                sleepMs(1);
                ++tick;
            }
            if (!flags->report.load())
                break;
            if (!rtcp_send_receiver_report(*reception, *rtcp, ssrc, peer, reportPort, sender)) {
                PSS_LOG(QStringLiteral("send_receiver_report, fRet: 0"));
                break;
            }
            if (idrCheckFollowsReport(repeat))
                rtsp_notify_seqnum_drop_count(*reception, *socket);
        }
        PSS_LOG(QStringLiteral("<== run loop ended"));
        *finished = true;
    });
}

bool WfdSinkPipeline::rtcp_send_receiver_report(RtpReception& reception, CRTCPSocket& socket, std::uint32_t rrSsrc,
                                                const std::string& ipaddr, int port, const void* sender)
{
    const ReceiverReportFigures f = reception.takeReport();
    postOnMain(PSSNotification::RTCP_Ind, sender, QVariant::fromValue(Rtcp_Ind{f.fraction_lost, f.packet_lost}));
    const QByteArray compound =
        rtcpReceiverReport(rrSsrc, f) + rtcpSdesCname(rrSsrc, QSysInfo::machineHostName().toUtf8());
    if (f.fraction_lost != 0) {
        PSS_LOG(QStringLiteral("extmax: %1, exp: %2, rcv: %3, plost: %4, expint: %5, rcvint: %6, lostint: %7, fl: %8")
                    .arg(f.extended_max)
                    .arg(f.expected)
                    .arg(f.expected - f.packet_lost)
                    .arg(f.packet_lost)
                    .arg(f.expected_interval)
                    .arg(f.received_interval)
                    .arg(f.lost_interval)
                    .arg(f.fraction_lost));
        PSS_LOG(QStringLiteral("\n%1").arg(rtcpHexDump(compound)));
    }
    return socket.send(ipaddr.c_str(), port, compound.constData(), int(compound.size())) != -1;
}

int WfdSinkPipeline::rtsp_notify_seqnum_drop_count(RtpReception& reception, CRTSPSocket& socket)
{
    if (reception.takeSeqnumDropCount() < 1)
        return 0;
    return socket.send_rtsp_wfd_idr_request();
}

void WfdSinkPipeline::startDecode()
{
    if (m_flags->decode.load()) {
        PSS_LOG(QStringLiteral("decode thread is already started"));
        return;
    }
    if (!m_rtpSocket)
        return;
    auto context = std::make_shared<TsDecodeThreadContext>();
    context->reader = std::make_shared<WfdTsReader>(m_rtpSocket, m_reception, m_flags->rtp, m_flags->rtsp);
    context->rtspRunning = std::shared_ptr<const std::atomic<bool>>(m_flags, &m_flags->rtsp);
    context->renderTarget = m_renderTarget();
    context->renderQueue = m_renderQueue;
    context->dumpPath = platform::UserDefaults::standardUserDefaults().objectForKey(RtpTsDumpKey).toString();
    context->skipPolicy = intDefault(UseAllDecodedFramesKey, 0);
    context->verticalDisplay = m_verticalDisplay;
    context->captureRequested = m_captureRequested;
    const void* sender = m_sender;
    context->captured = [sender](const QImage& image) {
        postOnMain(PSSNotification::CaptureSCR_Rsp, sender, QVariant::fromValue(CaptureSCR_Rsp{image}));
    };
    std::weak_ptr<bool> alive = m_alive;
    std::weak_ptr<TsDecodeThreadContext> weak = context;
    context->didEnd = [this, alive, weak] {
        platform::RunLoop::performOnMain([this, alive, weak] {
            auto ended = weak.lock();
            if (alive.lock() && ended && ended == m_decodeContext)
                PostInMainDecodeThreadStopped();
        });
    };
    // The reader's flags live as long as the pipeline's flag block.
    auto flags = m_flags;
    m_decodeContext = context;
    m_flags->decode = true;
    if (m_decodeThread.thread.joinable())
        m_decodeThread.thread.detach();
    m_decodeThread = Worker{};
    m_decodeThread.thread = std::thread([context, flags, finished = m_decodeThread.finished] {
        DecodeThread(context);
        *finished = true;
    });
}

void WfdSinkPipeline::PostInMainDecodeThreadStopped()
{
    PSS_LOG(QStringLiteral("m_decodeThreadRunning: %1").arg(m_flags->decode.load() ? 1 : 0));
    if (!m_flags->decode.load())
        return;
    m_closeAll();
    PSSNotification::post(PSSNotification::Status_Notification, m_sender, QVariant::fromValue(Rtsp_Status{-5, 0}));
}

void WfdSinkPipeline::stopRTSP(const std::function<void()>& closeAll)
{
    if (m_rtspSocket && m_rtspSocket->send_rtsp_teardown() > 0)
        PSS_LOG(QStringLiteral("wait_rtsp_resp, ret: %1").arg(m_rtspSocket->wait_rtsp_resp(100, 1)));
    const int status = (m_flags->rtsp.load() || m_flags->decode.load()) ? 0 : -4;
    closeAll();
    postOnMain(PSSNotification::StopRTSP_Rsp, m_sender, QVariant::fromValue(Rtsp_Status{status, 0}));
}

void WfdSinkPipeline::requestCapture()
{
    *m_captureRequested = true;
}

void WfdSinkPipeline::waitFor(Worker& worker)
{
    for (int i = 0; i < 101 && worker.thread.joinable() && !worker.finished->load(); ++i)
        sleepMs(10);
    if (!worker.thread.joinable())
        return;
    if (worker.finished->load()) {
        worker.thread.join();
    } else {
        PSS_LOG(QStringLiteral("thread still running, left to end by itself"));
        worker.thread.detach();
    }
}

void WfdSinkPipeline::closeThreads()
{
    for (auto* flag : {&m_flags->decode, &m_flags->rtsp, &m_flags->rtp, &m_flags->rtcp, &m_flags->report})
        *flag = false;
    if (m_decodeContext)
        m_decodeContext->running = false;
    // Closed sockets wake the threads polling them at once.
    if (m_rtpSocket)
        m_rtpSocket->close();
    if (m_rtcpSocket)
        m_rtcpSocket->close();
    if (m_rtspSocket)
        m_rtspSocket->close();
    CloseDecodeThread();
    CloseRtpRtcpThread();
    CloseRtspThread();
}

void WfdSinkPipeline::CloseDecodeThread()
{
    waitFor(m_decodeThread);
    m_decodeContext.reset();
}

void WfdSinkPipeline::CloseRtpRtcpThread()
{
    waitFor(m_rtpThread);
    m_rtpSocket.reset();
    m_reception->sessionStarted();
    waitFor(m_reportThread);
    waitFor(m_rtcpThread);
    m_rtcpSocket.reset();
}

void WfdSinkPipeline::CloseRtspThread()
{
    waitFor(m_rtspThread);
    m_rtspSocket.reset();
}
