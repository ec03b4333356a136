// The codec table's contents and the volume table.
#include "voice_engine/framework/CodecTable.h"

#include <cstring>

_stNAE_CodecInfo g_stCodecInfo[kCodecTableSize];
int32_t g_nCodeclistnr = 0;
std::mutex g_codecTableMutex;

namespace {

const int16_t volume_table[49] = {115,  129,  145,  162,  182,  204,  229,  257,   289,   324,   364,   408,   458,
                                  514,  577,  647,  726,  815,  914,  1026, 1151,  1292,  1449,  1626,  1825,  2048,
                                  2297, 2578, 2892, 3245, 3641, 4085, 4584, 5143,  5771,  6475,  7265,  8151,  9146,
                                  10261, 11513, 12918, 14494, 16263, 18247, 20473, 22971, 25773, 28917};

_stNAE_CodecInfo entry(const char* name, int32_t payloadType, int32_t rate, int32_t bitRate, int32_t dtx,
                       uint8_t maxPacketTime)
{
    _stNAE_CodecInfo c;
    std::memset(&c, 0, sizeof c);
    std::strncpy(c.name, name, sizeof c.name - 1);
    c.payloadType = payloadType;
    c.samplingRate = rate;
    c.bitRate = bitRate;
    c.packetTime = 20;
    c.dtx = dtx;
    c.maxPacketTime = maxPacketTime;
    c.flag = 1;
    return c;
}

} // namespace

void NAE_BuildCodecList()
{
    std::memset(g_stCodecInfo, 0, sizeof g_stCodecInfo);
    const _stNAE_CodecInfo offered[] = {
        entry("PCMU", 0, 8000, 64000, 0, 60),     entry("PCMA", 8, 8000, 64000, 0, 60),
        entry("AMR-NB", -1, 8000, 12200, 1, 60),  entry("AMR-WB", -1, 16000, 23850, 1, 60),
        entry("SILK", -1, 16000, 35000, 0, 20),   entry("SILK", -1, 8000, 20000, 0, 20),
    };
    g_nCodeclistnr = 0;
    for (const _stNAE_CodecInfo& c : offered)
        g_stCodecInfo[g_nCodeclistnr++] = c;
}

int16_t VolumeTableGain(int db)
{
    if (db < -25)
        db = -25;
    return volume_table[db < 24 ? db + 25 : 48];
}
