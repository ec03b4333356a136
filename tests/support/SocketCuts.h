// Loopback sockets for the tests of readers and writers of byte streams: the
// peer's end writes a conversation a piece at a time and waits until the
// reader in this process has taken each piece from the kernel, so that every
// piece reaches the reader's read path as a read of its own; and a slow peer
// whose small buffers make a writer meet short writes and EAGAIN.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace streamcuts {

// A listener on 127.0.0.1 at a free port (or the one given); the reader under
// test connects to it, and accept() gives the peer's end.
class Listener {
public:
    explicit Listener(std::uint16_t port = 0, int receiveBuffer = 0)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // Set before listen(), so that the window the peer announces starts small.
        if (receiveBuffer > 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_fd, 8) != 0) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~Listener()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    bool ok() const { return m_fd >= 0; }
    std::uint16_t port() const { return m_port; }
    // The next connection, or -1 after timeoutMs; `turn` runs between looks
    // (a Qt reader connects only while its event loop turns).
    int accept(const std::function<void()>& turn = {}, int timeoutMs = 5000) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, turn ? 1 : 50) > 0)
                return ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (turn)
                turn();
        }
        return -1;
    }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

// A blocking connection to 127.0.0.1:port, or -1.
inline int connectTo(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The first connected IPv4 socket of this process, other than `skip`, whose
// own and peer addresses `matches` takes; -1 when none.
template <typename Matches>
int connectedSocketWhere(Matches matches, int skip = -1)
{
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return -1;
    int found = -1;
    while (dirent* entry = ::readdir(dir)) {
        const int candidate = std::atoi(entry->d_name);
        if (candidate <= 2 || candidate == skip || candidate == ::dirfd(dir))
            continue;
        sockaddr_in local{};
        sockaddr_in peer{};
        socklen_t size = sizeof local;
        if (::getsockname(candidate, reinterpret_cast<sockaddr*>(&local), &size) != 0 || local.sin_family != AF_INET)
            continue;
        size = sizeof peer;
        if (::getpeername(candidate, reinterpret_cast<sockaddr*>(&peer), &size) != 0)
            continue;
        if (matches(local, peer)) {
            found = candidate;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// The descriptor of this process that is the other end of the loopback
// connection `fd`, or -1: the reader's own socket, whatever object owns it.
inline int otherEndInProcess(int fd)
{
    sockaddr_in mine{};
    sockaddr_in theirs{};
    socklen_t length = sizeof mine;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &length) != 0)
        return -1;
    length = sizeof theirs;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &length) != 0)
        return -1;
    return connectedSocketWhere(
        [&](const sockaddr_in& local, const sockaddr_in& peer) {
            return local.sin_port == theirs.sin_port && local.sin_addr.s_addr == theirs.sin_addr.s_addr
                && peer.sin_port == mine.sin_port && peer.sin_addr.s_addr == mine.sin_addr.s_addr;
        },
        fd);
}

// A connected socket of this process whose own end is at the local port: a
// test server's end of a connection its reader made, whatever object owns it.
inline int connectedSocketAt(std::uint16_t port)
{
    return connectedSocketWhere([&](const sockaddr_in& local, const sockaddr_in&) { return ntohs(local.sin_port) == port; });
}

inline bool sendAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

// Bytes waiting in the kernel for the reader of fd (none once it is closed).
inline int unread(int fd)
{
    int waiting = 0;
    return ::ioctl(fd, FIONREAD, &waiting) == 0 ? waiting : 0;
}

