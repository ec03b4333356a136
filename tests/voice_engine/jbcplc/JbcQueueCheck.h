// What the fuzz targets check of a jitter-buffer instance's packet slots
// across one received packet: what went in never passes what came in.
#pragma once

#include "voice_engine/jbcplc/JitterBufferInstances.h"

#include <bitset>
#include <cstddef>

namespace jbc_fuzz {

class QueueCheck {
public:
    // Notes which slots are free before the packet.
    explicit QueueCheck(const JBC_GlobVars_t& jbc) : jbc_(jbc)
    {
        for (int i = 0; i < kJbcPacketSlots; ++i)
            wasFree_[size_t(i)] = jbc.packetSlots[i].free != 0;
    }

    // Traps unless the frames filed from a payload of `given` octets hold at
    // most that much: each stored frame may add two octets of its own (an
    // AMR frame keeps a copy of the payload's CMR and its ToC octet), and
    // every stored length fits its slot.
    void afterPacket(size_t given) const
    {
        size_t stored = 0, frames = 0;
        for (int i = 0; i < kJbcPacketSlots; ++i) {
            const InPkt_t& slot = jbc_.packetSlots[i];
            if (slot.free)
                continue;
            if (slot.length < 0 || slot.length > kJbcPayloadMax)
                __builtin_trap();
            if (wasFree_[size_t(i)]) {
                stored += size_t(slot.length);
                ++frames;
            }
        }
        if (stored > given + 2 * frames || jbc_.packetCount < 0 || jbc_.packetCount > kJbcPacketSlots)
            __builtin_trap();
    }

private:
    const JBC_GlobVars_t& jbc_;
    std::bitset<kJbcPacketSlots> wasFree_;
};

} // namespace jbc_fuzz
