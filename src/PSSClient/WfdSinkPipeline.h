// The Wi-Fi Display session's threads: RTSP, RTP, RTCP, the receiver-report
// thread and the MPEG-TS decode thread, their start on the pipeline's
// notifications, the stop protocol and the close. Main thread only; the
// threads hand their results to the main thread and never wait for it.
#pragma once

#include "PSSClient/PSSPipelineRecords.h"
#include "PSSClient/TsDecodeThread.h"
#include "PSSClient/rtsp/CRTPSocket.h"
#include "PSSClient/rtsp/CRTSPSocket.h"
#include "PSSClient/rtsp/RtpReception.h"
#include "Veloquin/MirroringPorts.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class WfdSinkPipeline {
public:
    // The user defaults the pipeline reads.
    static const QString VideoFrameSkippingKey;
    static const QString WfdIdrRepeatTimeKey;
    static const QString UseAllDecodedFramesKey;
    static const QString RtpTsDumpKey;
    static void registerDefaults();

    // closeAll is the owner's CloseAllThreads, which closes this pipeline too.
    // renderTarget answers the owner's current target at each decode start.
    WfdSinkPipeline(std::function<std::shared_ptr<PSSRenderTarget>()> renderTarget,
                    std::shared_ptr<PSSRenderQueue> renderQueue, std::function<void()> closeAll, const void* sender);
    ~WfdSinkPipeline();

    void setPorts(const MirroringPorts& ports) { m_ports = ports; }
    void setVerticalDisplay(bool vertical) { m_verticalDisplay = vertical; }

    void startRTSP(const Rtsp_Req& request);
    void startRtpRtcp(const CRTSPSocket::Ptr& socket);
    void startDecode();
    // TEARDOWN, the close, then "StopRTSP_Rsp".
    void stopRTSP(const std::function<void()>& closeAll);
    // Clears every flag, then ends and releases each thread and socket.
    void closeThreads();
    // Asks for a capture of the next shown picture, whenever its decode thread starts.
    void requestCapture();

    bool isRtspThreadRunning() const { return m_flags->rtsp.load(); }
    bool isDecodeThreadRunning() const { return m_flags->decode.load(); }
    CRTSPSocket::Ptr rtspSocket() const { return m_rtspSocket; }
    std::shared_ptr<CRTPSocket> rtpSocket() const { return m_rtpSocket; }
    std::shared_ptr<RtpReception> reception() const { return m_reception; }
    std::shared_ptr<TsDecodeThreadContext> decodeContext() const { return m_decodeContext; }

    // The receiver report thread's one report: YES unless the send failed.
    static bool rtcp_send_receiver_report(RtpReception& reception, CRTCPSocket& socket, std::uint32_t rrSsrc,
                                          const std::string& ipaddr, int port, const void* sender);
    // After a report: a sequence gap seen since the last check asks the phone
    // for a fresh IDR picture. 0 without gaps, else the request's send result.
    static int rtsp_notify_seqnum_drop_count(RtpReception& reception, CRTSPSocket& socket);

    struct Flags {
        std::atomic<bool> rtsp{false};
        std::atomic<bool> rtp{false};
        std::atomic<bool> rtcp{false};
        std::atomic<bool> report{false};
        std::atomic<bool> decode{false};
    };

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
    };
    static void waitFor(Worker& worker);
    // The steps of closeThreads, after every flag is cleared and every socket closed.
    void CloseDecodeThread();
    void CloseRtpRtcpThread();
    void CloseRtspThread();
    void PostInMainRtspThreadStopped();
    void PostInMainDecodeThreadStopped();

    std::shared_ptr<Flags> m_flags = std::make_shared<Flags>();
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::function<std::shared_ptr<PSSRenderTarget>()> m_renderTarget;
    std::shared_ptr<PSSRenderQueue> m_renderQueue;
    std::function<void()> m_closeAll;
    const void* m_sender;
    MirroringPorts m_ports;
    bool m_verticalDisplay = false;
    std::shared_ptr<RtpReception> m_reception = std::make_shared<RtpReception>();
    CRTSPSocket::Ptr m_rtspSocket;
    std::shared_ptr<CRTPSocket> m_rtpSocket;
    std::shared_ptr<CRTCPSocket> m_rtcpSocket;
    std::shared_ptr<TsDecodeThreadContext> m_decodeContext;
    std::shared_ptr<std::atomic<bool>> m_captureRequested = std::make_shared<std::atomic<bool>>(false);
    Worker m_rtspThread, m_rtpThread, m_rtcpThread, m_reportThread, m_decodeThread;
};
