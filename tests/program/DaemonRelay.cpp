#include "DaemonRelay.h"

#include "modules/protocol/conn_protocol.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace programtest {

namespace {

constexpr std::size_t kHeader = sizeof(_CONN_STACK_HEADER);
// No message of the protocol comes near this; past it the link is relayed unread.
constexpr std::uint32_t kLongestMessage = 16 * 1024 * 1024;

std::uint32_t u32At(const std::string& bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    if (offset + 4 <= bytes.size())
        std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

void setU32At(std::string& bytes, std::size_t offset, std::uint32_t value)
{
    if (offset + 4 <= bytes.size())
        std::memcpy(bytes.data() + offset, &value, 4);
}

std::string nameOf(std::uint32_t messageId)
{
    switch (messageId) {
    case CONN_MSG_VERSION: return "VERSION";
    case CONN_MSG_SETMODE: return "SETMODE";
    case CONN_MSG_DEVICESCAN: return "DEVICESCAN";
    case CONN_MSG_CONNECTIONOPEN: return "CONNECTIONOPEN";
    case CONN_MSG_CONNECTIONCLOSE: return "CONNECTIONCLOSE";
    case CONN_MSG_DEVICEADD: return "DEVICEADD";
    case CONN_MSG_DEVICEREMOVE: return "DEVICEREMOVE";
    default: return "message " + std::to_string(messageId);
    }
}

int listenOnLoopback(std::uint16_t* port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

// Loopback connects complete at once, also to a process that is stopped.
int connectToLoopback(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

} // namespace

struct DaemonRelay::State {
    // One relayed connection: the program's end and the daemon's.
    struct Pipe {
        int program = -1, daemon = -1;
        bool service = false;       // the daemon's service link, read as messages
        std::string fromDaemon;     // a service link's bytes not yet a whole message
        std::string fromProgram;
        std::string toDaemon, toProgram, heldToProgram;
        Clock::time_point heldUntil{};
        std::size_t heldRecord = 0;  // index of the hold in `held` + 1, 0 when none
        std::chrono::milliseconds firstDataHold{0}; // a forward's: its first data waits this long
        std::string forwardName;
        bool ended = false;          // either end closed: the rest is delivered, then both close
    };
    // A forward the program reaches here instead of at the daemon's port.
    struct Forward {
        int listener = -1;
        std::uint16_t daemonPort = 0;
        std::chrono::milliseconds firstDataHold{0};
        std::string name;
        bool firstHeld = false;
    };

    std::uint16_t daemonPort = 0;
    std::uint16_t port = 0;
    int listener = -1;
    int wake[2] = {-1, -1};
    std::thread thread;
    bool stop = false;

    mutable std::mutex lock;
    std::map<std::uint32_t, std::chrono::milliseconds> answerHolds;
    std::map<std::uint32_t, std::chrono::milliseconds> noticeHolds;
    int forwardHolds = 0;
    std::chrono::milliseconds forwardHold{0};
    std::vector<Held> held;

    // The relay thread's own.
    std::list<Pipe> pipes;
    std::list<Forward> forwards;
    std::map<std::uint32_t, bool> openRequests; // request id -> a TCP forward the program connects to

    void run();
    void wakeUp() const
    {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake[1], &byte, 1);
    }
    std::size_t record(const std::string& what, Clock::time_point until)
    {
        std::lock_guard<std::mutex> guard(lock);
        held.push_back({what, Clock::now(), until});
        return held.size();
    }
    void released(std::size_t index)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (index > 0 && index <= held.size())
            held[index - 1].until = Clock::now();
    }
    void holdToProgram(Pipe& pipe, const std::string& what, std::chrono::milliseconds hold)
    {
        if (pipe.heldRecord)
            return;
        pipe.heldUntil = Clock::now() + hold;
        pipe.heldRecord = record(what, pipe.heldUntil);
    }
    void fromDaemon(Pipe& pipe, const char* bytes, std::size_t size);
    void fromProgram(Pipe& pipe, const char* bytes, std::size_t size);
    void daemonMessage(Pipe& pipe, std::string message);
    void accept(int listener, bool service, Forward* forward);
    bool pump(Pipe& pipe, short programEvents, short daemonEvents);
};

void DaemonRelay::State::accept(int from, bool service, Forward* forward)
{
    for (;;) {
        const int program = ::accept4(from, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (program < 0)
            return;
        const int daemon = connectToLoopback(service ? daemonPort : forward->daemonPort);
        if (daemon < 0) {
            ::close(program);
            continue;
        }
        Pipe pipe;
        pipe.program = program;
        pipe.daemon = daemon;
        pipe.service = service;
        if (forward && !forward->firstHeld) {
            // Only the forward's first connection waits.
            forward->firstHeld = true;
            pipe.firstDataHold = forward->firstDataHold;
            pipe.forwardName = forward->name;
        }
        pipes.push_back(std::move(pipe));
    }
}

void DaemonRelay::State::fromProgram(Pipe& pipe, const char* bytes, std::size_t size)
{
    pipe.toDaemon.append(bytes, size);
    if (!pipe.service)
        return;
    // The forwards asked for: which of them are TCP.
    pipe.fromProgram.append(bytes, size);
    while (pipe.fromProgram.size() >= kHeader) {
        const std::uint32_t length = u32At(pipe.fromProgram, offsetof(_CONN_STACK_HEADER, Header.MessageLength));
        if (u32At(pipe.fromProgram, 0) != CONN_STACK_SIGNATURE || length < kHeader || length > kLongestMessage) {
            pipe.service = false;
            return;
        }
        if (pipe.fromProgram.size() < length)
            return;
        const std::string message = pipe.fromProgram.substr(0, length);
        pipe.fromProgram.erase(0, length);
        if (u32At(message, offsetof(_CONN_STACK_HEADER, Header.MessageId)) == CONN_MSG_CONNECTIONOPEN
            && message.size() >= sizeof(_CONN_STACK_CONNECTIONOPEN_REQ))
        {
            const std::size_t param = offsetof(_CONN_STACK_CONNECTIONOPEN_REQ, ConnParam);
            openRequests[u32At(message, offsetof(_CONN_STACK_COMMON_REQUEST, RequestId))] =
                u32At(message, param + offsetof(_CONN_CONNECTION_PARAM, Protocol)) == CONN_PROTOCOL_TCP
                && u32At(message, param + offsetof(_CONN_CONNECTION_PARAM, Operation)) == CONN_OPERATION_CONNECT;
        }
    }
}

void DaemonRelay::State::daemonMessage(Pipe& pipe, std::string message)
{
    const std::uint32_t id = u32At(message, offsetof(_CONN_STACK_HEADER, Header.MessageId));
    const bool response = message.size() >= sizeof(__CONN_STACK_COMMON_RESPONSE)
                          && u32At(message, offsetof(__CONN_STACK_COMMON_RESPONSE, MessageType)) == CONN_MSG_TYPE_RESPONSE;
    const bool notice = message.size() >= sizeof(_CONN_STACK_COMMON_INDICATION)
                        && u32At(message, offsetof(_CONN_STACK_COMMON_INDICATION, MessageType)) == CONN_MSG_TYPE_INDICATION;
    std::chrono::milliseconds hold{0};
    int forwardsLeft = 0;
    std::chrono::milliseconds forwardHoldNow{0};
    {
        std::lock_guard<std::mutex> guard(lock);
        auto& holds = response ? answerHolds : noticeHolds;
        if (response || notice) {
            if (const auto rule = holds.find(id); rule != holds.end()) {
                hold = rule->second;
                holds.erase(rule);
            }
        }
        forwardsLeft = forwardHolds;
        forwardHoldNow = forwardHold;
    }
    if (response && id == CONN_MSG_CONNECTIONOPEN && message.size() >= sizeof(_CONN_STACK_CONNECTIONOPEN_RESP)) {
        const std::uint32_t request = u32At(message, offsetof(__CONN_STACK_COMMON_RESPONSE, RequestId));
        const auto asked = openRequests.find(request);
        const bool tcp = asked != openRequests.end() && asked->second;
        if (asked != openRequests.end())
            openRequests.erase(asked);
        const std::size_t portAt = offsetof(_CONN_STACK_CONNECTIONOPEN_RESP, ResponsePort);
        const std::uint32_t daemonsPort = u32At(message, portAt);
        if (tcp && forwardsLeft > 0 && u32At(message, offsetof(__CONN_STACK_COMMON_RESPONSE, Status)) == CONN_MSG_STATUS_SUCCESS
            && daemonsPort > 0 && daemonsPort < 65536) {
            Forward forward;
            std::uint16_t ownPort = 0;
            forward.listener = listenOnLoopback(&ownPort);
            if (forward.listener >= 0) {
                forward.daemonPort = std::uint16_t(daemonsPort);
                forward.firstDataHold = forwardHoldNow;
                forward.name = "the first data of the forward at the daemon's port " + std::to_string(daemonsPort);
                forwards.push_back(forward);
                setU32At(message, portAt, ownPort);
                std::lock_guard<std::mutex> guard(lock);
                --forwardHolds;
            }
        }
    }
    if (hold.count() > 0)
        holdToProgram(pipe, (response ? "the answer to " : "the notice ") + nameOf(id), hold);
    (pipe.heldRecord ? pipe.heldToProgram : pipe.toProgram) += message;
}

void DaemonRelay::State::fromDaemon(Pipe& pipe, const char* bytes, std::size_t size)
{
    if (!pipe.service) {
        if (pipe.firstDataHold.count() > 0) {
            holdToProgram(pipe, pipe.forwardName, pipe.firstDataHold);
            pipe.firstDataHold = {};
        }
        (pipe.heldRecord ? pipe.heldToProgram : pipe.toProgram).append(bytes, size);
        return;
    }
    pipe.fromDaemon.append(bytes, size);
    while (pipe.fromDaemon.size() >= kHeader) {
        const std::uint32_t length = u32At(pipe.fromDaemon, offsetof(_CONN_STACK_HEADER, Header.MessageLength));
        if (u32At(pipe.fromDaemon, 0) != CONN_STACK_SIGNATURE || length < kHeader || length > kLongestMessage) {
            // Not the protocol as known here: the rest goes as it comes.
            pipe.service = false;
            (pipe.heldRecord ? pipe.heldToProgram : pipe.toProgram) += pipe.fromDaemon;
            pipe.fromDaemon.clear();
            return;
        }
        if (pipe.fromDaemon.size() < length)
            return;
        std::string message = pipe.fromDaemon.substr(0, length);
        pipe.fromDaemon.erase(0, length);
        daemonMessage(pipe, std::move(message));
    }
}

// Reads and writes what the pipe's ends are ready for; false once it is done.
bool DaemonRelay::State::pump(Pipe& pipe, short programEvents, short daemonEvents)
{
    char buffer[64 * 1024];
    const auto readFrom = [&](int fd, bool daemon) {
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                daemon ? fromDaemon(pipe, buffer, std::size_t(n)) : fromProgram(pipe, buffer, std::size_t(n));
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                return;
            pipe.ended = true;
            return;
        }
    };
    if (!pipe.ended && (programEvents & (POLLIN | POLLHUP | POLLERR)))
        readFrom(pipe.program, false);
    if (!pipe.ended && (daemonEvents & (POLLIN | POLLHUP | POLLERR)))
        readFrom(pipe.daemon, true);
    if (pipe.heldRecord && Clock::now() >= pipe.heldUntil) {
        pipe.toProgram += pipe.heldToProgram;
        pipe.heldToProgram.clear();
        released(pipe.heldRecord);
        pipe.heldRecord = 0;
    }
    const auto writeTo = [&](int fd, std::string& out) {
        while (!out.empty()) {
            const ssize_t n = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                out.erase(0, std::size_t(n));
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                return true;
            return false;
        }
        return true;
    };
    if (!writeTo(pipe.program, pipe.toProgram) || !writeTo(pipe.daemon, pipe.toDaemon))
        return false;
    return !(pipe.ended && pipe.toProgram.empty() && pipe.toDaemon.empty() && !pipe.heldRecord);
}

void DaemonRelay::State::run()
{
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (stop)
                return;
        }
        std::vector<pollfd> fds{{wake[0], POLLIN, 0}, {listener, POLLIN, 0}};
        // A forward opened while the pipes are pumped is polled from the next turn on.
        const std::size_t polledForwards = forwards.size();
        for (const Forward& forward : forwards)
            fds.push_back({forward.listener, POLLIN, 0});
        int timeout = 200;
        const Clock::time_point now = Clock::now();
        for (const Pipe& pipe : pipes) {
            const short in = pipe.ended ? 0 : POLLIN;
            fds.push_back({pipe.program, short(in | (pipe.toProgram.empty() ? 0 : POLLOUT)), 0});
            fds.push_back({pipe.daemon, short(in | (pipe.toDaemon.empty() ? 0 : POLLOUT)), 0});
            if (pipe.heldRecord)
                timeout = std::min<int>(timeout, int(std::max<std::int64_t>(
                    0, std::chrono::duration_cast<std::chrono::milliseconds>(pipe.heldUntil - now).count() + 1)));
        }
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
            return;
        if (fds[0].revents & POLLIN) {
            char drain[64];
            while (::read(wake[0], drain, sizeof drain) > 0) {
            }
        }
        // Pipes first, in the order of their descriptors; new ones join after.
        std::size_t at = 2 + polledForwards;
        for (auto pipe = pipes.begin(); pipe != pipes.end();) {
            const short programEvents = fds[at].revents, daemonEvents = fds[at + 1].revents;
            at += 2;
            if (pump(*pipe, programEvents, daemonEvents)) {
                ++pipe;
                continue;
            }
            if (pipe->heldRecord)
                released(pipe->heldRecord);
            ::close(pipe->program);
            ::close(pipe->daemon);
            pipe = pipes.erase(pipe);
        }
        if (fds[1].revents & POLLIN)
            accept(listener, true, nullptr);
        auto forward = forwards.begin();
        for (std::size_t i = 0; i < polledForwards; ++i, ++forward) {
            if (fds[2 + i].revents & POLLIN)
                accept(forward->listener, false, &*forward);
        }
    }
}

