// The phone's TCP 7236 on 127.0.0.1: accepts one computer and writes what the
// test queues, in order, from a thread of its own, so a test's main thread
// never blocks on a full socket.
#pragma once

#include <QByteArray>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace phonesim {

class PhoneStreamServer {
public:
    PhoneStreamServer();
    ~PhoneStreamServer();
    PhoneStreamServer(const PhoneStreamServer&) = delete;
    PhoneStreamServer& operator=(const PhoneStreamServer&) = delete;

    // Listens on a loopback port, a free one unless given (taken again even
    // while an earlier server's connection on it lingers); 0 on failure.
    int listen(int port = 0);
    int port() const { return m_port; }

    bool waitForClient(int timeoutMs);
    void send(QByteArray bytes);
    // Closes the connection once everything queued before is written.
    void closeAfterSent();
    // Waits until every queued byte is written (or the peer went away).
    bool waitUntilSent(int timeoutMs);
    std::int64_t bytesSent() const;

private:
    void run();

    int m_listenFd = -1;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<QByteArray> m_queue;
    bool m_closeQueued = false;
    bool m_connected = false;
    bool m_writing = false;
    bool m_quit = false;
    std::int64_t m_sent = 0;
    std::thread m_thread;
};

} // namespace phonesim
