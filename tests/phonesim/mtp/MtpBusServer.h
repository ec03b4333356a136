// Serves a USB stack (the simulated MTP phone's in-process bus) on a Unix
// socket in the simulated bus's messages, so that a program in another
// process reaches the phone through its own stack over that socket. One
// thread accepts; each client has a thread of its own that reads its
// requests, carries them out on the stack and writes back what the stack
// answers, whose completions only queue their answers.
#pragma once

#include "kernel/qxmtp/driver/QXUsbBackend.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace phonesim::mtp {

class MtpBusServer {
public:
    using EventSink = std::function<void(const std::string& line)>;

    // The devices of `vendorId` on `stack` are served; the stack is started already.
    MtpBusServer(qxmtp::QXUsbBackend& stack, std::uint16_t vendorId, std::string socketPath, EventSink events);
    ~MtpBusServer();
    MtpBusServer(const MtpBusServer&) = delete;
    MtpBusServer& operator=(const MtpBusServer&) = delete;

    // Listens (replacing a stale socket file) and starts accepting; false with the reason.
    bool start(std::string* error);
    void stop();

private:
    struct Client;

    void acceptLoop();
    void serve(const std::shared_ptr<Client>& client);
    void handleFrame(const std::shared_ptr<Client>& client, std::uint8_t kind, const std::vector<std::uint8_t>& body);
    void onHotplug(bool arrived, std::uint32_t location);

    qxmtp::QXUsbBackend& m_stack;
    const std::uint16_t m_vendorId;
    const std::string m_path;
    EventSink m_events;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_running{false};
    std::thread m_acceptor;
    std::mutex m_lock; // the clients and what they watch
    std::vector<std::shared_ptr<Client>> m_clients;
    std::vector<std::thread> m_clientThreads;
};

} // namespace phonesim::mtp