DaemonRelay::DaemonRelay() : m_state(std::make_unique<State>()) {}

DaemonRelay::~DaemonRelay()
{
    if (m_state->thread.joinable()) {
        {
            std::lock_guard<std::mutex> guard(m_state->lock);
            m_state->stop = true;
        }
        m_state->wakeUp();
        m_state->thread.join();
    }
    for (const State::Pipe& pipe : m_state->pipes) {
        ::close(pipe.program);
        ::close(pipe.daemon);
    }
    for (const State::Forward& forward : m_state->forwards)
        ::close(forward.listener);
    for (const int fd : {m_state->listener, m_state->wake[0], m_state->wake[1]})
        if (fd >= 0)
            ::close(fd);
}

bool DaemonRelay::start(std::uint16_t daemonPort, std::string* error)
{
    m_state->daemonPort = daemonPort;
    m_state->listener = listenOnLoopback(&m_state->port);
    if (m_state->listener < 0 || ::pipe2(m_state->wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        *error = std::string("no loopback listener for the relay: ") + std::strerror(errno);
        return false;
    }
    m_state->thread = std::thread([state = m_state.get()] { state->run(); });
    return true;
}

std::uint16_t DaemonRelay::port() const { return m_state->port; }

void DaemonRelay::holdAnswer(std::uint32_t messageId, std::chrono::milliseconds hold)
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->answerHolds[messageId] = hold;
}

void DaemonRelay::holdNotice(std::uint32_t messageId, std::chrono::milliseconds hold)
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->noticeHolds[messageId] = hold;
}

void DaemonRelay::holdForwards(int count, std::chrono::milliseconds hold)
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->forwardHolds = count;
    m_state->forwardHold = hold;
}

std::vector<DaemonRelay::Held> DaemonRelay::held() const
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->held;
}

} // namespace programtest
