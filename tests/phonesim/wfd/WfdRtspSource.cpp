// The scripted source: one accept, then a reader that keeps every byte.
#include "WfdRtspSource.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace phonesim {

namespace wfdsource {

namespace {

QByteArray request(const std::string& method, int cseq, const std::string& extraHeaders, const std::string& body)
{
    std::string text = method + " rtsp://localhost/wfd1.0 RTSP/1.0\r\nCSeq: " + std::to_string(cseq) + "\r\n" + extraHeaders;
    if (!body.empty())
        text += "Content-Type: text/parameters\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    text += "\r\n" + body;
    return QByteArray::fromStdString(text);
}

} // namespace

QByteArray m1(int cseq)
{
    return request("OPTIONS", cseq, "Require: org.wfa.wfd1.0\r\n", "").replace("rtsp://localhost/wfd1.0", "*");
}

QByteArray m2Answer(int cseq)
{
    return QByteArray::fromStdString("RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(cseq)
                                     + "\r\nPublic: org.wfa.wfd1.0, SETUP, TEARDOWN, PLAY, PAUSE, GET_PARAMETER, SET_PARAMETER\r\n\r\n");
}

QByteArray m3(int cseq)
{
    return request("GET_PARAMETER", cseq, "",
                   "wfd_video_formats\r\nwfd_audio_codecs\r\nwfd_client_rtp_ports\r\nwfd_uibc_capability\r\n");
}

QByteArray m4(int cseq, const WfdM4Options& o)
{
    std::string body = "wfd_video_formats: 00 00 02 04 " + o.cea + " " + o.vesa + " " + o.hh
        + " 00 0000 0000 00 none none\r\n"
          "wfd_audio_codecs: AAC 00000001 00\r\n"
          "wfd_presentation_url: "
        + o.presentationUrl + " none\r\n"
        + "wfd_client_rtp_ports: RTP/AVP/UDP;unicast " + std::to_string(o.rtpPort) + " 0 mode=play\r\n"
        + "wfd_uibc_capability: " + o.uibcCapability + "\r\n";
    if (!o.uibcSetting.empty())
        body += "wfd_uibc_setting: " + o.uibcSetting + "\r\n";
    return request("SET_PARAMETER", cseq, "", body);
}

QByteArray trigger(int cseq, const std::string& method)
{
    return request("SET_PARAMETER", cseq, "", "wfd_trigger_method: " + method + "\r\n");
}

QByteArray uibcSwitch(int cseq, const std::string& setting)
{
    return request("SET_PARAMETER", cseq, "", "wfd_uibc_setting: " + setting + "\r\n");
}

QByteArray keepAlive(int cseq, const std::string& session)
{
    return request("GET_PARAMETER", cseq, "Session: " + session + "\r\n", "");
}

QByteArray setupAnswer(int cseq, const std::string& session, int rtpPort)
{
    return QByteArray::fromStdString("RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(cseq) + "\r\nSession: " + session
                                     + "\r\nTransport: RTP/AVP/UDP;unicast;client_port=" + std::to_string(rtpPort)
                                     + "-" + std::to_string(rtpPort + 1) + ";server_port=19000-19001\r\n\r\n");
}

QByteArray okAnswer(int cseq)
{
    return QByteArray::fromStdString("RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(cseq) + "\r\n\r\n");
}

QByteArray teardownAnswer(int cseq)
{
    return QByteArray::fromStdString("RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(cseq) + "\r\nConnection: close\r\n\r\n");
}

} // namespace wfdsource

WfdRtspSource::WfdRtspSource() = default;

WfdRtspSource::~WfdRtspSource()
{
    m_quit = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_clientFd >= 0)
        ::close(m_clientFd);
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

int WfdRtspSource::listen()
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), size) != 0
        || ::listen(m_listenFd, 1) != 0 || getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return 0;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
    return m_port;
}

void WfdRtspSource::run()
{
    while (!m_quit.load()) {
        pollfd p{m_listenFd, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) {
            m_clientFd = ::accept(m_listenFd, nullptr, nullptr);
            std::lock_guard lock(m_mutex);
            m_accepted = m_clientFd >= 0;
            m_changed.notify_all();
            break;
        }
    }
    char buffer[4096];
    while (!m_quit.load() && m_clientFd >= 0) {
        pollfd p{m_clientFd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const ssize_t n = ::recv(m_clientFd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        std::lock_guard lock(m_mutex);
        m_received.append(buffer, n);
        m_changed.notify_all();
    }
}

bool WfdRtspSource::waitForClient(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_accepted; });
}

bool WfdRtspSource::send(const QByteArray& bytes)
{
    const int fd = m_clientFd.load();
    return fd >= 0 && ::send(fd, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

QByteArray WfdRtspSource::received() const
{
    // A copy of its own: the reading thread appends to ours while the copy
    // ends on the caller's thread.
    std::lock_guard lock(m_mutex);
    return QByteArray(m_received.constData(), m_received.size());
}

bool WfdRtspSource::waitForBytes(qsizetype bytes, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_received.size() >= bytes; });
}

bool WfdRtspSource::waitForText(const QByteArray& text, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_received.contains(text); });
}

int WfdRtspSource::idrRequests() const
{
    std::lock_guard lock(m_mutex);
    return int(m_received.count("\r\n\r\nwfd_idr_request\r\n"));
}

void WfdRtspSource::closeConnection()
{
    const int fd = m_clientFd.load();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

} // namespace phonesim
