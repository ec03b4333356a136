// RTP packet consumption and the report built from it, with any packets:
// the figures stay within what their fields can hold.
#include "PSSClient/rtsp/RtcpReceiverReport.h"
#include "PSSClient/rtsp/RtpReception.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    RtpReception reception;
    // Each packet is a length byte, then that many bytes.
    std::size_t at = 0;
    std::uint32_t arrival = 0;
    while (at < size) {
        const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
        reception.consume(data + at + 1, length, arrival);
        arrival += 3000u * data[at];
        at += length + 1;
        if (data[at - 1] & 1) {
            const ReceiverReportFigures figures = reception.takeReport();
            // The jitter estimate follows differences of at most half the
            // 32-bit clock; the cumulative loss is a 24-bit field.
            if (figures.jitter > 0x80000000u || figures.packet_lost < 0 || figures.packet_lost > 0xFFFFFF)
                __builtin_trap();
            const QByteArray compound = rtcpReceiverReport(1, figures) + rtcpSdesCname(1, QByteArray(reinterpret_cast<const char*>(data), int(std::min<std::size_t>(size, 400))));
            if (compound.size() > RtcpCompoundMaxSize)
                __builtin_trap();
            reception.takeSeqnumDropCount();
        }
    }
    return 0;
}
