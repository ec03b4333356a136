// Memory handed to the driver by its callers (a descriptor over their bytes)
// and buffers the driver owns (pool and request buffers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace qxmtp {

class QXMemoryDescriptor {
public:
    QXMemoryDescriptor(std::uint8_t* bytes, std::size_t length) : m_bytes(bytes), m_length(length) {}
    virtual ~QXMemoryDescriptor() = default;

    std::size_t getLength() const { return m_length; }
    std::uint8_t* bytes() const { return m_bytes; }

    // Copies in or out at an offset, clipped to the descriptor; returns the bytes copied.
    std::size_t writeBytes(std::size_t offset, const void* source, std::size_t count)
    {
        if (offset >= m_length)
            return 0;
        const std::size_t n = count < m_length - offset ? count : m_length - offset;
        std::memcpy(m_bytes + offset, source, n);
        return n;
    }
    std::size_t readBytes(std::size_t offset, void* target, std::size_t count) const
    {
        if (offset >= m_length)
            return 0;
        const std::size_t n = count < m_length - offset ? count : m_length - offset;
        std::memcpy(target, m_bytes + offset, n);
        return n;
    }

protected:
    std::uint8_t* m_bytes;
    std::size_t m_length;
};

// A buffer of fixed capacity whose length can be set below it.
class QXBufferMemoryDescriptor final : public QXMemoryDescriptor {
public:
    static std::shared_ptr<QXBufferMemoryDescriptor> withCapacity(std::size_t capacity)
    {
        auto storage = std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[capacity ? capacity : 1]());
        if (!storage)
            return nullptr;
        return std::shared_ptr<QXBufferMemoryDescriptor>(new QXBufferMemoryDescriptor(std::move(storage), capacity));
    }

    std::size_t capacity() const { return m_capacity; }
    void setLength(std::size_t length) { m_length = length < m_capacity ? length : m_capacity; }

private:
    QXBufferMemoryDescriptor(std::unique_ptr<std::uint8_t[]> storage, std::size_t capacity)
        : QXMemoryDescriptor(storage.get(), capacity), m_storage(std::move(storage)), m_capacity(capacity)
    {
    }

    std::unique_ptr<std::uint8_t[]> m_storage;
    std::size_t m_capacity;
};

} // namespace qxmtp
