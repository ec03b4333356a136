// The simulated USB bus: serves the daemon's watch and pipe connections on a
// Unix socket and carries each claimed interface's transfers to its phone.
// One thread runs the bus and every phone on it.
#pragma once

#include "UsbPhone.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace phonesim {

class UsbBus {
public:
    using EventSink = std::function<void(const std::string& line)>;

    UsbBus(std::string socketPath, EventSink events);
    ~UsbBus();
    UsbBus(const UsbBus&) = delete;
    UsbBus& operator=(const UsbBus&) = delete;

    // Listens and starts the bus thread; false when the socket cannot be served.
    bool start();
    void stop();

    // Both are carried out on the bus thread. Plugging a name in use replaces that phone.
    void plug(const UsbPhoneConfig& config);
    void unplug(const std::string& name);
    // The phone answers the tunnel opens it held.
    void answerHeldOpens(const std::string& name);

private:
    struct Connection;
    struct Slot;

    void run();
    void runCommands();
    void accept();
    void serve(Connection& connection, short revents);
    void handleFrame(Connection& connection, uint8_t kind, const std::vector<uint8_t>& body);
    // One bulk-out packet from the daemon into the phone's current read.
    void receivePacket(Connection& connection, Slot& slot, const std::vector<uint8_t>& packet);
    void queueFrame(Connection& connection, uint8_t kind, const std::vector<uint8_t>& body);
    void flush(Connection& connection);
    void drop(Connection& connection);
    void announce(uint8_t kind, const UsbPhone& phone);
    void doPlug(const UsbPhoneConfig& config);
    void doUnplug(const std::string& name);
    void doAnswerHeldOpens(const std::string& name);
    void wake();

    std::string m_path;
    EventSink m_events;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::mutex m_commandLock;
    std::vector<std::function<void()>> m_commands;
    std::vector<std::unique_ptr<Connection>> m_connections;
    std::vector<std::unique_ptr<Slot>> m_phones;
};

} // namespace phonesim
