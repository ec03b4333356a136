// DevicePropDesc and ObjectPropDesc datasets from the ring, with a stated
// length longer or shorter than the bytes present: no parser takes more
// bytes off the ring than the dataset's length.
#include "RingFuzz.h"

using namespace qxmtp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t selector = data[0];
    QXMTPDriver& driver = fuzz::ringDriverWith(data + 1, size - 1);
    const auto given = std::uint32_t(size - 1);
    const auto length = (selector & 2) ? given - std::min<std::uint32_t>(given, selector >> 4)
                                       : given + (selector >> 4) * 29;
    if (selector & 1) {
        MTP_DEVICE_PROP_DESC desc{};
        MTP_DevicePropDescConstructor(&desc);
        driver.MTP_ParseRawDevicePropDescData(&desc, length);
        MTP_DevicePropDescDestructor(&desc);
    } else {
        MTP_OBJECT_PROP_DESC desc{};
        MTP_ObjectPropDescConstructor(&desc);
        driver.MTP_ParseRawObjectPropDescData(&desc, length);
        MTP_ObjectPropDescDestructor(&desc);
    }
    if (fuzz::ringBytesTaken(driver, given) > length)
        __builtin_trap();
    return 0;
}