// Whether the other end of the peer's connection closed or reset it.
inline bool otherEndClosed(int peer)
{
    pollfd p{peer, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

// Writes each piece from the peer's end and, before the next, turns the
// reader's loop until its socket has nothing left in the kernel. A reader that
// stops reading (its message is whole and it waits for something else) is
// given up on after waitMs, and the next piece joins what waits; one that
// closed its end is not waited for.
inline void deliverPieces(int peer, const std::vector<std::string_view>& pieces, const std::function<void()>& turn,
                          int waitMs = 1000)
{
    const int one = 1;
    ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const auto step = [&] {
        if (turn)
            turn();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    };
    const auto until = [&](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (!done() && !otherEndClosed(peer) && std::chrono::steady_clock::now() < deadline)
            step();
    };
    int reader = -1;
    until([&] { return (reader = otherEndInProcess(peer)) >= 0; });
    for (std::string_view piece : pieces) {
        if (!sendAll(peer, piece))
            return;
        until([&] { return reader >= 0 && unread(reader) == 0; });
        if (turn)
            turn(); // what the read handed on runs before the next piece
    }
}

// Ends the peer's sending and reads what the reader still sends until it
// closes its end too (or timeoutMs passes), turning its loop meanwhile.
inline std::string closeAndReadRest(int peer, const std::function<void()>& turn, int timeoutMs = 3000)
{
    ::shutdown(peer, SHUT_WR);
    std::string bytes;
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (turn)
            turn();
        pollfd p{peer, POLLIN, 0};
        if (::poll(&p, 1, turn ? 1 : 20) <= 0)
            continue;
        const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        bytes.append(buffer, std::size_t(n));
    }
    return bytes;
}

// An HTTP server on 127.0.0.1 for an in-process client, on a thread of its
// own: each connection's request is read to its empty line, and the answer
// that `answer` gives for its request line is delivered in its pieces, each a
// read of its own, and the connection closed. At most `connections` are served.
class CutHttpServer {
public:
    using Answer = std::function<std::vector<std::string>(const std::string& requestLine)>;

    CutHttpServer(Answer answer, int connections)
    {
        m_thread = std::thread([this, answer = std::move(answer), connections] {
            for (int served = 0; served < connections && !m_stop.load(); ++served) {
                const int fd = m_listener.accept({}, 20);
                if (fd < 0) {
                    --served;
                    continue;
                }
                std::string request;
                char buffer[2048];
                while (request.find("\r\n\r\n") == std::string::npos && !m_stop.load()) {
                    pollfd p{fd, POLLIN, 0};
                    if (::poll(&p, 1, 50) <= 0)
                        continue;
                    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                    if (n <= 0)
                        break;
                    request.append(buffer, std::size_t(n));
                }
                const std::vector<std::string> pieces = answer(request.substr(0, request.find("\r\n")));
                deliverPieces(fd, std::vector<std::string_view>(pieces.begin(), pieces.end()), {});
                ::close(fd);
            }
        });
    }
    ~CutHttpServer()
    {
        m_stop.store(true);
        m_thread.join();
    }
    CutHttpServer(const CutHttpServer&) = delete;
    CutHttpServer& operator=(const CutHttpServer&) = delete;

    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_listener.port()); }

private:
    Listener m_listener;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A peer that reads slowly through small buffers on a thread of its own, so
// that a writer to it meets short writes and EAGAIN; it keeps every byte.
class SlowReader {
public:
    // Takes the connected descriptor (its own end, already shrunk).
    explicit SlowReader(int fd, std::size_t chunk = 512, std::chrono::microseconds pause = std::chrono::microseconds(300))
        : m_fd(fd)
    {
        m_thread = std::thread([this, chunk, pause] {
            std::vector<char> buffer(chunk);
            while (!m_stop.load()) {
                pollfd p{m_fd, POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0)
                    continue;
                const ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), 0);
                if (n <= 0)
                    break;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_bytes.append(buffer.data(), std::size_t(n));
                }
                std::this_thread::sleep_for(pause);
            }
            m_ended.store(true);
        });
    }
    ~SlowReader()
    {
        m_stop.store(true);
        m_thread.join();
        ::close(m_fd);
    }
    SlowReader(const SlowReader&) = delete;
    SlowReader& operator=(const SlowReader&) = delete;

    std::string bytes() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bytes;
    }
    std::size_t size() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bytes.size();
    }
    // Until it holds `count` bytes or its writer closed, at most timeoutMs.
    bool waitFor(std::size_t count, int timeoutMs = 10000) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (size() < count && !m_ended.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return size() >= count;
    }

private:
    int m_fd;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_ended{false};
    mutable std::mutex m_mutex;
    std::string m_bytes;
    std::thread m_thread;
};

// Small kernel buffers on both ends of a connection, as on a slow link.
inline void shrinkBuffers(int fd, int bytes = 4096)
{
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

} // namespace streamcuts
