// Blocking loopback socket of the simulated phone's stream.
#include "PhoneStreamServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace phonesim {

PhoneStreamServer::PhoneStreamServer() = default;

PhoneStreamServer::~PhoneStreamServer()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_changed.notify_all();
    if (m_listenFd >= 0)
        ::shutdown(m_listenFd, SHUT_RDWR);
    if (m_thread.joinable())
        m_thread.join();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

int PhoneStreamServer::listen(int port)
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        return 0;
    const int on = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(port));
    socklen_t len = sizeof(addr);
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) < 0 || ::listen(m_listenFd, 1) < 0
        || ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len) < 0)
        return 0;
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { run(); });
    return m_port;
}

bool PhoneStreamServer::waitForClient(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_connected; });
}

void PhoneStreamServer::send(QByteArray bytes)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(bytes));
    }
    m_changed.notify_all();
}

void PhoneStreamServer::closeAfterSent()
{
    {
        std::lock_guard lock(m_mutex);
        m_closeQueued = true;
    }
    m_changed.notify_all();
}

bool PhoneStreamServer::waitUntilSent(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this] { return m_queue.empty() && !m_writing; });
}

std::int64_t PhoneStreamServer::bytesSent() const
{
    std::lock_guard lock(m_mutex);
    return m_sent;
}

void PhoneStreamServer::run()
{
    // Accept with a bounded poll so the destructor never waits long.
    int fd = -1;
    while (fd < 0) {
        {
            std::lock_guard lock(m_mutex);
            if (m_quit)
                return;
        }
        pollfd p{m_listenFd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0)
            fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    }
    {
        std::lock_guard lock(m_mutex);
        m_connected = true;
    }
    m_changed.notify_all();
    for (;;) {
        QByteArray bytes;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_quit || !m_queue.empty() || m_closeQueued; });
            if (m_quit || (m_queue.empty() && m_closeQueued))
                break;
            bytes = std::move(m_queue.front());
            m_queue.pop_front();
            m_writing = true;
        }
        qsizetype at = 0;
        bool failed = false;
        while (at < bytes.size()) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 50) <= 0) {
                std::lock_guard lock(m_mutex);
                if (m_quit) {
                    failed = true;
                    break;
                }
                continue;
            }
            const ssize_t n = ::send(fd, bytes.constData() + at, std::size_t(bytes.size() - at), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                failed = true;
                break;
            }
            at += n;
        }
        {
            std::lock_guard lock(m_mutex);
            m_sent += at;
            m_writing = false;
            if (failed)
                m_queue.clear();
        }
        m_changed.notify_all();
        if (failed)
            break;
    }
    ::close(fd);
    {
        std::lock_guard lock(m_mutex);
        m_queue.clear();
        m_writing = false;
    }
    m_changed.notify_all();
}

} // namespace phonesim
