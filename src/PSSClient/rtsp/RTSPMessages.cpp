// The sink's RTSP templates.
#include "PSSClient/rtsp/RTSPMessages.h"

#include <cstdio>

namespace rtspmsg {

namespace {

std::string cseqLine(int cseq)
{
    return "CSeq: " + std::to_string(cseq) + "\r\n";
}

std::string userAgentLine()
{
    return "User-Agent: " + std::string(UserAgent) + "\r\n";
}

} // namespace

std::string m1_snk_resp(int cseq)
{
    return "RTSP/1.0 200 OK\r\n" + cseqLine(cseq)
        + "Date: Fri Jan  2 16:19:00 1970\r\n"
          "Public: org.wfa.wfd1.0, GET_PARAMETER, SET_PARAMETER\r\n"
          "\r\n";
}

std::string m2_snk_req(std::string_view ipaddr, int port, int cseq)
{
    return "OPTIONS rtsp://" + std::string(ipaddr) + ":" + std::to_string(port) + " RTSP/1.0\r\n" + cseqLine(cseq)
        + userAgentLine() + "\r\n";
}

std::string m3_snk_resp2(int videoFrameSkipping, int rtpClientPort, int uibcPort)
{
    char frameRateControl[16];
    std::snprintf(frameRateControl, sizeof frameRateControl, "%02d", videoFrameSkipping);
    return std::string("wfd_audio_codecs: LPCM 00000003 00, AAC 0000000F 00\r\n"
                       "wfd_video_formats: 02 00 01 04 0001DEFF 157C7FFF 00000FFF 00 0000 0000 ")
        + frameRateControl + " none none\r\n"
        + "wfd_coupled_sink: none\r\n"
          "wfd_client_rtp_ports: RTP/AVP/UDP;unicast "
        + std::to_string(rtpClientPort) + " 0 mode=play\r\n"
        + "wfd_uibc_capability: input_category_list=GENERIC;generic_cap_list=Keyboard, SingleTouch;hidc_cap_list=none;port="
        + std::to_string(uibcPort) + "\r\n"
        + "wfd_standby_resume_capability: none\r\n"
          "wfd_rename_capability: 1\r\n"
          "\r\n";
}

std::string m3_snk_resp1(int cseq, std::string_view body)
{
    return "RTSP/1.0 200 OK\r\n" + cseqLine(cseq) + "Content-Type: text/parameters\r\n"
        + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

std::string mx_snk_resp_success(int cseq)
{
    return "RTSP/1.0 200 OK\r\n" + cseqLine(cseq) + "\r\n";
}

std::string m6_snk_req(std::string_view presentationUrl, int cseq, int rtpClientPort, int rtcpClientPort)
{
    return "SETUP " + std::string(presentationUrl) + " RTSP/1.0\r\n" + cseqLine(cseq) + userAgentLine()
        + "Transport: RTP/AVP;unicast;client_port=" + std::to_string(rtpClientPort) + "-"
        + std::to_string(rtcpClientPort) + "\r\n\r\n";
}

std::string m7_snk_req(std::string_view presentationUrl, int cseq, std::string_view sessionId)
{
    return "PLAY " + std::string(presentationUrl) + " RTSP/1.0\r\n" + cseqLine(cseq) + userAgentLine()
        + "Session: " + std::string(sessionId) + "\r\n\r\n";
}

std::string mx_snk_req_teardown(std::string_view presentationUrl, std::string_view sessionId)
{
    return "TEARDOWN " + std::string(presentationUrl) + " RTSP/1.0\r\n" + cseqLine(TeardownCSeq) + userAgentLine()
        + "Session: " + std::string(sessionId) + "\r\n\r\n";
}

std::string mx_snk_req_wfd_idr(std::string_view presentationUrl, int cseq, std::string_view sessionId)
{
    static constexpr std::string_view body = "wfd_idr_request\r\n";
    return "SET_PARAMETER " + std::string(presentationUrl) + " RTSP/1.0\r\n" + cseqLine(cseq) + userAgentLine()
        + "Session: " + std::string(sessionId) + "\r\n" + "Content-Length: " + std::to_string(body.size())
        + "\r\n\r\n" + std::string(body);
}

} // namespace rtspmsg
