// The Wi-Fi Display sink's side of the RTSP negotiation: it answers the
// source's M1, M3, M4, M5 and keep-alives, sends M2, SETUP and PLAY, keeps
// what was negotiated, and sends TEARDOWN and IDR requests. Bytes come in
// through process_rtsp_recv and go out through the transport; no socket here.
#pragma once

#include "PSSClient/rtsp/RTSPText.h"

#include <atomic>
#include <array>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

class RTSPSinkSession {
public:
    // The sink's byte stream to the source; answers bytes written or -1.
    using Send = std::function<int(const char* bytes, int length)>;

    // What the negotiation reports, called on the receiving thread.
    struct UIBCValues {
        std::string inputCategoryList;
        std::string genericCapList;
        std::string hidcCapList;
        int port = 0;
        int enable = 0;
    };
    struct Listener {
        virtual ~Listener() = default;
        virtual void uibcStatus(const UIBCValues&) {}
        // The SETUP answer was handled: the negotiated UIBC and resolution.
        virtual void rtspStarted(const UIBCValues&, rtsptext::Resolution) {}
        virtual void startRtpRtcp() {}
    };

    // Bounds of the kept values; a longer value is refused with its message.
    static constexpr std::size_t MaxVideoFormatField = 9;
    static constexpr std::size_t MaxSessionId = 19;
    static constexpr std::size_t MaxTextValue = 127;
    // Received bytes waiting for a line end beyond this are dropped.
    static constexpr std::size_t MaxUnparsed = 4095;
    static constexpr int DefaultRtpClientPort = 18000;
    static constexpr int DefaultUibcPort = 5000;
    static constexpr int DefaultIdrRepeatTime = 1000;

    RTSPSinkSession(Send send, Listener* listener);

    // The settings the sink announces and uses: "VideoFrameSkipping" and
    // "WfdIdrRepeatTime"; a repeat time of 0 or less is refused for the default.
    void setVideoFrameSkipping(int value) { m_rtsp_video_frame_skipping = value; }
    void setIdrRepeatTime(int milliseconds);
    // Where the stream socket connected, for M2 and the receiver reports.
    void setPeer(std::string ipaddr, int port);

    void process_rtsp_recv(const char* bytes, int length);

    int send_rtsp_teardown();
    int send_rtsp_wfd_idr_request();
    // For TEARDOWN's CSeq: waits in 10 ms steps, at most seconds × 100 of
    // them, for its answer; 0 when it came, -1 otherwise.
    int wait_rtsp_resp(int cseq, int seconds) const;

    int stage() const;
    int rtpClientPort() const;
    int rtcpClientPort() const;
    int uibcPort() const;
    int uibcEnable() const;
    int idrRepeatTime() const { return m_rtsp_wfd_idr_repeat_time; }
    std::string ipaddr() const;
    std::string sessionId() const;
    std::string presentationUrl() const;
    bool teardownReceived() const { return m_fRtspTeardownReceived.load(); }

private:
    void handleMessage(std::string_view message);
    void process_rtsp_request(std::string_view message);
    void process_rtsp_request_set_parameter(std::string_view message, int cseq);
    bool handleM4(std::string_view message, int cseq);
    void process_rtsp_response(std::string_view message);
    void handleSetupAnswer(std::string_view message, int cseq);
    bool sendText(const std::string& text);
    bool readUibcSetting(std::string_view message, bool& present);
    UIBCValues uibcValues() const;
    void setStage(int stage);

    Send m_send;
    Listener* m_listener;
    mutable std::recursive_mutex m_mutex;
    std::string m_read_buff;

    std::string m_presentation_url;
    std::string m_session_id;
    std::string m_uibc_input_category_list;
    std::string m_uibc_generic_cap_list;
    std::string m_uibc_hidc_cap_list;
    int m_uibc_enable = 0;
    // native, pdms, profile, level, CEA, VESA, HH, latency, mss, sep, frcs, max hres, max vres
    std::array<std::string, 13> m_video_formats;
    int m_stage = 1;
    bool m_fRtspStarted = false;
    std::string m_ipaddr;
    int m_rtsp_port = 0;
    int m_rtp_client_port = DefaultRtpClientPort;
    int m_rtcp_client_port = DefaultRtpClientPort + 1;
    int m_uibc_port = DefaultUibcPort;
    int m_rtsp_video_frame_skipping = 0;
    int m_rtsp_wfd_idr_seq_num = 1;
    int m_rtsp_wfd_idr_repeat_time = DefaultIdrRepeatTime;
    std::atomic<bool> m_fRtspTeardownReceived{false};
};
