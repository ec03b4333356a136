// The event queue one user client shares with its caller: the driver and the
// other clients append 24-byte records, the caller takes them off, and the
// caller's eventfd is signalled once per record appended.
#pragma once

#include "kernel/qxmtp/driver/QXDataQueue.h"

#include <array>
#include <cstdint>
#include <mutex>

namespace qxmtp {

class QXMTPEventQueue final : public QXDataQueue {
public:
    QXMTPEventQueue() = default;
    ~QXMTPEventQueue() override;
    QXMTPEventQueue(const QXMTPEventQueue&) = delete;
    QXMTPEventQueue& operator=(const QXMTPEventQueue&) = delete;

    // Each entry is a 4-byte size before its bytes: 219 event records fit.
    static constexpr std::uint32_t kCapacity = 0x1804;
    static constexpr std::uint32_t kEntryHeaderSize = 4;

    // Appends one entry when it fits whole; the phone's events, other clients'
    // broadcasts and the stop record all come through here.
    bool enqueue(const void* data, std::uint32_t size) override;
    // The caller's side: takes the oldest entry into `data` (room `*size`),
    // and sets `*size` to the entry's length. false when empty or too small.
    bool dequeue(void* data, std::uint32_t* size);
    std::uint32_t pendingEntries() const;
    // The eventfd to signal (-1 for none). The queue signals a duplicate of
    // its own, closed with the queue or when another port replaces it, so
    // the caller closes its descriptor whenever it likes. false when the
    // duplicate could not be made: the queue then signals nothing.
    bool setNotificationPort(int eventFd);

private:
    void copyIn(const void* data, std::uint32_t size);
    void copyOut(void* data, std::uint32_t size);

    mutable std::mutex m_lock;
    std::array<std::uint8_t, kCapacity> m_memory{};
    std::uint32_t m_head = 0;
    std::uint32_t m_used = 0;
    std::uint32_t m_entries = 0;
    int m_port = -1;
};

} // namespace qxmtp
