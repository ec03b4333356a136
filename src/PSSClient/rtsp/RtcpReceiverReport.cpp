// Big-endian packing of the two RTCP packets.
#include "PSSClient/rtsp/RtcpReceiverReport.h"

#include <QString>

namespace {

void put32(QByteArray& out, std::uint32_t v)
{
    out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

} // namespace

QByteArray rtcpReceiverReport(std::uint32_t rrSsrc, const ReceiverReportFigures& f)
{
    QByteArray out;
    out.reserve(RtcpReceiverReportSize);
    out.append(char(0x81)).append(char(201)).append(char(0)).append(char(7));
    put32(out, rrSsrc);
    put32(out, f.source_ssrc);
    put32(out, std::uint32_t(f.fraction_lost) << 24 | (std::uint32_t(f.packet_lost) & 0xFFFFFF));
    put32(out, std::uint32_t(f.extended_max));
    put32(out, f.jitter);
    put32(out, 0); // last SR
    put32(out, 0); // delay since last SR
    return out;
}

QByteArray rtcpSdesCname(std::uint32_t rrSsrc, const QByteArray& cnameUtf8)
{
    qsizetype n = cnameUtf8.size();
    if (n > RtcpCnameMaxBytes) {
        n = RtcpCnameMaxBytes;
        // Back off continuation bytes so no character is split.
        while (n > 0 && (static_cast<unsigned char>(cnameUtf8[n]) & 0xC0) == 0x80)
            --n;
    }
    // At least one null octet ends the item list, then padding to 32 bits.
    const int total = int((n + 10) % 4 == 0 ? n + 14 : (n + 10 + 3) / 4 * 4);
    QByteArray out;
    out.reserve(total);
    out.append(char(0x81)).append(char(202));
    const int words = total / 4 - 1;
    out.append(char(words >> 8)).append(char(words));
    put32(out, rrSsrc);
    out.append(char(1)).append(char(n));
    out.append(cnameUtf8.constData(), n);
    out.append(QByteArray(total - out.size(), '\0'));
    return out;
}

QString rtcpHexDump(const QByteArray& packet)
{
    QString text;
    for (qsizetype i = 0; i < packet.size(); ++i) {
        if (i > 0 && i % 4 == 0)
            text += u' ';
        text += QStringLiteral("%1").arg(static_cast<unsigned char>(packet[i]), 2, 16, QChar(u'0'));
    }
    return text;
}
