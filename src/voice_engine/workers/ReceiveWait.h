// The receive threads' wait: select on the channels' sockets and on the
// thread's own wake-up eventfd (no named socket anyone could take), resumed
// with the time left when a signal such as the 10 ms timer interrupts it.
#pragma once

#include <cstdint>
#include <vector>

// The eventfd a receive thread waits on; closing a channel's session writes
// it. One serves any number of channels.
class WakeEvent {
public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    int fd() const { return fd_; }
    void wake();
    // Reads the count back to zero; whether it had been woken.
    bool consume();

private:
    int fd_ = -1;
};

enum class WaitResult { Readable, Woken, Timeout, Failed };

// Waits up to timeoutMs for any of sockets (or the wake event) to become
// readable; readable lists those that did.
WaitResult WaitForPackets(const std::vector<int>& sockets, WakeEvent& wake, int timeoutMs, std::vector<int>& readable);
