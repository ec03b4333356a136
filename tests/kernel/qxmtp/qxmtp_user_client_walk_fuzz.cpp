// A fixed walk of phased reads through the user client while the phone stays
// silent and the input plays its answers: each step takes its own slice of
// the input as the bytes that arrive on bulk-in. No field the client reports
// is larger than what those bytes can describe.
#include "UserClientFuzz.h"

using namespace qxmtp;
using namespace qxmtp::fuzz;

namespace {

struct Step {
    std::uint32_t prepare;
    std::uint64_t argument;
    std::uint32_t fieldSelector; // 0: no field walk
    std::uint32_t fields;
};

// Prepare, then every field's size and data calls.
constexpr Step kWalk[] = {
    {kMTPGetDeviceInfoPrepare, 0, kMTPGetDeviceInfoSize, 14},
    {kMTPGetStorageIDsPrepare, 0, kMTPGetStorageIDsSize, 1},
    {kMTPGetStorageInfoPrepare, 0x00010001, kMTPGetStorageInfoSize, 8},
    {kMTPGetObjectHandlesPrepare, 0xFFFFFFFF, kMTPGetObjectHandlesSize, 1},
    {kMTPGetObjectInfoPrepare, 1, kMTPGetObjectInfoSize, 19},
    {kMTPGetDevicePropDescPrepare, 0x5001, kMTPGetDevicePropDescSize, 11},
    {kMTPGetObjectPropDescPrepare, 0xDC07, kMTPGetObjectPropDescSize, 11},
    {kMTPGetDevicePropValuePrepare, 0x5001, kMTPGetDevicePropValueSize, 1},
    {kMTPGetObjectPropValuePrepare, 1, kMTPGetObjectPropValueSize, 1},
    {kMTPGetObjectReferencesPrepare, 1, kMTPGetObjectReferencesSize, 1},
    {kMTPGetObjectPropListPrepare, 1, kMTPGetObjectPropListSize, 8},
    {kMTPGetObjectPrepare, 1, kMTPGetObjectSize, 1},
};

// The first phase's scalar outputs tell how long the next data call is.
std::uint64_t sizeOf(QXMTPUserClient& client, std::uint32_t selector, std::uint32_t field)
{
    std::uint64_t in[10] = {selector, field};
    std::uint64_t out[10] = {};
    ExternalMethodArguments args;
    args.scalarInput = in;
    args.scalarInputCount = 10;
    args.scalarOutput = out;
    args.scalarOutputCount = 10;
    client.externalMethod(selector, &args);
    return selector == kMTPGetObjectHandlesSize ? out[1] : out[0];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzPhone& phone = FuzzPhone::instance();
    QXMTPUserClient& client = fuzzClient();
    static const bool silenced = [&] {
        MtpResponder::Misbehaviour silent;
        silent.silent = true;
        phone.responder.setMisbehaviour(silent);
        std::uint64_t open[10] = {};
        fuzzCall(client, kMTPOpenUserClient, open, 10, {}, 0);
        return true;
    }();
    (void)silenced;
    QXMTPDriver& driver = *phone.driver;
    driver.sessionId = 1; // a session as far as the driver knows
    // Every wait for bytes the input did not bring ends at once.
    phone.bus.setScriptedTimeouts(phone.location, kSimBulkIn, 1 << 20);
    std::size_t at = 0;
    for (const Step& step : kWalk) {
        if (at >= size)
            break;
        const std::size_t length = std::min<std::size_t>(size - at, std::size_t(data[at]) * 8 + 1);
        phone.bus.sendIn(phone.location, kSimBulkIn, std::vector<std::uint8_t>(data + at + 1, data + at + length),
                         SimInEnd::None);
        at += length;
        std::uint64_t in[10] = {step.prepare, step.argument, 4, 0xFFFF, 0, 0};
        fuzzCall(client, step.prepare, in, 10, {}, 0);
        for (std::uint32_t field = 0; field < step.fields; ++field) {
            const std::uint64_t reported = sizeOf(client, step.fieldSelector, field);
            // The widest form is a 26-byte variant for each byte that came, the
            // handle list's fixed slack the largest constant part.
            if (reported > 26 * std::uint64_t(length) + 4096 + 64)
                __builtin_trap();
            const std::uint64_t bytes = std::min<std::uint64_t>(reported, 1 << 20);
            std::uint64_t dataIn[10] = {step.fieldSelector + 1, field};
            fuzzCall(client, step.fieldSelector + 1, dataIn, 10, {}, std::size_t(bytes));
        }
        ClearQueue(&driver.fRxQueue);
        driver.savedHeaderPending = 0;
    }
    driver.FlushDeviceBuffer();
    return 0;
}
