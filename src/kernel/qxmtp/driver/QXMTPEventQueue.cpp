// A byte ring of entries under one lock, so that appenders on the interrupt
// completion and on other clients' threads never interleave.
#include "kernel/qxmtp/driver/QXMTPEventQueue.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qxmtp {

QXMTPEventQueue::~QXMTPEventQueue()
{
    if (m_port >= 0)
        ::close(m_port);
}

bool QXMTPEventQueue::enqueue(const void* data, std::uint32_t size)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!data || size > kCapacity - kEntryHeaderSize || m_used + kEntryHeaderSize + size > kCapacity)
        return false;
    copyIn(&size, kEntryHeaderSize);
    copyIn(data, size);
    ++m_entries;
    if (m_port >= 0) {
        const std::uint64_t one = 1;
        ssize_t written = 0;
        do {
            written = ::write(m_port, &one, sizeof one);
        } while (written < 0 && errno == EINTR);
    }
    return true;
}

bool QXMTPEventQueue::dequeue(void* data, std::uint32_t* size)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!size || m_entries == 0)
        return false;
    std::uint32_t length = 0;
    for (std::uint32_t i = 0; i < kEntryHeaderSize; ++i)
        reinterpret_cast<std::uint8_t*>(&length)[i] = m_memory[(m_head + i) % kCapacity];
    if (!data || *size < length) {
        *size = length;
        return false;
    }
    copyOut(&length, kEntryHeaderSize);
    copyOut(data, length);
    *size = length;
    --m_entries;
    return true;
}

std::uint32_t QXMTPEventQueue::pendingEntries() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_entries;
}

bool QXMTPEventQueue::setNotificationPort(int eventFd)
{
    // A copy of our own: the caller may close its descriptor, and the number
    // go to another file, while records are still appended here.
    const int own = eventFd >= 0 ? ::fcntl(eventFd, F_DUPFD_CLOEXEC, 0) : -1;
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_port >= 0)
        ::close(m_port);
    m_port = own;
    return eventFd < 0 || own >= 0;
}

void QXMTPEventQueue::copyIn(const void* data, std::uint32_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const std::uint32_t tail = (m_head + m_used) % kCapacity;
    const std::uint32_t first = std::min(size, kCapacity - tail);
    std::memcpy(m_memory.data() + tail, bytes, first);
    std::memcpy(m_memory.data(), bytes + first, size - first);
    m_used += size;
}

void QXMTPEventQueue::copyOut(void* data, std::uint32_t size)
{
    auto* bytes = static_cast<std::uint8_t*>(data);
    const std::uint32_t first = std::min(size, kCapacity - m_head);
    std::memcpy(bytes, m_memory.data() + m_head, first);
    std::memcpy(bytes + first, m_memory.data(), size - first);
    m_head = (m_head + size) % kCapacity;
    m_used -= size;
}

} // namespace qxmtp
