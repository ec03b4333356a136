// Echo servers: one poll loop each, every client's bytes written back as they come.
#include "LoopbackEcho.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>

namespace phonesim {

namespace {

int boundLoopback(int type)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still 0 here, which makes bind choose a free port; portOf() reads it back.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
        || (type == SOCK_STREAM && ::listen(fd, 128) != 0)) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

uint16_t portOf(int fd)
{
    sockaddr_in a{};
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    return ntohs(a.sin_port);
}

} // namespace

TcpEcho::TcpEcho()
{
    m_listener = boundLoopback(SOCK_STREAM);
    if (m_listener >= 0)
        m_port = portOf(m_listener);
    m_thread = std::thread([this] { run(); });
}

TcpEcho::~TcpEcho()
{
    m_running = false;
    m_thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
}

void TcpEcho::run()
{
    // Per client: the bytes read and not yet written back.
    std::map<int, std::string> clients;
    std::vector<char> chunk(65536);
    while (m_running && m_listener >= 0) {
        std::vector<pollfd> fds{{m_listener, POLLIN, 0}};
        // A client with bytes pending is polled for writing and not for reading, so a slow reader
        // holds up its own input instead of growing the buffer round by round.
        for (auto& [fd, pending] : clients)
            fds.push_back({fd, short(pending.empty() ? POLLIN : POLLOUT), 0});
        if (::poll(fds.data(), fds.size(), 50) <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            // Makes an empty entry; the client is polled from the next round on, as fds was built
            // before it came.
            if (fd >= 0)
                clients[fd];
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            const int fd = fds[i].fd;
            std::string& pending = clients[fd];
            bool gone = false;
            if (fds[i].revents & POLLOUT) {
                const ssize_t n = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL);
                if (n > 0)
                    pending.erase(0, size_t(n));
                gone = n < 0 && errno != EAGAIN;
            } else if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
                if (n > 0)
                    pending.append(chunk.data(), size_t(n));
                gone = n == 0 || (n < 0 && errno != EAGAIN);
            }
            if (gone) {
                ::close(fd);
                // The loop walks fds and not the map, so erasing does not disturb it, but the
                // reference pending is dead from here on.
                clients.erase(fd);
            }
        }
    }
    for (auto& [fd, pending] : clients)
        ::close(fd);
}

UdpEcho::UdpEcho()
{
    m_fd = boundLoopback(SOCK_DGRAM);
    if (m_fd >= 0)
        m_port = portOf(m_fd);
    m_thread = std::thread([this] { run(); });
}

UdpEcho::~UdpEcho()
{
    m_running = false;
    m_thread.join();
    if (m_fd >= 0)
        ::close(m_fd);
}

void UdpEcho::run()
{
    // Larger than a UDP payload over IPv4 can be, so no datagram is cut.
    std::vector<char> datagram(65536);
    while (m_running && m_fd >= 0) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n = ::recvfrom(m_fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n > 0)
            ::sendto(m_fd, datagram.data(), size_t(n), 0, reinterpret_cast<sockaddr*>(&from), length);
    }
}

} // namespace phonesim
