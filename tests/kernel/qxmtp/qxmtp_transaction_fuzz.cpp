// Whole transactions against bytes the phone sends on bulk-in: the phone
// stays silent and the input plays its answers to one operation. What an
// operation hands back never holds more than the phone sent.
#include "FuzzPhone.h"

using namespace qxmtp;
using namespace qxmtp::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    FuzzPhone& phone = FuzzPhone::instance();
    QXMTPDriver& driver = *phone.driver;
    static const bool silenced = [&] {
        MtpResponder::Misbehaviour silent;
        silent.silent = true;
        phone.responder.setMisbehaviour(silent);
        driver.setSleeper([](std::chrono::milliseconds) {});
        return true;
    }();
    (void)silenced;
    phone.bus.sendIn(phone.location, kSimBulkIn, std::vector<std::uint8_t>(data + 1, data + size), SimInEnd::None);
    phone.bus.setScriptedTimeouts(phone.location, kSimBulkIn, 1 << 20);
    std::uint16_t code = 0;
    switch (data[0] % 6) {
    case 0: {
        std::uint32_t* ids = nullptr;
        std::uint32_t count = 0;
        if (driver.GetStorageIDs(&ids, &count, &code) == kIOReturnSuccess && ids) {
            if (std::uint64_t(count) * 4 > size)
                __builtin_trap();
            IOFree(ids, count * 4);
        }
        break;
    }
    case 1: {
        MTP_OBJECT_INFO_EX info{};
        driver.GetObjectInfo(1, &info, data[0] & 8 ? 8 : 4, &code);
        MTP_ObjectInfoDestructor(&info);
        break;
    }
    case 2: {
        std::uint32_t length = 0;
        if (driver.GetObject(kMTPActionRequest, 1, nullptr, &length, &code) == kIOReturnSuccess) {
            std::uint8_t piece[4096];
            length = std::min<std::uint32_t>(length, sizeof piece);
            const std::uint32_t asked = length;
            driver.GetObject(kMTPActionDataIn, 0, piece, &length, &code);
            if (length > asked)
                __builtin_trap();
            driver.GetObject(kMTPActionResponse, 0, nullptr, nullptr, &code);
        }
        break;
    }
    case 3: {
        std::uint8_t* list = nullptr;
        std::uint32_t listLength = 0;
        std::uint32_t elements = 0;
        if (driver.GetObjectPropList(1, 0, 0xFFFF, 0, 0, &list, &listLength, &elements, &code) == kIOReturnSuccess
            && list) {
            if (listLength > size)
                __builtin_trap();
            IOFree(list, listLength);
        }
        break;
    }
    case 4: {
        MTP_DEVICE_PROP_DESC desc{};
        driver.GetDevicePropDesc(&desc, 0x5001, &code);
        MTP_DevicePropDescDestructor(&desc);
        break;
    }
    default: {
        std::uint64_t out[3] = {};
        std::uint64_t in[2] = {4, 0};
        ExternalMethodArguments args;
        args.scalarInput = in;
        args.scalarInputCount = 2;
        args.scalarOutput = out;
        args.scalarOutputCount = 3;
        driver.getDeviceInfo(&args);
        break;
    }
    }
    ClearQueue(&driver.fRxQueue);
    driver.savedHeaderPending = 0;
    driver.FlushDeviceBuffer();
    return 0;
}
