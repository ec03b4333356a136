// The external receive queue.
#include "voice_engine/workers/ExternalReceiveQueue.h"

#include <algorithm>
#include <cstring>

// Keeps packets in a fixed ring: push copies a packet in behind the newest record and signals
// ready_, and waitAndTake copies the oldest one out at head_. The position, the count and the wake
// flag are shared between threads and are touched only under mutex_.
ExternalReceiveQueue::ExternalReceiveQueue() : ring_(kCapacity) {}

bool ExternalReceiveQueue::push(int channel, const void* packet, int length)
{
    // A length of 1500 is cut to 1024 and -5 becomes 0; an empty packet still takes up a record.
    const int n = std::clamp(length, 0, ExternalPacketRecord::kDataBytes);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (count_ == kCapacity)
            return false;
        // With head_ at 126 and three records queued, the next slot is 129 % 128 = 1.
        ExternalPacketRecord& r = ring_[(head_ + count_) % kCapacity];
        r.channel = channel;
        r.length = n;
        if (n > 0)
            std::memcpy(r.data, packet, size_t(n));
        ++count_;
    }
    ready_.notify_one();
    return true;
}

bool ExternalReceiveQueue::waitAndTake(int& channel, uint8_t* data, int& length, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait_for(lock, limit, [this] { return count_ > 0 || woken_; });
    // The flag outlives a wake that came before the wait, and is used up by one return, even if a
    // record is taken as well.
    woken_ = false;
    if (count_ == 0)
        return false;
    const ExternalPacketRecord& first = ring_[head_];
    channel = first.channel;
    length = first.length;
    std::memcpy(data, first.data, size_t(first.length));
    head_ = (head_ + 1) % kCapacity;
    --count_;
    return true;
}

void ExternalReceiveQueue::wake()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        woken_ = true;
    }
    ready_.notify_all();
}

void ExternalReceiveQueue::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    head_ = count_ = 0;
}

void ExternalReceiveQueue::dropChannel(int channel)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Close the ranks over the dropped records, keeping the others' order.
    size_t kept = 0;
    for (size_t i = 0; i < count_; ++i) {
        ExternalPacketRecord& r = ring_[(head_ + i) % kCapacity];
        if (r.channel == channel)
            continue;
        // Dropping channel 5 from channels 5, 7, 5, 8 swaps 7 and then 8 forward, giving 7, 8, 5,
        // 5 with kept at 2.
        if (kept != i)
            std::swap(ring_[(head_ + kept) % kCapacity], r);
        ++kept;
    }
    count_ = kept;
}

size_t ExternalReceiveQueue::size() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}
