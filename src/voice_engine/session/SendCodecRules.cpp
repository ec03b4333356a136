// The send-codec rules: packet times by codec family, AMR bit rates to
// modes, SILK rates and bit-rate ranges.
#include "voice_engine/session/SendCodecRules.h"

#include "voice_engine/dal/ZTrace.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace {

// Turns the application's codec record into a usable send codec by completing the matching entry
// of the engine's table in place. ChooseSendCodec finds the entry by name and settles its packet
// time. It then fills in the G.711 values itself or hands over to chooseAmr or chooseSilk, which
// check the record's values against the tables below. The result goes two ways: codec settings
// into the shared table entry, and payload type, timestamp step, AMR mode and DTX into the
// SendCodecChoice. A refused record can still have changed the entry, because the packet time is
// written before the codec is judged.
constexpr int32_t kAmrNbRates[] = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200};
// The index is the AMR mode, so order matters: 23850 is mode 8, as 12200 is mode 7 in the
// narrow-band table.
constexpr int32_t kAmrWbRates[] = {6600, 8850, 12650, 14250, 15850, 18250, 19850, 23050, 23850};
constexpr uint8_t kSilkMaxPacketTime = 60;

struct SilkRange {
    int32_t rate, low, high;
};
// Both bounds are allowed values, and the upper one doubles as the default for that sample rate.
constexpr SilkRange kSilkRanges[] = {
    {8000, 5000, 20000}, {12000, 7000, 25000}, {16000, 8000, 30000}, {24000, 20000, 40000}};

// Compares whole names within the field's size, so "EVRC" does not match "EVRC0".
bool named(const _stNAE_CodecInfo& c, const char* name) { return std::strncmp(c.name, name, sizeof c.name) == 0; }

bool oneOf(int32_t value, std::initializer_list<int32_t> allowed)
{
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

bool dynamicPayloadType(int32_t pt) { return pt >= 96 && pt <= 127; }

// Judges by the table entry, not the record. An unsupported wish becomes the family's default, so
// AMR asked for 30 ms gets 20; a codec of no listed family keeps its table value.
int32_t packetTimeFor(const _stNAE_CodecInfo& entry, int32_t wanted)
{
    if (oneOf(entry.payloadType, {0, 8, 9, 11, 18}))
        return oneOf(wanted, {10, 20, 30, 40, 60}) ? wanted : 20;
    if (named(entry, "AMR-NB") || named(entry, "AMR-WB") || named(entry, "EVRC") || named(entry, "EVRC0") ||
        named(entry, "EVRC1"))
        return oneOf(wanted, {20, 40, 60}) ? wanted : 20;
    if (named(entry, "iLBC"))
        return oneOf(wanted, {30, 60}) ? wanted : 30;
    return entry.packetTime;
}

int chooseAmr(const _stNAE_CodecInfo& record, _stNAE_CodecInfo& entry, bool wide, SendCodecChoice& out)
{
    if (!dynamicPayloadType(record.payloadType))
        return -2;
    out.sendPayloadType = uint8_t(record.payloadType);
    if (wide)
        entry.payloadType = record.payloadType;
    // Counts one 20 ms frame, whatever the packet time: 160 ticks at 8000 Hz, 320 at 16000 Hz. The
    // sender adds it on ticks without a packet too.
    out.timestampStep = (entry.samplingRate / 100) * 2;
    int mode = AmrModeOfBitRate(wide, record.bitRate);
    if (mode < 0) {
        mode = wide ? 8 : 7;
        _ZTrace(wide ? "%s %d is not supported bit rate for AMR-WB. Set to default rate(23.85kbps) \n"
                     : "%s %d is not supported bit rate for AMR-NB. Set to default rate(12.20kbps) \n",
                __func__, record.bitRate);
    }
    out.amrMode = int16_t(mode);
    // Written back from the mode, so the entry holds a real AMR rate even after the fallback.
    entry.bitRate = wide ? kAmrWbRates[mode] : kAmrNbRates[mode];
    // Anything but 0 or 1 turns DTX on here, whereas chooseSilk turns it off.
    out.dtx = record.dtx == 0 || record.dtx == 1 ? record.dtx : 1;
    entry.dtx = out.dtx;
    entry.recvParam = record.recvParam;
    return 0;
}

int chooseSilk(const _stNAE_CodecInfo& record, _stNAE_CodecInfo& entry, SendCodecChoice& out)
{
    if (!dynamicPayloadType(record.payloadType))
        return -2;
    out.sendPayloadType = uint8_t(record.payloadType);
    const SilkRange* range = nullptr;
    for (const SilkRange& r : kSilkRanges)
        if (r.rate == record.samplingRate)
            range = &r;
    if (!range)
        return -4;
    entry.samplingRate = record.samplingRate;
    if (record.maxPacketTime != kSilkMaxPacketTime)
        _ZTrace("%s %d is not supported max packet time for SILK. It is set to default max packet time 60 ms \n",
                __func__, int(record.maxPacketTime));
    entry.maxPacketTime = kSilkMaxPacketTime;
    entry.packetTime = oneOf(record.packetTime, {20, 40, 60}) ? record.packetTime : 20;
    int32_t target = record.maxAverageBitRate;
    // A target below the range also goes to the top: at 16000 Hz both 4000 and 45000 become 30000.
    if (target < range->low || target > range->high) {
        _ZTrace("%s %d is not supported max average bit rate for SILK %d Hz. Set to default %d \n", __func__,
                target, range->rate, range->high);
        target = range->high;
    }
    entry.maxAverageBitRate = target;
    entry.bitRate = target;
    entry.fec = record.fec == 0 || record.fec == 1 ? record.fec : 1;
    out.dtx = record.dtx == 0 || record.dtx == 1 ? record.dtx : 0;
    entry.dtx = out.dtx;
    // Covers the whole packet, unlike AMR's step: 16000 Hz and 60 ms give 960 ticks.
    out.timestampStep = entry.samplingRate * entry.packetTime / 1000;
    entry.recvParam = record.recvParam;
    return 0;
}

} // namespace

