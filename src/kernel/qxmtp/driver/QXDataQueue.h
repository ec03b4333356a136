// An event queue of one user client as the driver sees it: it only appends
// whole records. The user client owns and implements it.
#pragma once

#include <cstdint>

namespace qxmtp {

class QXDataQueue {
public:
    virtual ~QXDataQueue() = default;
    // false when the record does not fit (the queue is full).
    virtual bool enqueue(const void* data, std::uint32_t size) = 0;
};

} // namespace qxmtp
