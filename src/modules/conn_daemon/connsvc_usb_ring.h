// The bounded circular byte buffer behind a device's write and read queues,
// and the reassembly that cuts whole "CONN" messages out of it.
#pragma once

#include <cstdint>
#include <vector>

class ConnsvcByteRing {
public:
    explicit ConnsvcByteRing(uint32_t capacity = 0);

    uint32_t Capacity() const { return static_cast<uint32_t>(m_bytes.size()); }
    uint32_t Size() const { return m_size; }
    uint32_t Free() const { return Capacity() - m_size; }

    // Appends all bytes or none.
    bool Push(const uint8_t* data, uint32_t length);
    // Copies stored bytes from an offset of the front; the caller has checked the range.
    void Peek(uint32_t offset, uint8_t* out, uint32_t length) const;
    void Discard(uint32_t length);
    void Clear();
    // A new capacity. The stored bytes stay when they fit; otherwise they are
    // dropped and false is returned. False also when memory is short (nothing changes).
    bool Resize(uint32_t capacity);

private:
    std::vector<uint8_t> m_bytes;
    uint32_t m_head = 0;
    uint32_t m_size = 0;
};

// Results of a pull besides 0 (a message was copied) and -2 (the destination
// cannot take the first message).
constexpr long CONNSVC_USB_QUEUE_NO_MESSAGE = 3;

// Takes the first whole message: bytes before a "CONN" signature, and
// signatures whose length field is below 16 or above the ring's capacity (such
// a message could never be whole), are discarded one byte at a time. 0 with the
// message copied and its length written; 3 when no whole message is stored;
// -2 when the capacity is below 12 or the whole first message is longer than it.
long Connsvc_USB_RingPullMsg(ConnsvcByteRing& ring, uint8_t* destination, int capacity, uint32_t* length);

// The length field of the first stored message when the ring starts with a
// whole one, else 0. Used to drop or send alone a message that no buffer takes.
uint32_t Connsvc_USB_RingFrontMessageLength(const ConnsvcByteRing& ring);
