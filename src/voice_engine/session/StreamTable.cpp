// Stream look-up for received packets.
#include "voice_engine/session/StreamTable.h"

#include "voice_engine/dal/ZTrace.h"

// Finds the stream record for a received packet by its SSRC, with 0xFFFFFFFF marking a free record
// for both GetValidStreamID and route.
void StreamInforTable::clear()
{
    for (StreamInfo& r : records)
        r = StreamInfo{};
}

int StreamInforTable::GetValidStreamID() const
{
    for (int i = 0; i < kMaxStreams; ++i)
        if (records[i].SSRC == 0xFFFFFFFF)
            return i;
    return -1;
}

int StreamInforTable::route(uint32_t ssrc, int channelCount, int streamCount)
{
    // With several channels or no added stream the SSRC is ignored and record 0 serves, provided
    // it has a jitter-buffer instance.
    if (channelCount > 1 || streamCount == 0) {
        if (records[0].nJBCID == -1) {
            _ZTrace("## nJBCID == -1\n");
            return -1;
        }
        return 0;
    }
    for (int i = 0; i < kMaxStreams; ++i) {
        StreamInfo& r = records[i];
        // The second test stops a packet carrying 0xFFFFFFFF from matching a free record.
        if (r.SSRC != ssrc || r.SSRC == 0xFFFFFFFF)
            continue;
        // A matching but incomplete record counts as not found.
        if (r.nStreamID < 0 || r.nJBCID < 0)
            break;
        if (++r.packets % 50 == 0)
            _ZTrace("nStreamID=%d , receivce packets = %ld \n", r.nStreamID, long(r.packets));
        return i;
    }
    _ZTrace("[ERR] Can't find stream_id for rx SSRC(0x%08X)\n", ssrc);
    for (int i = 0; i < kMaxStreams; ++i)
        if (records[i].SSRC != 0xFFFFFFFF)
            _ZTrace("\t--DUMP StreamInforTable[%d].SSRC = 0x%08X\n", i, records[i].SSRC);
    _ZTrace("\t--Total num of stream : %d\n", streamCount);
    return -1;
}
