// The programs on the phone's side of a tunnel in tests: a TCP echo server and
// a UDP echo on loopback ports of the system's choice, each on a thread of its
// own that stops with the object.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace phonesim {

class TcpEcho {
public:
    TcpEcho();
    ~TcpEcho();
    TcpEcho(const TcpEcho&) = delete;
    TcpEcho& operator=(const TcpEcho&) = delete;
    uint16_t port() const { return m_port; }

private:
    void run();

    int m_listener = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_running{true};
    std::thread m_thread;
};

class UdpEcho {
public:
    UdpEcho();
    ~UdpEcho();
    UdpEcho(const UdpEcho&) = delete;
    UdpEcho& operator=(const UdpEcho&) = delete;
    uint16_t port() const { return m_port; }

private:
    void run();

    int m_fd = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_running{true};
    std::thread m_thread;
};

} // namespace phonesim
