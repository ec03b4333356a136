// Whole transactions against bytes the phone sends on bulk-in: the phone
// stays silent and the input plays its answers to one operation. What an
// operation hands back never holds more than the phone sent, and a dataset's
// parser never consumes more than the bytes after its container header.
#include "FuzzPhone.h"

using namespace qxmtp;
using namespace qxmtp::fuzz;

namespace {

using VM = CBronTelMTPVariantMangager;

// The bytes a value takes on the wire.
std::uint64_t wireSize(const MTP_VARIANT& value)
{
    std::uint64_t size = 0;
    VM::MTP_GetPropValueRawSize(&value, &size, nullptr);
    return size;
}

std::uint64_t wireSize(const MTP_DEVICE_PROP_DESC& desc)
{
    std::uint64_t size = wireSize(desc.CurrentValue) + wireSize(desc.FactoryDefaultValue) + wireSize(desc.RangeMin)
        + wireSize(desc.RangeMax) + wireSize(desc.RangeStep);
    for (std::uint32_t i = 0; desc.EnumValues && i < desc.EnumCount; ++i)
        size += wireSize(desc.EnumValues[i]);
    return size;
}

// Two bytes for each code and each character the record holds.
std::uint64_t heldUnits(const MTP_DEVICE_INFO_EX& info)
{
    return std::uint64_t(info.OperationsSupportedCount) + info.EventsSupportedCount
        + info.DevicePropertiesSupportedCount + info.CaptureFormatsCount + info.PlaybackFormatsCount
        + info.VendorExtensionDescLength + info.ManufacturerLength + info.ModelLength + info.DeviceVersionLength
        + info.SerialNumberLength;
}

std::uint64_t heldUnits(const MTP_OBJECT_INFO_EX& info)
{
    return std::uint64_t(info.FilenameLength) + info.DateCreatedLength + info.DateModifiedLength
        + info.KeywordsLength;
}

} // namespace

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
    // The bytes the phone sends for this input, and the room a dataset has
    // after its header: the payload the header states when the answer opens
    // with a data container, else all that follows a header.
    const std::uint64_t leftOver = phone.bus.queuedIn(phone.location, kSimBulkIn);
    const std::uint64_t sent = leftOver + (size - 1);
    std::uint64_t datasetRoom = sent < 12 ? 0 : sent - 12;
    if (leftOver == 0 && size - 1 >= 12 && MTP_GetU16(data + 1 + 4) == kMTPContainerData
        && MTP_GetU32(data + 1) >= 12)
        datasetRoom = std::min<std::uint64_t>(datasetRoom, MTP_GetU32(data + 1) - 12);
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
        driver.objectInfoBytesParsed = 0;
        const IOReturn result = driver.GetObjectInfo(1, &info, data[0] & 8 ? 8 : 4, &code);
        if (driver.objectInfoBytesParsed > datasetRoom
            || (result == kIOReturnSuccess && 2 * heldUnits(info) > driver.objectInfoBytesParsed))
            __builtin_trap();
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
        if (driver.GetDevicePropDesc(&desc, 0x5001, &code) == kIOReturnSuccess && wireSize(desc) > datasetRoom)
            __builtin_trap();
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
        if (driver.getDeviceInfo(&args) == kIOReturnSuccess && 2 * heldUnits(driver.deviceInfo) > datasetRoom)
            __builtin_trap();
        break;
    }
    }
    ClearQueue(&driver.fRxQueue);
    driver.savedHeaderPending = 0;
    driver.FlushDeviceBuffer();
    return 0;
}
