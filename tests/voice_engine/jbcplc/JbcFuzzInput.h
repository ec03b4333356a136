// The fuzz targets' input: a codec byte, then records of one received
// packet (payload type, sequence, timestamp, arrival step, payload) or, in
// whole traces, a number of playout steps.
#pragma once

#include "JbcQueueCheck.h"
#include "JbcTestSupport.h"

#include "voice_engine/jbcplc/JitterBufferInput.h"
#include "voice_engine/jbcplc/PlayoutStep.h"

#include <cstddef>
#include <cstdint>

namespace jbc_fuzz {

inline void setUpOnce()
{
    static const bool done = [] {
        jbc_test::installCodecDoubles();
        JBC_SetClock(jbc_test::virtualClock);
        Init_JBC_Buffer_All();
        return true;
    }();
    (void)done;
}

inline _stNAE_CodecInfo codecFor(uint8_t b)
{
    switch (b % 5) {
    case 0: return jbc_test::codec("PCMU", 0, 8000, 64000);
    case 1: return jbc_test::codec("PCMA", 8, 8000, 64000);
    case 2: return jbc_test::codec("AMR-NB", 96, 8000, 12200);
    case 3: return jbc_test::codec("AMR-WB", 96, 16000, 23850);
    default: return jbc_test::codec("SILK", 96, 24000, 20000);
    }
}

// Runs the records; steps only when withSteps. Returns nothing: a fault, or
// a packet that filed more than it carried, traps.
inline void run(const uint8_t* data, size_t size, bool withSteps)
{
    setUpOnce();
    if (size < 2)
        return;
    const _stNAE_CodecInfo info = codecFor(data[0]);
    const int index = Create_JBC_Buffer_CH(info, 0);
    if (index < 0 || index >= kJbcInstances)
        __builtin_trap();
    JBC_GlobVars_t& jbc = *pJBC_CH[index];
    jbc_test::AmrDecoders amr;
    jbc_test::ScriptedSilk silk;
    jbc.decoder = info.name[0] == 'S' ? static_cast<void*>(&silk) : static_cast<void*>(&amr);
    JbcChannel channel;
    channel.packetizationMode = data[1] % 3;
    jbc_test::g_nowMs = 5000;
    size_t at = 2;
    while (at + 10 <= size) {
        const uint8_t* r = data + at;
        if (withSteps && (r[0] & 0x80)) {
            for (int k = 0; k < (r[0] & 0x0F) + 1; ++k) {
                jbc_test::g_nowMs += 10;
                int16_t count = 0;
                Tw_Jbc(count, (r[0] & 0x40) ? 2.0f : 1.0f, jbc);
                if (count < 0 || count > kJbcWaveoutMax)
                    __builtin_trap();
            }
            at += 1;
            continue;
        }
        RTP_Packet p;
        p.payloadType = r[1];
        p.sequenceNumber = uint16_t(r[2] | r[3] << 8);
        p.timestamp = uint32_t(r[4] | r[5] << 8 | r[6] << 16 | uint32_t(r[7]) << 24);
        jbc_test::g_nowMs += r[8];
        const size_t length = std::min<size_t>(r[9] * 5u, size - at - 10);
        p.payload = r + 10;
        p.payloadLength = uint32_t(length);
        const QueueCheck check(jbc);
        JBC_ProcessRTPPacket(jbc, p, info, channel, jbc_test::g_nowMs);
        check.afterPacket(length);
        at += 10 + length;
    }
    Terminate_Tw_JBC_CH(pJBC_CH[index]);
}

} // namespace jbc_fuzz
