// The receive ring: bulk-in bytes not yet consumed, in the order the phone
// sent them. Every operation but the unlocked accessors holds the ring's own
// lock, the innermost lock of the driver.
#pragma once

#include "kernel/qxmtp/driver/QXMemoryDescriptor.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace qxmtp {

constexpr std::size_t kQXRingSize = 0x190000;

struct CirQueue {
    std::uint8_t* start = nullptr;
    std::uint8_t* end = nullptr;
    std::uint8_t* writePos = nullptr;
    std::uint8_t* readPos = nullptr;
    std::uint64_t size = 0;
    // Read without the lock by the transaction engine to see whether a header is in.
    std::atomic<std::uint64_t> used{0};
    // Every byte ever taken out or discarded, so that a reader can tell how
    // far into a data phase its parsing got.
    std::atomic<std::uint64_t> taken{0};
    std::unique_ptr<std::mutex> lock;
    std::unique_ptr<std::uint8_t[]> storage; // set by AllocateRingBuffer
};

bool AllocateRingBuffer(CirQueue* ring, std::size_t size = kQXRingSize);
void InitQueue(CirQueue* ring, std::uint8_t* storage, std::size_t length);
void FreeRingBuffer(CirQueue* ring);
void CloseQueue(CirQueue* ring);

std::size_t AddToQueue(CirQueue* ring, const std::uint8_t* data, std::size_t length);
std::size_t AddToQueue(CirQueue* ring, const QXMemoryDescriptor* descriptor, std::size_t count);
std::size_t RemoveFromQueue(CirQueue* ring, std::uint8_t* buffer, std::size_t length);
std::size_t RemoveFromQueue(CirQueue* ring, QXMemoryDescriptor* descriptor, std::size_t length);
std::size_t PeekFromQueue(CirQueue* ring, std::uint8_t* buffer, std::size_t length);
std::size_t ClearQueue(CirQueue* ring);

enum : std::uint8_t { kQXQueueNotEmpty = 0, kQXQueueFull = 1, kQXQueueEmpty = 2 };
std::uint8_t GetQueueStatus(CirQueue* ring);

std::size_t FreeSpaceInQueueWithLock(CirQueue* ring);
std::size_t UsedSpaceInQueueWithLock(CirQueue* ring);
std::size_t GetQueueSizeWithLock(CirQueue* ring);
std::size_t FreeSpaceInQueue(const CirQueue* ring);
std::size_t UsedSpaceInQueue(const CirQueue* ring);
std::size_t GetQueueSize(const CirQueue* ring);

// Without the lock: 0, or 1 when the ring is full / 2 when it is empty.
int AddByteToQueue(CirQueue* ring, char byte);
int GetByteToQueue(CirQueue* ring, unsigned char* byte);

} // namespace qxmtp
