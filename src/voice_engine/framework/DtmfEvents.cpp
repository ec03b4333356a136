// DTMF record layout and tone frame sizes.
#include "voice_engine/framework/DtmfEvents.h"

void BuildDtmfEventRecords(int digit, uint8_t (&out)[kDtmfEventBytes])
{
    constexpr uint8_t kVolume = 10;
    for (int i = 0; i < kDtmfEventRecords; ++i) {
        const bool end = i == kDtmfEventRecords - 1;
        const uint16_t duration = uint16_t(160 * (i + 1));
        uint8_t* r = out + i * 4;
        r[0] = uint8_t(digit);
        r[1] = uint8_t((end ? 0x80 : 0x00) | kVolume);
        r[2] = uint8_t(duration >> 8);
        r[3] = uint8_t(duration & 0xFF);
    }
}

int DtmfToneFrameSamples(int32_t rate, int32_t packetTime)
{
    const bool twentyMs = packetTime % 20 == 0;
    switch (rate) {
    case 8000:
        return twentyMs ? 160 : 80;
    case 16000:
        return twentyMs ? 320 : 160;
    default:
        return 0;
    }
}
