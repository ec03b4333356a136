// The voice engine's locked byte ring: one writer thread, one reader thread,
// every hand-over of audio between the media threads goes through one.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

class CircularBuffer {
public:
    CircularBuffer() = default;
    CircularBuffer(const CircularBuffer&) = delete;
    CircularBuffer& operator=(const CircularBuffer&) = delete;

    // 1 on success; 0 when storage exists already or n < 1.
    int create(int64_t n);
    void release();
    // Both positions 0: the ring is empty.
    void reset();
    // reset() and zero the storage.
    void clear();

    // n = bytes that can be written / read now; nonzero when n > 0. The
    // writer asks writeCount and the reader readCount before moving bytes.
    int writeCount(int64_t& n);
    int readCount(int64_t& n);

    // Copy n bytes in / out, wrapping at the end of the storage; 1 on
    // success, 0 (nothing moved) when n < 0, n exceeds the free (write) or
    // filled (read) bytes, or src is null.
    int write(const void* src, int64_t n);
    int read(void* dst, int64_t n);

    int64_t capacity() const;

private:
    enum LastMove : int32_t { kNone = 0, kMetAfterRead = 1, kMetAfterWrite = 2 };

    int64_t freeBytesLocked() const;
    int64_t filledBytesLocked() const;
    // Advances pos by n with the wrap rule and records how the positions met.
    void moveLocked(int64_t& pos, int64_t n, LastMove metState);

    mutable std::mutex mutex_;
    int64_t readPos_ = 0;
    int64_t writePos_ = 0;
    int64_t capacity_ = 0;
    LastMove lastMove_ = kNone;
    std::unique_ptr<uint8_t[]> storage_;
};

// The recorder's ring follows exactly the same rules.
using NAR_CircularBuffer = CircularBuffer;
