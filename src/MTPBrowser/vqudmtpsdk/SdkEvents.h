// A phone's events: one SDK thread per listening phone takes the user
// client's queue apart, turns each object or storage event into its node and
// hands it to the caller's callback.
#pragma once

#include "MTPBrowser/vqudmtpsdk/SdkDevice.h"
#include "kernel/qxmtp/driver/QXMTPEventQueue.h"

namespace vqudmtp {

class EventPump {
public:
    explicit EventPump(Device& device);
    ~EventPump();
    EventPump(const EventPump&) = delete;
    EventPump& operator=(const EventPump&) = delete;

    // Sets the listener; the thread starts with the first one.
    std::uint32_t listen(MTP_EVENT_CALLBACK callback, void* context);
    // Clears the listener once a running callback has returned; no callback
    // follows. From inside a callback it only clears.
    void withdraw();
    // Withdraws and ends the thread.
    void stop();

private:
    void run();
    void handle(const EventRecord& record);
    void deliver(std::uint32_t code, MTP_COMMON_NODE* node, const EventRecord& record);
    bool onPumpThread() const;

    Device& m_device;
    std::mutex m_listenerLock; // held while a callback runs
    MTP_EVENT_CALLBACK m_callback = nullptr;
    void* m_context = nullptr;
    std::mutex m_threadLock;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<std::thread::id> m_pumpId{};
    int m_fd = -1;
    std::shared_ptr<qxmtp::QXMTPEventQueue> m_queue;
};

} // namespace vqudmtp
