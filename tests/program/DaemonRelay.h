// A connection daemon that answers late at a chosen step: the program reaches
// the real daemon through this relay on a loopback port of its own, which
// holds back the daemon's answer to a chosen request or a notice it sends
// (and what follows it on that link), or the first data of each forward the daemon opens next, for a
// while. The relay runs on a thread of its own, so a test that waits does not
// hold it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace programtest {

class DaemonRelay {
public:
    using Clock = std::chrono::steady_clock;

    // One hold as it happened: what was held, from when and until when.
    struct Held {
        std::string what;
        Clock::time_point from, until;
    };

    DaemonRelay();
    ~DaemonRelay();
    DaemonRelay(const DaemonRelay&) = delete;
    DaemonRelay& operator=(const DaemonRelay&) = delete;

    // Listens on a free loopback port and relays each connection to the
    // daemon's service port. False with the reason.
    bool start(std::uint16_t daemonPort, std::string* error);
    std::uint16_t port() const;

    // The daemon's next answer to a request with this message id (the
    // protocol's CONN_MSG_*) comes this much later.
    void holdAnswer(std::uint32_t messageId, std::chrono::milliseconds hold);
    // The daemon's next notice with this message id (a phone added or
    // removed), and what follows it on that link, comes this much later.
    void holdNotice(std::uint32_t messageId, std::chrono::milliseconds hold);
    // The next `count` TCP forwards the daemon opens: the first data each
    // sends toward the program comes this much later.
    void holdForwards(int count, std::chrono::milliseconds hold);

    // The holds so far, in the order they began.
    std::vector<Held> held() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace programtest
