// The sink's RTSP receive path with any bytes, cut into reads at any points.
// Cutting messages off a text takes a non-empty front part and leaves exactly
// the rest; the negotiation stays within its stages and ports.
#include "PSSClient/rtsp/RTSPSinkSession.h"
#include "PSSClient/rtsp/RTSPText.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    std::string_view rest(bytes, size - 1);
    for (std::string_view before = rest; const auto message = rtsptext::get_rtsp_packet(rest); before = rest) {
        if (message->empty() || message->data() != before.data() || message->size() + rest.size() != before.size())
            __builtin_trap();
    }

    RTSPSinkSession session([](const char*, int n) { return n; }, nullptr);
    session.setPeer("127.0.0.1", 7236);
    // The first byte sets the read size, as a socket might cut the stream.
    const std::size_t step = std::size_t(data[0]) + 1;
    for (std::size_t at = 0; at < size - 1; at += step) {
        const std::size_t n = std::min(step, size - 1 - at);
        session.process_rtsp_recv(bytes + at, int(n));
        if (session.stage() < 1 || session.stage() > 7 || session.rtpClientPort() <= 0
            || session.rtpClientPort() >= 65535)
            __builtin_trap();
    }
    session.send_rtsp_wfd_idr_request();
    session.send_rtsp_teardown();

    // The input, repeated to a quarter MiB when it holds no line end, goes on
    // a session that lasts across inputs, as a connection's does across reads:
    // what the session keeps of text that never ends a line grows that much a
    // run until the memory limit stops it.
    static RTSPSinkSession* stream = [] {
        auto* s = new RTSPSinkSession([](const char*, int n) { return n; }, nullptr);
        s->setPeer("127.0.0.1", 7236);
        return s;
    }();
    std::string repeated(bytes, size - 1);
    while (repeated.find("\r\n") == std::string::npos && repeated.size() < 256 * 1024)
        repeated += repeated;
    stream->process_rtsp_recv(repeated.data(), int(repeated.size()));
    return 0;
}
