// The descriptor lives until the object goes, as for the RTSP socket.
#include "PSSClient/rtsp/WfdUdpSocket.h"

#include "PSSClient/PSSClientLog.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

WfdUdpSocket::~WfdUdpSocket()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int WfdUdpSocket::listen(int port, const std::string& peerAddress)
{
    PSS_LOG(QStringLiteral("port: %1").arg(port));
    if (port <= 0 || port > 65535 || inet_pton(AF_INET, peerAddress.c_str(), &m_peer) != 1)
        return -1;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    const int size = SocketBufferSize;
    PSS_LOG(QStringLiteral("setsockopt, SO_REUSEADDR, ret: %1").arg(setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one)));
    PSS_LOG(QStringLiteral("setsockopt, SO_RCVBUF, ret: %1").arg(setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size)));
    PSS_LOG(QStringLiteral("setsockopt, SO_SNDBUF, ret: %1").arg(setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size)));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(std::uint16_t(port));
    const int ret = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    PSS_LOG(QStringLiteral("bind, socketError: %1").arg(ret < 0 ? errno : 0));
    if (ret < 0) {
        ::close(fd);
        return -1;
    }
    std::lock_guard lock(m_mutex);
    m_fd = fd;
    m_port = port;
    m_open = true;
    return 0;
}

bool WfdUdpSocket::runOnce(int timeoutMs)
{
    if (m_fd < 0 || !m_open.load())
        return false;
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0 || !m_open.load())
        return m_open.load();
    std::vector<char> buffer(static_cast<std::size_t>(readSize()));
    sockaddr_in from{};
    socklen_t fromSize = sizeof from;
    // A longer datagram is cut to the buffer by the read.
    const ssize_t n = ::recvfrom(m_fd, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (n < 1) {
        PSS_LOG(QStringLiteral("no data, do not proceed further"));
        return m_open.load();
    }
    if (from.sin_family != AF_INET || from.sin_addr.s_addr != m_peer.s_addr) {
        char text[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        PSS_LOG(QStringLiteral("%1 datagram from %2 dropped").arg(QLatin1String(name()), QLatin1String(text)));
        return m_open.load();
    }
    datagramReceived(buffer.data(), int(n));
    return m_open.load();
}

void WfdUdpSocket::close()
{
    std::lock_guard lock(m_mutex);
    if (m_fd < 0 || !m_open.load())
        return;
    m_open = false;
    ::shutdown(m_fd, SHUT_RDWR);
    PSS_LOG(QStringLiteral("%1 socket closed").arg(QLatin1String(name())));
}

int WfdUdpSocket::send(const char* ipaddr, int port, const char* bytes, int length)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(std::uint16_t(port));
    if (inet_pton(AF_INET, ipaddr, &to.sin_addr) != 1)
        return -1;
    std::lock_guard lock(m_mutex);
    if (m_fd < 0 || !m_open.load()) {
        PSS_LOG(QStringLiteral("error: m_cfsocket: %1, error").arg(m_fd));
        return -1;
    }
    const ssize_t ret = ::sendto(m_fd, bytes, std::size_t(length), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
    return ret == length ? 0 : -1;
}
