// The sink's RTSP texts: its answers to the source and its own requests,
// every line ended by CR LF and every header block by an empty line.
#pragma once

#include <string>
#include <string_view>

namespace rtspmsg {

inline constexpr std::string_view UserAgent = "NRV-WDH/VND-DAREF";
// The CSeq of the sink's TEARDOWN, by which its answer is known.
constexpr int TeardownCSeq = 100;

std::string m1_snk_resp(int cseq);
std::string m2_snk_req(std::string_view ipaddr, int port, int cseq);
// The capability body, then the answer carrying it with its byte length.
std::string m3_snk_resp2(int videoFrameSkipping, int rtpClientPort, int uibcPort);
std::string m3_snk_resp1(int cseq, std::string_view body);
std::string mx_snk_resp_success(int cseq);
std::string m6_snk_req(std::string_view presentationUrl, int cseq, int rtpClientPort, int rtcpClientPort);
std::string m7_snk_req(std::string_view presentationUrl, int cseq, std::string_view sessionId);
std::string mx_snk_req_teardown(std::string_view presentationUrl, std::string_view sessionId);
std::string mx_snk_req_wfd_idr(std::string_view presentationUrl, int cseq, std::string_view sessionId);

} // namespace rtspmsg