int AmrModeOfBitRate(bool wide, int32_t bitRate)
{
    const int32_t* rates = wide ? kAmrWbRates : kAmrNbRates;
    // These counts must follow the lengths of the two rate tables.
    const int count = wide ? 9 : 8;
    for (int mode = 0; mode < count; ++mode)
        if (rates[mode] == bitRate)
            return mode;
    return -1;
}

int ChooseSendCodec(const _stNAE_CodecInfo* record, _stNAE_CodecInfo* table, int tableCount, SendCodecChoice& out)
{
    // Clears what an earlier choice left, so a failure never shows old values.
    out = SendCodecChoice{};
    if (!record)
        return -1;
    _stNAE_CodecInfo* entry = nullptr;
    for (int i = 0; i < tableCount && !entry; ++i)
        if (std::strncmp(table[i].name, record->name, sizeof record->name) == 0)
            entry = &table[i];
    if (!entry)
        return -2;
    out.entry = entry;
    // Must come before the G.711 step below, which is computed from the settled packet time.
    entry->packetTime = packetTimeFor(*entry, record->packetTime);

    if (entry->payloadType == 18)
        return -3;
    if (entry->payloadType == 0 || entry->payloadType == 8) {
        out.sendPayloadType = uint8_t(entry->payloadType);
        // At 8000 Hz and 30 ms this is 80 * 3 = 240 ticks.
        out.timestampStep = (entry->samplingRate / 100) * (entry->packetTime / 10);
        return 0;
    }
    if (named(*entry, "AMR-NB"))
        return chooseAmr(*record, *entry, false, out);
    if (named(*entry, "AMR-WB"))
        return chooseAmr(*record, *entry, true, out);
    if (named(*entry, "SILK"))
        return chooseSilk(*record, *entry, out);
    return -3;
}
