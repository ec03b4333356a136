// The bus side of the simulated bus's messages over a stack in this process.
#include "MtpBusServer.h"

#include "kernel/qxmtp/driver/QXUsbSimBus.h"
#include "modules/conn_daemon/connsvc_usb_simbus.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace phonesim::mtp {

using namespace qxmtp;

struct MtpBusServer::Client {
    int fd = -1;
    int wake[2] = {-1, -1};
    std::mutex lock;
    std::deque<std::vector<std::uint8_t>> out;
    std::size_t outOffset = 0;
    bool watching = false; // under the server's lock
    bool gone = false;
    std::atomic<bool> finished{false};
    // Only the client's own thread touches these.
    std::map<std::uint32_t, std::shared_ptr<QXUsbInterfaceHandle>> handles;
    ConnsvcSimBusFrameReader reader;

    ~Client()
    {
        for (int end : wake) {
            if (end >= 0)
                ::close(end);
        }
        if (fd >= 0)
            ::close(fd);
    }

    // From any thread: completions answer from the stack's thread.
    void send(std::vector<std::uint8_t> frame)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (gone)
            return;
        out.push_back(std::move(frame));
        poke();
    }
    void poke()
    {
        const std::uint8_t byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake[1], &byte, 1);
    }
    void answer(std::uint32_t request, IOReturn status, simbus::Kind kind = simbus::Answer)
    {
        send(simbus::frame(kind, simbus::encodeStatus({request, status})));
    }
    void done(std::uint32_t transfer, IOReturn status, std::uint32_t transferred, const std::uint8_t* data = nullptr)
    {
        simbus::DoneReply reply;
        reply.transfer = transfer;
        reply.status = status;
        reply.transferred = transferred;
        if (data && transferred)
            reply.data.assign(data, data + transferred);
        send(simbus::frame(simbus::Done, simbus::encodeDone(reply)));
    }
};

MtpBusServer::MtpBusServer(QXUsbBackend& stack, std::uint16_t vendorId, std::string socketPath, EventSink events)
    : m_stack(stack), m_vendorId(vendorId), m_path(std::move(socketPath)), m_events(std::move(events))
{
}

MtpBusServer::~MtpBusServer() { stop(); }

bool MtpBusServer::start(std::string* error)
{
    sockaddr_un address{};
    if (m_path.empty() || m_path.size() >= sizeof address.sun_path) {
        *error = "the socket path is empty or too long";
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, m_path.data(), m_path.size());
    ::unlink(m_path.c_str());
    m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listen, 4) != 0 || ::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        *error = std::string("cannot serve ") + m_path + ": " + std::strerror(errno);
        stop();
        return false;
    }
    m_stack.setHotplugHandler(m_vendorId, [this](bool arrived, std::uint32_t location) { onHotplug(arrived, location); });
    m_running = true;
    m_acceptor = std::thread([this] { acceptLoop(); });
    pthread_setname_np(m_acceptor.native_handle(), "phonesim-mtpbus");
    return true;
}

void MtpBusServer::stop()
{
    if (m_running.exchange(false)) {
        m_stack.setHotplugHandler(m_vendorId, nullptr);
        const std::uint8_t byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &byte, 1);
        m_acceptor.join();
        {
            std::lock_guard<std::mutex> guard(m_lock);
            for (const auto& client : m_clients)
                client->poke();
        }
        for (std::thread& thread : m_clientThreads)
            thread.join();
        m_clientThreads.clear();
        m_clients.clear();
    }
    if (m_listen >= 0) {
        ::close(m_listen);
        ::unlink(m_path.c_str());
    }
    m_listen = -1;
    for (int& end : m_wake) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}

