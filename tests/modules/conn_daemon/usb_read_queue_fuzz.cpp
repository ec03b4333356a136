// libFuzzer target: the bytes a phone sends, cut into bulk-in reads of sizes the
// input chooses, through a read queue of a chosen capacity and the reassembly.
// Every message handed on must start with the signature, carry its own length,
// and fit the destination; the queue never holds more than its capacity, and
// what a pull takes out of it is never more than it held: every byte handed
// on was pushed, once.
#include "modules/conn_daemon/connsvc_usb_ring.h"
#include "modules/protocol/conn_protocol.h"
#include "modules/trace/qxtrace.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool initialised = [] {
        DbgSetSink([](int, const std::string&) {});
        return true;
    }();
    (void)initialised;
    if (size < 3)
        return 0;
    const uint32_t capacity = 16 + data[0] * 4u;      // 16 .. 1036
    const int destination = 1 + int(data[1]) * 5;      // 1 .. 1276, below 12 included
    const size_t chunk = 1 + data[2] % 97;
    data += 3;
    size -= 3;

    ConnsvcByteRing ring(capacity);
    std::vector<uint8_t> out(size_t(destination) + 1);
    size_t position = 0;
    uint64_t taken = 0; // bytes that left the ring, handed on or dropped
    while (position < size) {
        const uint32_t n = uint32_t(std::min({chunk, size - position, size_t(ring.Free())}));
        if (n == 0) {
            // Full and nothing whole: what the read thread drops to go on.
            const uint32_t front = Connsvc_USB_RingFrontMessageLength(ring);
            const uint32_t held = ring.Size();
            ring.Discard(front ? front : 1);
            taken += held - ring.Size();
            continue;
        }
        ring.Push(data + position, n);
        position += n;
        for (;;) {
            uint32_t length = 0;
            const uint32_t held = ring.Size();
            const long status = Connsvc_USB_RingPullMsg(ring, out.data(), destination, &length);
            if (ring.Size() > held)
                __builtin_trap();
            taken += held - ring.Size();
            if (status == 0) {
                if (length < 16 || length > uint32_t(destination) || ConnProtReadU32(out.data(), 0) != CONN_STACK_SIGNATURE
                    || ConnProtReadU32(out.data(), CONN_OFFSET_MESSAGE_LENGTH) != length || held - ring.Size() < length)
                    __builtin_trap();
                continue;
            }
            if (status == -2 && destination >= 12) {
                const uint32_t front = Connsvc_USB_RingFrontMessageLength(ring);
                if (front <= uint32_t(destination))
                    __builtin_trap(); // refused only when whole and too long
                const uint32_t before = ring.Size();
                ring.Discard(front);
                taken += before - ring.Size();
                continue;
            }
            break;
        }
        if (ring.Size() > ring.Capacity() || taken + ring.Size() != position)
            __builtin_trap();
    }
    return 0;
}
