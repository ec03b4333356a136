// Ring copies move at most two contiguous pieces per call.
#include "kernel/qxmtp/driver/QXCirQueue.h"

#include "kernel/qxmtp/driver/QXMTPLog.h"

#include <cstring>

namespace qxmtp {
namespace {

using Guard = std::lock_guard<std::mutex>;

std::size_t usedOf(const CirQueue* ring) { return std::size_t(ring->used.load(std::memory_order_relaxed)); }

// Appends without the lock; returns how many bytes went in.
std::size_t put(CirQueue* ring, const std::uint8_t* data, std::size_t length)
{
    std::size_t added = 0;
    while (added < length && usedOf(ring) < ring->size) {
        const std::size_t toEnd = std::size_t(ring->end - ring->writePos);
        const std::size_t free = std::size_t(ring->size) - usedOf(ring);
        std::size_t n = length - added;
        n = n < toEnd ? n : toEnd;
        n = n < free ? n : free;
        std::memcpy(ring->writePos, data + added, n);
        ring->writePos += n;
        if (ring->writePos == ring->end)
            ring->writePos = ring->start;
        ring->used.fetch_add(n, std::memory_order_relaxed);
        added += n;
    }
    return added;
}

// Copies up to `length` held bytes from readPos, in order across the wrap,
// giving each contiguous piece to `sink`; takes them when `consume`.
template <typename Sink> std::size_t take(CirQueue* ring, std::size_t length, bool consume, Sink sink)
{
    std::uint8_t* position = ring->readPos;
    std::size_t held = usedOf(ring);
    std::size_t taken = 0;
    while (taken < length && held > 0) {
        const std::size_t toEnd = std::size_t(ring->end - position);
        std::size_t n = length - taken;
        n = n < toEnd ? n : toEnd;
        n = n < held ? n : held;
        sink(position, n, taken);
        position += n;
        if (position == ring->end)
            position = ring->start;
        held -= n;
        taken += n;
    }
    if (consume) {
        ring->readPos = position;
        ring->used.fetch_sub(taken, std::memory_order_relaxed);
        ring->taken.fetch_add(taken, std::memory_order_relaxed);
    }
    return taken;
}

} // namespace

bool AllocateRingBuffer(CirQueue* ring, std::size_t size)
{
    ring->storage.reset(new (std::nothrow) std::uint8_t[size]);
    if (!ring->storage)
        return false;
    InitQueue(ring, ring->storage.get(), size);
    return ring->lock != nullptr;
}

void InitQueue(CirQueue* ring, std::uint8_t* storage, std::size_t length)
{
    if (!ring->lock)
        ring->lock.reset(new (std::nothrow) std::mutex);
    ring->start = storage;
    ring->end = storage + length;
    ring->writePos = storage;
    ring->readPos = storage;
    ring->size = length;
    ring->used.store(0, std::memory_order_relaxed);
}

void FreeRingBuffer(CirQueue* ring)
{
    CloseQueue(ring);
    ring->storage.reset();
    ring->lock.reset();
}

void CloseQueue(CirQueue* ring)
{
    ring->start = ring->end = ring->writePos = ring->readPos = nullptr;
    ring->size = 0;
    ring->used.store(0, std::memory_order_relaxed);
}

std::size_t AddToQueue(CirQueue* ring, const std::uint8_t* data, std::size_t length)
{
    if (!ring->lock || !data)
        return 0;
    Guard guard(*ring->lock);
    return put(ring, data, length);
}

std::size_t AddToQueue(CirQueue* ring, const QXMemoryDescriptor* descriptor, std::size_t count)
{
    if (!descriptor)
        return 0;
    const std::size_t length = count < descriptor->getLength() ? count : descriptor->getLength();
    return AddToQueue(ring, descriptor->bytes(), length);
}

std::size_t RemoveFromQueue(CirQueue* ring, std::uint8_t* buffer, std::size_t length)
{
    if (!ring->lock || !buffer)
        return 0;
    Guard guard(*ring->lock);
    return take(ring, length, true,
                [&](const std::uint8_t* piece, std::size_t n, std::size_t at) { std::memcpy(buffer + at, piece, n); });
}

std::size_t RemoveFromQueue(CirQueue* ring, QXMemoryDescriptor* descriptor, std::size_t length)
{
    if (!ring->lock || !descriptor)
        return 0;
    Guard guard(*ring->lock);
    if (usedOf(ring) == 0) {
        QXLOG_ERRO("Buffer is Empty");
        return 0;
    }
    const std::size_t limit = length < descriptor->getLength() ? length : descriptor->getLength();
    return take(ring, limit, true, [&](const std::uint8_t* piece, std::size_t n, std::size_t at) {
        descriptor->writeBytes(at, piece, n);
    });
}

std::size_t PeekFromQueue(CirQueue* ring, std::uint8_t* buffer, std::size_t length)
{
    if (!ring->lock || !buffer)
        return 0;
    Guard guard(*ring->lock);
    return take(ring, length, false,
                [&](const std::uint8_t* piece, std::size_t n, std::size_t at) { std::memcpy(buffer + at, piece, n); });
}

std::size_t ClearQueue(CirQueue* ring)
{
    if (!ring->lock)
        return 0;
    Guard guard(*ring->lock);
    const std::size_t discarded = usedOf(ring);
    ring->taken.fetch_add(discarded, std::memory_order_relaxed);
    ring->readPos = ring->writePos = ring->start;
    ring->used.store(0, std::memory_order_relaxed);
    return discarded;
}

std::uint8_t GetQueueStatus(CirQueue* ring)
{
    if (!ring->lock)
        return kQXQueueEmpty;
    Guard guard(*ring->lock);
    if (usedOf(ring) == 0)
        return kQXQueueEmpty;
    return usedOf(ring) == ring->size ? kQXQueueFull : kQXQueueNotEmpty;
}

std::size_t FreeSpaceInQueueWithLock(CirQueue* ring)
{
    if (!ring->lock)
        return 0;
    Guard guard(*ring->lock);
    return FreeSpaceInQueue(ring);
}

std::size_t UsedSpaceInQueueWithLock(CirQueue* ring)
{
    if (!ring->lock)
        return 0;
    Guard guard(*ring->lock);
    return UsedSpaceInQueue(ring);
}

std::size_t GetQueueSizeWithLock(CirQueue* ring)
{
    if (!ring->lock)
        return 0;
    Guard guard(*ring->lock);
    return GetQueueSize(ring);
}

std::size_t FreeSpaceInQueue(const CirQueue* ring) { return std::size_t(ring->size) - usedOf(ring); }
std::size_t UsedSpaceInQueue(const CirQueue* ring) { return usedOf(ring); }
std::size_t GetQueueSize(const CirQueue* ring) { return std::size_t(ring->size); }

int AddByteToQueue(CirQueue* ring, char byte)
{
    if (usedOf(ring) >= ring->size)
        return 1;
    const auto value = static_cast<std::uint8_t>(byte);
    put(ring, &value, 1);
    return 0;
}

int GetByteToQueue(CirQueue* ring, unsigned char* byte)
{
    if (usedOf(ring) == 0)
        return 2;
    take(ring, 1, true, [&](const std::uint8_t* piece, std::size_t, std::size_t) { *byte = *piece; });
    return 0;
}

} // namespace qxmtp
