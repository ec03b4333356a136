// Byte ring and message reassembly. No locks here: the queue operations of the
// link hold the queue's mutex around every call.
#include "modules/conn_daemon/connsvc_usb_ring.h"

#include "modules/protocol/conn_protocol.h"
#include "modules/trace/qxtrace.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Stores queued bytes in a circle and cuts whole messages out of it. m_head is the position of the
// oldest byte and m_size the number stored, so the write position is derived and is never kept
// itself. Push, Peek and Discard each handle the wrap, and the pull works only through Peek and
// Discard, so it never sees where the circle ends. A pull that finds an incomplete message leaves
// it in place, and a later pull goes on from there.
constexpr uint32_t kHeaderSize = sizeof(_CONN_STACK_HEADER);
constexpr uint32_t kShortestMessage = sizeof(_CONN_STACK_COMMON_INDICATION);

// The ring must hold at least offset + 4 bytes. Peek joins a word that straddles the end of the
// storage.
uint32_t peekU32(const ConnsvcByteRing& ring, uint32_t offset)
{
    uint8_t bytes[4];
    ring.Peek(offset, bytes, sizeof bytes);
    return ConnProtReadU32(bytes, 0);
}

} // namespace

ConnsvcByteRing::ConnsvcByteRing(uint32_t capacity) : m_bytes(capacity) {}

bool ConnsvcByteRing::Push(const uint8_t* data, uint32_t length)
{
    if (length > Free())
        return false;
    const uint32_t capacity = Capacity();
    // Returning here keeps a ring of capacity 0 away from the modulo below, which would divide by
    // zero.
    if (length == 0)
        return true;
    const uint32_t tail = (m_head + m_size) % capacity;
    // With capacity 8, m_head 6 and m_size 1, four bytes start at 7: one goes there and three go
    // to 0 to 2.
    const uint32_t first = std::min(length, capacity - tail);
    std::memcpy(m_bytes.data() + tail, data, first);
    std::memcpy(m_bytes.data(), data + first, length - first);
    m_size += length;
    return true;
}

void ConnsvcByteRing::Peek(uint32_t offset, uint8_t* out, uint32_t length) const
{
    const uint32_t capacity = Capacity();
    if (length == 0)
        return;
    const uint32_t start = (m_head + offset) % capacity;
    const uint32_t first = std::min(length, capacity - start);
    std::memcpy(out, m_bytes.data() + start, first);
    std::memcpy(out + first, m_bytes.data(), length - first);
}

void ConnsvcByteRing::Discard(uint32_t length)
{
    length = std::min(length, m_size);
    if (length == 0)
        return;
    m_head = (m_head + length) % Capacity();
    m_size -= length;
    // An empty ring starts over at 0, so the next push is copied in one piece.
    if (m_size == 0)
        m_head = 0;
}

void ConnsvcByteRing::Clear()
{
    m_head = 0;
    m_size = 0;
}

bool ConnsvcByteRing::Resize(uint32_t capacity)
{
    if (capacity == Capacity())
        return true;
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(capacity);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Stored bytes that do not fit are dropped, yet the new capacity still takes effect. The copy
    // must come before the swap, because Peek reads the old storage through the old m_head.
    const bool kept = m_size <= capacity;
    if (kept)
        Peek(0, bytes.data(), m_size);
    m_bytes.swap(bytes);
    m_head = 0;
    if (!kept)
        m_size = 0;
    return kept;
}

long Connsvc_USB_RingPullMsg(ConnsvcByteRing& ring, uint8_t* destination, int capacity, uint32_t* length)
{
    if (capacity <= 0) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB_QUEUE, TRACE_LEVEL_ERROR, "BufferLength is negative(%d)", capacity);
        return CONN_ERROR_NO_MEMORY;
    }
    if (capacity < static_cast<int>(kHeaderSize)) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB_QUEUE, TRACE_LEVEL_ERROR, "BufferLength is too short(%d)", capacity);
        return CONN_ERROR_NO_MEMORY;
    }
    // Every turn either returns or drops one byte, so the loop ends.
    for (;;) {
        if (ring.Size() < 4) {
            CONN_TRACE(CONNSVC_AREA_USB_QUEUE, TRACE_LEVEL_VERBOSE, "Signature is not match: Queue(%u/%u)",
                       ring.Size(), ring.Capacity());
            return CONNSVC_USB_QUEUE_NO_MESSAGE;
        }
        // Dropping a single byte lets a signature that begins inside the rejected bytes still be
        // found. Up to three bytes stay behind, as they may be the start of one.
        if (peekU32(ring, 0) != CONN_STACK_SIGNATURE) {
            ring.Discard(1);
            continue;
        }
        if (ring.Size() < kHeaderSize) {
            CONN_TRACE(CONNSVC_AREA_USB_QUEUE, TRACE_LEVEL_VERBOSE, "Smaller than header size: Queue(%u/%u)",
                       ring.Size(), ring.Capacity());
            return CONNSVC_USB_QUEUE_NO_MESSAGE;
        }
        const uint32_t messageLength = peekU32(ring, CONN_OFFSET_MESSAGE_LENGTH);
        if (messageLength < kShortestMessage) {
            ring.Discard(1);
            continue;
        }
        if (messageLength > ring.Capacity()) {
            // It could never be whole and would hold the queue for ever.
            CONN_TRACE_FAIL(CONNSVC_AREA_USB_QUEUE, TRACE_LEVEL_WARNING,
                            "Message longer than the queue (%u/%u), skipped", messageLength, ring.Capacity());
            ring.Discard(1);
            continue;
        }
        if (ring.Size() < messageLength) {
            CONN_TRACE(CONNSVC_AREA_USB_QUEUE, TRACE_LEVEL_VERBOSE,
                       "Smaller than one msg size: MsgLength %u, Queue(%u/%u)", messageLength, ring.Size(),
                       ring.Capacity());
            return CONNSVC_USB_QUEUE_NO_MESSAGE;
        }
        if (messageLength > static_cast<uint32_t>(capacity)) {
            CONN_TRACE(CONNSVC_AREA_USB_QUEUE, TRACE_LEVEL_INFO,
                       "BufferLength is short(buflen is %d but messageLength is %u)", capacity, messageLength);
            // The message stays in the ring, so the caller can pull again with a larger buffer.
            return CONN_ERROR_NO_MEMORY;
        }
        ring.Peek(0, destination, messageLength);
        ring.Discard(messageLength);
        *length = messageLength;
        return CONN_STATUS_SUCCESS;
    }
}

uint32_t Connsvc_USB_RingFrontMessageLength(const ConnsvcByteRing& ring)
{
    // Nothing is discarded here, so stray bytes before a signature also give 0 until a pull has
    // removed them.
    if (ring.Size() < kHeaderSize || peekU32(ring, 0) != CONN_STACK_SIGNATURE)
        return 0;
    const uint32_t messageLength = peekU32(ring, CONN_OFFSET_MESSAGE_LENGTH);
    if (messageLength < kShortestMessage || messageLength > ring.Size())
        return 0;
    return messageLength;
}