void MtpBusServer::acceptLoop()
{
    while (m_running) {
        pollfd fds[2] = {{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
        if (::poll(fds, 2, 1000) <= 0 || !(fds[1].revents & POLLIN))
            continue;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            continue;
        auto client = std::make_shared<Client>();
        client->fd = fd;
        if (::pipe2(client->wake, O_CLOEXEC | O_NONBLOCK) != 0)
            continue;
        std::lock_guard<std::mutex> guard(m_lock);
        // Clients that ended leave the list here.
        m_clients.erase(std::remove_if(m_clients.begin(), m_clients.end(),
                                       [](const std::shared_ptr<Client>& c) { return c->finished.load(); }),
                        m_clients.end());
        m_clients.push_back(client);
        m_clientThreads.emplace_back([this, client] { serve(client); });
        pthread_setname_np(m_clientThreads.back().native_handle(), "phonesim-mtpcli");
    }
}

void MtpBusServer::serve(const std::shared_ptr<Client>& client)
{
    m_events("mtp: a program is on the USB bus");
    std::vector<std::uint8_t> chunk(65536);
    bool open = true;
    while (open && m_running) {
        short events = POLLIN;
        {
            std::lock_guard<std::mutex> guard(client->lock);
            if (!client->out.empty())
                events |= POLLOUT;
        }
        pollfd fds[2] = {{client->wake[0], POLLIN, 0}, {client->fd, events, 0}};
        if (::poll(fds, 2, 1000) < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN) {
            std::uint8_t drain[64];
            while (::read(client->wake[0], drain, sizeof drain) > 0) {
            }
        }
        {
            std::lock_guard<std::mutex> guard(client->lock);
            while (!client->out.empty()) {
                const std::vector<std::uint8_t>& frame = client->out.front();
                const ssize_t n = ::send(client->fd, frame.data() + client->outOffset, frame.size() - client->outOffset,
                                         MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                    break;
                if (n <= 0) {
                    open = false;
                    break;
                }
                client->outOffset += std::size_t(n);
                if (client->outOffset < frame.size())
                    break;
                client->out.pop_front();
                client->outOffset = 0;
            }
        }
        if (!(fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        const ssize_t n = ::recv(client->fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            break;
        if (n < 0)
            continue;
        client->reader.Feed(chunk.data(), std::size_t(n));
        std::uint8_t kind = 0;
        std::vector<std::uint8_t> body;
        while (client->reader.Next(&kind, &body))
            handleFrame(client, kind, body);
        if (client->reader.Failed()) {
            m_events("mtp: a frame of a size no frame has; the program's connection ends");
            break;
        }
    }
    // What the program held goes back to the bus.
    for (auto& [id, handle] : client->handles)
        handle->close();
    client->handles.clear();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        client->watching = false;
    }
    {
        std::lock_guard<std::mutex> guard(client->lock);
        client->gone = true;
        client->out.clear();
    }
    client->finished = true;
    m_events("mtp: the program left the USB bus");
}

void MtpBusServer::handleFrame(const std::shared_ptr<Client>& client, std::uint8_t kind,
                               const std::vector<std::uint8_t>& body)
{
    const auto malformed = [&] { m_events("mtp: malformed request " + std::to_string(kind) + " dropped"); };
    switch (kind) {
    case simbus::Watch: {
        std::lock_guard<std::mutex> guard(m_lock);
        client->watching = true;
        for (const QXUsbInterfaceInfo& interface : m_stack.enumerate(m_vendorId))
            client->send(simbus::frame(simbus::Arrived, simbus::encodeInterface(interface)));
        client->send(simbus::frame(simbus::SnapshotEnd));
        return;
    }
    case simbus::Open: {
        simbus::OpenRequest request;
        if (!simbus::decodeOpen(body, &request))
            return malformed();
        const std::vector<QXUsbInterfaceInfo> present = m_stack.enumerate(m_vendorId);
        const auto it = std::find_if(present.begin(), present.end(), [&](const QXUsbInterfaceInfo& i) {
            return i.locationId == request.location && i.interfaceNumber == request.interfaceNumber;
        });
        IOReturn status = kIOReturnNotFound;
        if (it != present.end() && !client->handles.count(request.request)) {
            if (auto handle = m_stack.open(*it, &status)) {
                client->handles[request.request] = std::move(handle);
                m_events("mtp: the program claimed the MTP interface");
            }
        }
        client->answer(request.request, status, simbus::Opened);
        return;
    }
    case simbus::Transfer: {
        simbus::TransferRequest request;
        if (!simbus::decodeTransfer(body, &request))
            return malformed();
        const auto handle = client->handles.find(request.handle);
        if (handle == client->handles.end())
            return client->done(request.transfer, kIOReturnNotOpen, 0);
        const bool in = (request.endpoint & 0x80) != 0;
        // The stack fills or reads the buffer until the completion.
        auto buffer = std::make_shared<std::vector<std::uint8_t>>(in ? std::vector<std::uint8_t>(request.length)
                                                                     : std::move(request.data));
        const std::uint32_t id = request.transfer;
        const IOReturn started = handle->second->transfer(
            request.endpoint, buffer->data(), request.length, request.timeoutMs,
            [client, buffer, id, in](IOReturn status, std::uint32_t transferred) {
                transferred = std::min<std::uint32_t>(transferred, std::uint32_t(buffer->size()));
                client->done(id, status, transferred, in ? buffer->data() : nullptr);
            });
        if (started != kIOReturnSuccess)
            client->done(id, started, 0);
        return;
    }
    case simbus::Control: {
        simbus::ControlRequest request;
        if (!simbus::decodeControl(body, &request))
            return malformed();
        const auto handle = client->handles.find(request.handle);
        if (handle == client->handles.end())
            return client->done(request.transfer, kIOReturnNotOpen, 0);
        const bool in = (request.setup.bmRequestType & 0x80) != 0;
        auto buffer = std::make_shared<std::vector<std::uint8_t>>(
            in ? std::vector<std::uint8_t>(request.setup.wLength) : std::move(request.data));
        const std::uint32_t id = request.transfer;
        const IOReturn started = handle->second->control(
            request.setup, buffer->empty() ? nullptr : buffer->data(), request.timeoutMs,
            [client, buffer, id, in](IOReturn status, std::uint32_t transferred) {
                transferred = std::min<std::uint32_t>(transferred, std::uint32_t(buffer->size()));
                client->done(id, status, transferred, in ? buffer->data() : nullptr);
            });
        if (started != kIOReturnSuccess)
            client->done(id, started, 0);
        return;
    }
    case simbus::Abort:
    case simbus::ClearHalt:
    case simbus::Close: {
        simbus::HandleRequest request;
        if (!simbus::decodeHandleRequest(simbus::Kind(kind), body, &request))
            return malformed();
        const auto handle = client->handles.find(request.handle);
        if (handle == client->handles.end())
            return client->answer(request.request, kIOReturnNotOpen);
        IOReturn status = kIOReturnSuccess;
        // Abort and close return once their completions have queued their answers.
        if (kind == simbus::Abort) {
            handle->second->abort(request.endpoint);
        } else if (kind == simbus::ClearHalt) {
            status = handle->second->clearHalt(request.endpoint);
        } else {
            handle->second->close();
            client->handles.erase(handle);
            m_events("mtp: the program gave the MTP interface back");
        }
        client->answer(request.request, status);
        return;
    }
    default:
        m_events("mtp: unknown request " + std::to_string(kind) + " dropped");
        return;
    }
}

void MtpBusServer::onHotplug(bool arrived, std::uint32_t location)
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::vector<std::uint8_t>> frames;
    if (arrived) {
        for (const QXUsbInterfaceInfo& interface : m_stack.enumerate(m_vendorId)) {
            if (interface.locationId == location)
                frames.push_back(simbus::frame(simbus::Arrived, simbus::encodeInterface(interface)));
        }
    } else {
        frames.push_back(simbus::frame(simbus::Left, simbus::encodeLocation(location)));
    }
    for (const auto& client : m_clients) {
        if (!client->watching)
            continue;
        for (const auto& frame : frames)
            client->send(frame);
    }
}

} // namespace phonesim::mtp
