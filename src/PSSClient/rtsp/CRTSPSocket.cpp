// The descriptor stays allocated until the object goes, so a slice still
// polling after close() never touches a number that was handed out again.
#include "PSSClient/rtsp/CRTSPSocket.h"

#include "PSSClient/PSSClientLog.h"
#include "PSSClient/PSSPipelineRecords.h"
#include "platform/RunLoop.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {

QString fromStd(const std::string& s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

void setOption(int fd, int option, int value, const char* name)
{
    const int ret = setsockopt(fd, SOL_SOCKET, option, &value, sizeof value);
    PSS_LOG(QStringLiteral("setsockopt, %1, ret: %2").arg(QLatin1String(name)).arg(ret));
}

} // namespace

// A notice still on its way when a stop closed the connection belongs to a
// session that has ended: it is dropped on arrival.
void CRTSPSocket::postOnMain(const QString& name, QVariant object)
{
    std::weak_ptr<CRTSPSocket> weak = weak_from_this();
    platform::RunLoop::performOnMain([weak, sender = static_cast<const void*>(this), name, object] {
        const Ptr socket = weak.lock();
        if (socket && socket->isOpen())
            PSSNotification::post(name, sender, object);
    });
}

CRTSPSocket::CRTSPSocket()
    : m_session([this](const char* bytes, int length) { return send(bytes, length); }, this)
{
}

CRTSPSocket::~CRTSPSocket()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int CRTSPSocket::connect(const char* ipaddr, int port)
{
    PSS_LOG(QStringLiteral("ipaddr: %1, port: %2").arg(QString::fromUtf8(ipaddr)).arg(port));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (port <= 0 || port > 65535 || inet_pton(AF_INET, ipaddr, &address.sin_addr) != 1) {
        PSS_LOG(QStringLiteral("connect error: bad address"));
        return -1;
    }
    {
        std::lock_guard lock(m_socketMutex);
        if (m_fd >= 0)
            return -1;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        PSS_LOG(QStringLiteral("socket, ret: %1").arg(fd));
        if (fd < 0)
            return -1;
        setOption(fd, SO_REUSEADDR, 1, "SO_REUSEADDR");
        setOption(fd, SO_RCVBUF, SocketBufferSize, "SO_RCVBUF");
        setOption(fd, SO_SNDBUF, SocketBufferSize, "SO_SNDBUF");
        const int ret = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        PSS_LOG(QStringLiteral("connect, socketError: %1").arg(ret < 0 ? errno : 0));
        if (ret < 0 && errno != EINPROGRESS) {
            ::close(fd);
            return -1;
        }
        m_fd = fd;
        m_connecting = true;
        m_open = true;
    }
    // Outside the socket's lock: the session sends under its own lock, which
    // it holds while it takes the socket's.
    m_session.setPeer(ipaddr, port);
    return 0;
}

bool CRTSPSocket::isOpen() const
{
    return m_open.load();
}

bool CRTSPSocket::runOnce(int timeoutMs)
{
    int fd;
    {
        std::lock_guard lock(m_socketMutex);
        fd = m_fd;
    }
    if (fd < 0 || !m_open.load())
        return false;
    pollfd p{fd, short(m_connecting.load() ? POLLOUT : POLLIN), 0};
    const int ready = ::poll(&p, 1, timeoutMs);
    if (ready <= 0 || !m_open.load())
        return m_open.load();
    if (m_connecting.load())
        RTSPConnectCallBack();
    else
        RTSPReadCallBack();
    return m_open.load();
}

void CRTSPSocket::RTSPConnectCallBack()
{
    int error = 0;
    socklen_t size = sizeof error;
    getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &size);
    m_connecting = false;
    if (error == 0) {
        PSS_LOG(QStringLiteral("connect success"));
        return;
    }
    const char* name = error == ECONNREFUSED ? "ECONNREFUSED" : error == ETIMEDOUT ? "ETIMEDOUT" : "unknown";
    PSS_LOG(QStringLiteral("connect error: %1 (%2)").arg(error).arg(QLatin1String(name)));
    close();
}

void CRTSPSocket::RTSPReadCallBack()
{
    char buffer[ReadSize];
    const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
    if (n > 0) {
        m_session.process_rtsp_recv(buffer, int(n));
    } else if (n == 0) {
        // The phone closed the connection: the thread serving it ends.
        close();
    }
}

int CRTSPSocket::send(const char* bytes, int length)
{
    PSS_LOG(QStringLiteral("\nrtsp_send:\n%1").arg(QString::fromUtf8(bytes, length)));
    std::lock_guard lock(m_socketMutex);
    if (m_fd < 0 || !m_open.load()) {
        PSS_LOG(QStringLiteral("m_cfsocket: %1, sock: %2").arg(m_open.load()).arg(m_fd));
        return -1;
    }
    // The socket does not block: a full one takes part of a message or none,
    // and the rest waits for room, a while.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(SendWaitMs);
    int sent = 0;
    while (sent < length) {
        const ssize_t n = ::send(m_fd, bytes + sent, std::size_t(length - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += int(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{m_fd, POLLOUT, 0};
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && left.count() > 0 && ::poll(&p, 1, int(left.count())) > 0)
            continue;
        break;
    }
    PSS_LOG(QStringLiteral("send, ret: %1").arg(sent < length ? -1 : sent));
    if (sent == length)
        return sent;
    // Part of a message on the wire: whatever followed would be read into it.
    if (sent > 0) {
        ::shutdown(m_fd, SHUT_RDWR);
        m_open = false;
        PSS_LOG(QStringLiteral("rtsp socket closed: %1 of %2 bytes sent").arg(sent).arg(length));
    }
    return -1;
}

void CRTSPSocket::close()
{
    std::lock_guard lock(m_socketMutex);
    if (m_fd < 0 || !m_open.load())
        return;
    ::shutdown(m_fd, SHUT_RDWR);
    m_open = false;
    PSS_LOG(QStringLiteral("rtsp socket closed"));
}

void CRTSPSocket::uibcStatus(const RTSPSinkSession::UIBCValues& values)
{
    UIBC_Status status{fromStd(values.inputCategoryList), fromStd(values.genericCapList),
                       fromStd(values.hidcCapList), values.port, values.enable};
    postOnMain(PSSNotification::UIBC_Status, QVariant::fromValue(status));
}

void CRTSPSocket::rtspStarted(const RTSPSinkSession::UIBCValues& values, rtsptext::Resolution resolution)
{
    Rtsp_Rsp rsp{fromStd(values.inputCategoryList), fromStd(values.genericCapList), fromStd(values.hidcCapList),
                 values.port, values.enable, resolution.width, resolution.height, 0};
    postOnMain(PSSNotification::StartRTSP_Rsp, QVariant::fromValue(rsp));
}

void CRTSPSocket::startRtpRtcp()
{
    postOnMain(PSSNotification::notifyStartRtpRtcpThread, QVariant::fromValue(shared_from_this()));
}
