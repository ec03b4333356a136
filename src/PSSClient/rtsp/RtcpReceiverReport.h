// The sink's RTCP compound packet: one receiver report block (RFC 3550 6.4.2)
// followed by an SDES chunk with the host's CNAME (6.5).
#pragma once

#include "PSSClient/rtsp/RtpReception.h"

#include <QByteArray>

constexpr int RtcpReceiverReportSize = 32;
constexpr int RtcpCompoundMaxSize = 512;
constexpr int RtcpCnameMaxBytes = 255;

QByteArray rtcpReceiverReport(std::uint32_t rrSsrc, const ReceiverReportFigures& figures);
// The name is cut to RtcpCnameMaxBytes at a UTF-8 character boundary.
QByteArray rtcpSdesCname(std::uint32_t rrSsrc, const QByteArray& cnameUtf8);
// The report's lines in groups of four bytes, as the log shows them.
QString rtcpHexDump(const QByteArray& packet);
