// Response containers (and whatever else heads the ring) through the
// response check, with or without a header saved from an earlier request.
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
    driver.MTP_ExecuteCheckResponseCode(&code);
    std::uint32_t type = 0;
    driver.MTP_ExecuteReadContainerType(&type);
    return 0;
}
