// Slot ring of CMoIPBuffer with overwrite of the oldest slot on overflow.
#include "voice_engine/framework/MoIPRingBuffer.h"

#include "voice_engine/dal/ZTrace.h"

#include <chrono>
#include <cstring>
#include <new>

CMoIPRingBuffer::CMoIPRingBuffer(int32_t slotSize, int32_t slotCount)
{
    if (slotSize > 0 && slotCount > 0) {
        slots_.reset(new (std::nothrow) CMoIPBuffer[size_t(slotCount)]);
        if (!slots_) {
            _ZTrace("[%s] MoIP RingBuffer malloc error\n", __func__);
        } else {
            for (int32_t i = 0; i < slotCount; ++i) {
                slots_[i].data.reset(new (std::nothrow) uint8_t[size_t(slotSize)]);
                if (!slots_[i].data) {
                    _ZTrace("[%s] MoIP malloc erro\n", __func__);
                    slots_.reset();
                    break;
                }
            }
        }
    }
    if (slots_) {
        slotCount_ = slotCount;
        slotSize_ = slotSize;
    }
    Flush();
}

void CMoIPRingBuffer::Flush()
{
    _ZTrace("[%s]Flush Ringbuffer[%x]\n", __func__, unsigned(uintptr_t(this)));
    std::lock_guard<std::mutex> lock(mutex_);
    readIndex_ = writeIndex_ = count_ = 0;
}

bool CMoIPRingBuffer::Write(const void* src, uint32_t len, uint64_t tag)
{
    if (!slots_) {
        _ZTrace("[%s] RingBuffer[%x] has no buffer\n", __func__, unsigned(uintptr_t(this)));
        return false;
    }
    if (!src || len == 0 || len > uint32_t(slotSize_)) {
        _ZTrace("[%s] Invalid data[%p:%d] for RingBuffer[%x] m_nBufferSize[%d]\n", __func__, src, int(len),
                unsigned(uintptr_t(this)), slotSize_);
        return false;
    }
    int32_t overflowed = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        CMoIPBuffer& slot = slots_[writeIndex_];
        std::memcpy(slot.data.get(), src, len);
        slot.length = len;
        slot.tag = tag;
        writeIndex_ = (writeIndex_ + 1) % slotCount_;
        if (++count_ > slotCount_) {
            ++overflow_;
            count_ = slotCount_;
            readIndex_ = (readIndex_ + 1) % slotCount_;
            overflowed = overflow_;
        }
    }
    if (overflowed)
        _ZTrace("[%s]RingBuffer[%x] read thread is too slow[%x]\n", __func__, unsigned(uintptr_t(this)),
                unsigned(overflowed));
    filled_.notify_one();
    return true;
}

bool CMoIPRingBuffer::Read(void* dst, uint32_t capacity, uint32_t& len, uint64_t& tag, int timeoutMs)
{
    len = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    if (!filled_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return count_ > 0; }))
        return false;
    const CMoIPBuffer& slot = slots_[readIndex_];
    if (!dst || slot.length > capacity)
        return false;
    std::memcpy(dst, slot.data.get(), slot.length);
    len = slot.length;
    tag = slot.tag;
    readIndex_ = (readIndex_ + 1) % slotCount_;
    --count_;
    return true;
}

int32_t CMoIPRingBuffer::count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

int32_t CMoIPRingBuffer::overflowCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return overflow_;
}
