// select with the time left after an interruption.
#include "voice_engine/workers/ReceiveWait.h"

#include "voice_engine/dal/SocketError.h"

#include <sys/eventfd.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

// Wraps select so that a receive thread can sleep on its sockets and still be woken by another
// thread through an eventfd. A wake stays pending in the eventfd until consume reads it, so one
// sent before the wait starts is not lost. The descriptor is non-blocking, which lets consume
// return false when nothing is pending.
WakeEvent::WakeEvent() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeEvent::~WakeEvent()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void WakeEvent::wake()
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
}

bool WakeEvent::consume()
{
    uint64_t count = 0;
    return ::read(fd_, &count, sizeof count) == sizeof count && count > 0;
}

WaitResult WaitForPackets(const std::vector<int>& sockets, WakeEvent& wake, int timeoutMs, std::vector<int>& readable)
{
    using Clock = std::chrono::steady_clock;
    readable.clear();
    // Fixed once, so interruptions do not lengthen the wait: a 200 ms wait interrupted after 150
    // ms resumes with 50 ms.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // select overwrites the set with its result, so each round builds it anew.
        fd_set set;
        FD_ZERO(&set);
        int highest = -1;
        // An fd_set holds only descriptors below FD_SETSIZE; others are left out of the wait.
        for (int fd : sockets)
            if (fd >= 0 && fd < FD_SETSIZE) {
                FD_SET(fd, &set);
                highest = fd > highest ? fd : highest;
            }
        if (wake.fd() >= 0 && wake.fd() < FD_SETSIZE) {
            FD_SET(wake.fd(), &set);
            highest = wake.fd() > highest ? wake.fd() : highest;
        }
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        timeval tv{};
        if (left.count() > 0) {
            tv.tv_sec = time_t(left.count() / 1000000);
            tv.tv_usec = suseconds_t(left.count() % 1000000);
        }
        const int n = ::select(highest + 1, &set, nullptr, nullptr, &tv);
        if (n < 0) {
            _CheckSockError("select", __FILE__, __LINE__);
            if (errno == EINTR && Clock::now() < deadline)
                continue;
            return errno == EINTR ? WaitResult::Timeout : WaitResult::Failed;
        }
        if (n == 0)
            return WaitResult::Timeout;
        for (int fd : sockets)
            if (fd >= 0 && fd < FD_SETSIZE && FD_ISSET(fd, &set))
                readable.push_back(fd);
        // Packets come before a wake: if both are ready the result is Readable, and the unread
        // wake ends a later wait.
        if (readable.empty() && wake.fd() >= 0 && FD_ISSET(wake.fd(), &set))
            return WaitResult::Woken;
        return WaitResult::Readable;
    }
}
