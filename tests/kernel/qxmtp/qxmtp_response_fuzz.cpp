// Response containers (and whatever else heads the ring) through the
// response check, with or without a header saved from an earlier request.
// A response read takes no more than its stated length off the ring and
// keeps at most five parameters.
#include "RingFuzz.h"

using namespace qxmtp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    QXMTPDriver& driver = fuzz::ringDriverWith(data + 1, size - 1);
    if (data[0] & 1) {
        USB_MTP_HEADER header{};
        driver.MTP_ReadUsbHeader(2, &header); // a response asked for as data is saved
    }
    std::uint16_t code = 0;
    const IOReturn checked = driver.MTP_ExecuteCheckResponseCode(&code);
    if (driver.paramCount > kMTPMaxParams)
        __builtin_trap();
    if (!(data[0] & 1) && checked == kIOReturnSuccess) {
        const std::uint32_t stated = size >= 5 ? MTP_GetU32(data + 1) : 0;
        if (fuzz::ringBytesTaken(driver, size - 1) > std::max(kMTPHeaderSize, stated))
            __builtin_trap();
    }
    std::uint32_t type = 0;
    driver.MTP_ExecuteReadContainerType(&type);
    return 0;
}
