// Byte ring with the engine's position rules: positions run 0..capacity
// inclusive, and the last move tells a full ring from an empty one.
#include "voice_engine/framework/CircularBuffer.h"

#include "voice_engine/dal/ZTrace.h"

#include <algorithm>
#include <cstring>
#include <new>

int CircularBuffer::create(int64_t n)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (storage_ || n < 1)
        return 0;
    storage_.reset(new (std::nothrow) uint8_t[size_t(n)]);
    if (!storage_)
        return 0;
    capacity_ = n;
    readPos_ = writePos_ = 0;
    lastMove_ = kNone;
    return 1;
}

void CircularBuffer::release()
{
    std::lock_guard<std::mutex> lock(mutex_);
    readPos_ = writePos_ = 0;
    lastMove_ = kNone;
    storage_.reset();
    capacity_ = 0;
}

void CircularBuffer::reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    readPos_ = writePos_ = 0;
    lastMove_ = kNone;
}

void CircularBuffer::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    readPos_ = writePos_ = 0;
    lastMove_ = kNone;
    if (storage_)
        std::memset(storage_.get(), 0, size_t(capacity_));
}

int64_t CircularBuffer::freeBytesLocked() const
{
    if (readPos_ == writePos_)
        return lastMove_ == kMetAfterWrite ? 0 : capacity_;
    if (readPos_ < writePos_)
        return capacity_ - (writePos_ - readPos_);
    return readPos_ - writePos_;
}

int64_t CircularBuffer::filledBytesLocked() const
{
    if (lastMove_ == kMetAfterRead)
        return 0;
    return capacity_ - freeBytesLocked();
}

int CircularBuffer::writeCount(int64_t& n)
{
    std::lock_guard<std::mutex> lock(mutex_);
    n = freeBytesLocked();
    return n > 0;
}

int CircularBuffer::readCount(int64_t& n)
{
    std::lock_guard<std::mutex> lock(mutex_);
    n = filledBytesLocked();
    return n > 0;
}

int64_t CircularBuffer::capacity() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return capacity_;
}

void CircularBuffer::moveLocked(int64_t& pos, int64_t n, LastMove metState)
{
    const int64_t toEnd = capacity_ - pos;
    pos = toEnd < n ? n - toEnd : pos + n;
    lastMove_ = readPos_ == writePos_ ? metState : kNone;
}

int CircularBuffer::write(const void* src, int64_t n)
{
    if (!src) {
        _ZTrace("CircularBuffer::write : data is NULL\n");
        return 0;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (n < 0 || n > capacity_ || n > freeBytesLocked())
        return 0;
    // Moving nothing must not mark an empty ring as full.
    if (n == 0)
        return 1;
    // A position equal to the capacity continues at the start of the storage.
    const int64_t at = writePos_ == capacity_ ? 0 : writePos_;
    const int64_t first = std::min(n, capacity_ - at);
    std::memcpy(storage_.get() + at, src, size_t(first));
    std::memcpy(storage_.get(), static_cast<const uint8_t*>(src) + first, size_t(n - first));
    moveLocked(writePos_, n, kMetAfterWrite);
    return 1;
}

int CircularBuffer::read(void* dst, int64_t n)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (n < 0 || n > capacity_ || n > filledBytesLocked() || (n > 0 && !dst))
        return 0;
    if (n == 0)
        return 1;
    const int64_t at = readPos_ == capacity_ ? 0 : readPos_;
    const int64_t first = std::min(n, capacity_ - at);
    std::memcpy(dst, storage_.get() + at, size_t(first));
    std::memcpy(static_cast<uint8_t*>(dst) + first, storage_.get(), size_t(n - first));
    moveLocked(readPos_, n, kMetAfterRead);
    return 1;
}
