// conn_tunnel_bench: bytes per second echoed through a TCP tunnel (library,
// daemon, simulated USB link, the phone's side, an echo server) and through a
// direct loopback socket to the same echo server, measured in one run and
// printed with their ratio; the tunnel carries each echoed byte both ways.
// Before that, the daemon's resident memory while 100 streams are open
// through it.
//   conn_tunnel_bench [--megabytes N] [--buffer BYTES]
// --buffer is the transfer and socket buffer size the phone announces (the
// daemon takes at most 64 KiB); by default the link's own 4095.
#include "LibraryStart.h"
#include "LoopbackEcho.h"
#include "PhoneSimUsbProcess.h"
#include "support/DaemonProcess.h"
#include "vq_conn_lib.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace conntest;

namespace {

constexpr int kStreams = 100;
constexpr int kStreamsPerForward = 50; // a listen forward holds 99 streams besides the one it waits for

int connectLoopback(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// Writes total bytes and reads them back at once; the seconds it took, or a negative value.
double echoSeconds(uint16_t port, size_t total)
{
    const int fd = connectLoopback(port);
    if (fd < 0)
        return -1;
    std::vector<char> block(256 * 1024, 'v');
    const auto start = std::chrono::steady_clock::now();
    std::thread writer([&] {
        size_t sent = 0;
        while (sent < total) {
            const ssize_t n = ::send(fd, block.data(), std::min(block.size(), total - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += size_t(n);
        }
    });
    std::vector<char> in(256 * 1024);
    size_t received = 0;
    while (received < total) {
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, 10000) != 1)
            break;
        const ssize_t n = ::recv(fd, in.data(), in.size(), 0);
        if (n <= 0)
            break;
        received += size_t(n);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    writer.join();
    ::close(fd);
    return received == total ? seconds : -1;
}

// The daemon's VmRSS and VmHWM in KiB.
std::pair<long, long> residentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    long rss = -1;
    long hwm = -1;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            rss = std::atol(line.c_str() + 6);
        if (line.rfind("VmHWM:", 0) == 0)
            hwm = std::atol(line.c_str() + 6);
    }
    return {rss, hwm};
}

int fail(const char* what)
{
    std::fprintf(stderr, "conn_tunnel_bench: %s\n", what);
    ConnlibCleanup();
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    size_t megabytes = 512;
    unsigned long buffer = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--megabytes") == 0)
            megabytes = std::strtoul(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--buffer") == 0)
            buffer = std::strtoul(argv[i + 1], nullptr, 10);
    }
    const size_t total = megabytes * 1000 * 1000;

    phonesim::TcpEcho echo;
    std::ostringstream phone;
    phone << "name=bench,ports=1.5,suid=SUID-BENCH,map=7236/" << echo.port() << ",map=7246/" << echo.port();
    if (buffer)
        phone << ",usbbuffer=" << buffer << ",socketbuffer=" << buffer;
    phonesim::PhoneSimUsbProcess sim({phone.str()});
    if (!sim.start())
        return fail("the simulated phone did not start");
    DaemonOptions options;
    options.env = {"VQ_CONN_SERVICE_USB_SIMBUS=" + sim.busPath()};
    std::unique_ptr<DaemonProcess> daemon = startServingDaemon(options);
    if (!daemon || !sim.waitFor("setup bench", 10000))
        return fail("the daemon did not set the phone up");
    ::setenv("VQ_CONN_SERVICE_PORT", std::to_string(daemon->port()).c_str(), 1);

    long stack = 0;
    if (!startLibraryStack(&stack))
        return fail("the library did not start");
    unsigned char suid[CONN_SUID_LENGTH] = "SUID-BENCH";
    long device = 0;
    if (ConnlibDeviceOpen(stack, suid, &device) != CONN_STATUS_SUCCESS)
        return fail("the phone is not listed");
    const auto idle = residentKiB(daemon->pid());

    // 100 streams, open and each echoing, while the daemon's memory is read.
    int ports[2] = {0, 0};
    const long forwards[2] = {openTcpForward(device, 7236, &ports[0]), openTcpForward(device, 7246, &ports[1])};
    if (!forwards[0] || !forwards[1])
        return fail("the forwards did not open");
    std::vector<int> streams;
    for (int i = 0; i < kStreams; ++i)
        streams.push_back(connectLoopback(uint16_t(ports[i / kStreamsPerForward])));
    std::vector<char> chunk(64 * 1024, 's');
    int echoing = 0;
    for (int fd : streams) {
        if (fd < 0 || ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) != ssize_t(chunk.size()))
            continue;
        size_t got = 0;
        std::vector<char> in(chunk.size());
        while (got < chunk.size()) {
            pollfd wait{fd, POLLIN, 0};
            if (::poll(&wait, 1, 10000) != 1)
                break;
            const ssize_t n = ::recv(fd, in.data(), in.size(), 0);
            if (n <= 0)
                break;
            got += size_t(n);
        }
        echoing += got == chunk.size();
    }
    const auto withStreams = residentKiB(daemon->pid());
    for (int fd : streams)
        if (fd >= 0)
            ::close(fd);
    if (echoing != kStreams)
        return fail("not every stream echoed");

    const double tunnel = echoSeconds(uint16_t(ports[0]), total);
    const double direct = echoSeconds(echo.port(), total);
    if (tunnel <= 0 || direct <= 0)
        return fail("an echo did not come back whole");
    const auto end = residentKiB(daemon->pid());
    const double tunnelRate = double(total) / tunnel / 1e6;
    const double directRate = double(total) / direct / 1e6;
    std::printf("link buffer:       %lu bytes\n", buffer ? std::min(buffer, 65536ul) : 4095ul);
    std::printf("echoed:            %zu MB each way\n", megabytes);
    std::printf("tunnel:            %.1f MB/s echoed, %.1f MB/s carried both ways (library, daemon, simulated "
                "link, phone side, echo server)\n",
                tunnelRate, 2 * tunnelRate);
    std::printf("direct:            %.1f MB/s echoed (loopback socket to the same echo server)\n", directRate);
    std::printf("ratio:             %.3f\n", tunnelRate / directRate);
    std::printf("daemon resident:   %.1f MiB idle, %.1f MiB with %d streams open (peak %.1f MiB), peak %.1f MiB at the end\n",
                idle.first / 1024.0, withStreams.first / 1024.0, kStreams, withStreams.second / 1024.0,
                end.second / 1024.0);
    std::fflush(stdout);
    ConnlibConnectionClose(forwards[0]);
    ConnlibConnectionClose(forwards[1]);
    ConnlibDeviceClose(device);
    ConnlibStackClose(stack);
    ConnlibCleanup();
    return 0;
}
