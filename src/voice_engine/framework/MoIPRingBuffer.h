// A ring of whole buffers for pushed external capture frames: the writer
// never waits; when the reader falls behind the oldest buffer is dropped.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

struct CMoIPBuffer {
    std::unique_ptr<uint8_t[]> data;
    uint32_t length = 0;
    uint64_t tag = 0;
};

class CMoIPRingBuffer {
public:
    CMoIPRingBuffer(int32_t slotSize, int32_t slotCount);
    ~CMoIPRingBuffer() = default;
    CMoIPRingBuffer(const CMoIPRingBuffer&) = delete;
    CMoIPRingBuffer& operator=(const CMoIPRingBuffer&) = delete;

    void Flush();
    // Stores one buffer of 1..slot size bytes with the writer's tag.
    bool Write(const void* src, uint32_t len, uint64_t tag);
    // Takes the oldest buffer, waiting up to timeoutMs for one; its length
    // goes to len (0 when none came). A buffer longer than capacity stays.
    bool Read(void* dst, uint32_t capacity, uint32_t& len, uint64_t& tag, int timeoutMs);

    int32_t count() const;
    int32_t overflowCount() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable filled_;
    int32_t readIndex_ = 0;
    int32_t writeIndex_ = 0;
    int32_t count_ = 0;
    int32_t slotCount_ = 0;
    int32_t overflow_ = 0;
    std::unique_ptr<CMoIPBuffer[]> slots_;
    int32_t slotSize_ = 0;
};
