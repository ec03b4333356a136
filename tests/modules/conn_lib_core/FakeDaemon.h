// A one-client daemon stand-in on loopback that plays a script against the
// library, and the small byte helpers its scripts use.
#pragma once

#include "support/DaemonProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace conntest {

// The socket is bound and listening before the constructor returns, so a test may connect as soon
// as it has port(). The script runs on its own thread over the one accepted connection, which
// closes when the script returns.
class FakeDaemon {
public:
    explicit FakeDaemon(std::function<void(int fd)> script)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 4);
        // bind was given port 0, so the kernel picked a free one; getsockname reads it back.
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this, script] {
            pollfd p{m_listener, POLLIN, 0};
            // Without this limit a test that never connects would hang in the destructor's join.
            if (::poll(&p, 1, 5000) <= 0)
                return;
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd < 0)
                return;
            script(fd);
            ::close(fd);
        });
    }
    ~FakeDaemon()
    {
        // Joined before the listener closes, since the thread polls and accepts on it.
        m_thread.join();
        ::close(m_listener);
    }
    uint16_t port() const { return m_port; }

private:
    int m_listener = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
};

// timeoutMs covers all n bytes together, however many pieces they come in. A time-out, an error or
// an early close gives nullopt, and the part already read is dropped.
inline std::optional<std::vector<uint8_t>> readBytes(int fd, size_t n, int timeoutMs = 3000)
{
    std::vector<uint8_t> bytes(n);
    size_t got = 0;
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(timeoutMs);
    while (got < n) {
        const int left = int(duration_cast<milliseconds>(deadline - steady_clock::now()).count());
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, left) <= 0)
            return std::nullopt;
        const ssize_t r = ::recv(fd, bytes.data() + got, n - got, 0);
        if (r <= 0)
            return std::nullopt;
        got += size_t(r);
    }
    return bytes;
}

inline void writeBytes(int fd, const std::vector<uint8_t>& bytes)
{
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// The body words follow the 12-byte header: the 2 at offset 12, requestId at 16, status at 20.
// With length 96, bytes 24 to 95 are zero until the script sets them.
inline std::vector<uint8_t> response(uint32_t messageId, uint32_t requestId, uint32_t status, uint32_t length = 24)
{
    std::vector<uint8_t> bytes = message(messageId, {2, requestId, status}, length);
    bytes.resize(length, 0);
    return bytes;
}

} // namespace conntest
