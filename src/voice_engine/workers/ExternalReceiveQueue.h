// Packets the caller hands in while external receive is on, kept in arrival
// order for the receive thread, which processes them as if its socket had
// read them. Bounded like a socket's receive buffer: when full, the newest
// packet is dropped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

// One queued packet (at most 1024 bytes, longer ones are cut) and the
// channel it was handed in for.
struct ExternalPacketRecord {
    static constexpr int kDataBytes = 1024;
    int32_t channel = -1;
    int32_t length = 0;
    uint8_t data[kDataBytes] = {};
};

class ExternalReceiveQueue {
public:
    ExternalReceiveQueue();

    // 128 records hold about what a 131072-byte socket buffer would.
    static constexpr size_t kCapacity = 128;

    // False (nothing queued) when the queue is full.
    bool push(int channel, const void* packet, int length);
    // Waits up to limit for a record, or until wake(); whether one was taken.
    // data must hold ExternalPacketRecord::kDataBytes.
    bool waitAndTake(int& channel, uint8_t* data, int& length, std::chrono::milliseconds limit);
    // Ends a waitAndTake early, so a stopping thread need not sit out its wait.
    void wake();
    // Throws away every record, or those of one channel.
    void clear();
    void dropChannel(int channel);
    size_t size() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    // A ring made once, so queuing a packet allocates nothing.
    std::vector<ExternalPacketRecord> ring_;
    size_t head_ = 0;
    size_t count_ = 0;
    bool woken_ = false;
};
