// The sink's RTSP receive path with any bytes, cut into reads at any points.
#include "PSSClient/rtsp/RTSPSinkSession.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    RTSPSinkSession session([](const char*, int n) { return n; }, nullptr);
    session.setPeer("127.0.0.1", 7236);
    // The first byte sets the read size, as a socket might cut the stream.
    const std::size_t step = std::size_t(data[0]) + 1;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    for (std::size_t at = 0; at < size - 1; at += step) {
        const std::size_t n = std::min(step, size - 1 - at);
        session.process_rtsp_recv(bytes + at, int(n));
    }
    session.send_rtsp_wfd_idr_request();
    session.send_rtsp_teardown();
    return 0;
}
