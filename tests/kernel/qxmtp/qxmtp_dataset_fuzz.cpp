// DeviceInfo, StorageInfo and ObjectInfo datasets (both size widths) from
// the ring, with a stated length that may be longer or shorter than the
// bytes present. No parser takes more bytes off the ring than the dataset's
// length, whatever it finds.
#include "RingFuzz.h"

using namespace qxmtp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t selector = data[0];
    QXMTPDriver& driver = fuzz::ringDriverWith(data + 1, size - 1);
    // Longer than the bytes by up to 15 * 37, or (bit 2) shorter, so that
    // bytes after the dataset lie in the ring.
    const auto given = std::uint32_t(size - 1);
    const auto length = (selector & 4) ? given - std::min<std::uint32_t>(given, selector >> 4)
                                       : given + (selector >> 4) * 37;
    switch (selector & 3) {
    case 0: {
        MTP_DEVICE_INFO_EX info;
        MTP_DeviceInfoConstructor(&info);
        driver.MTP_ParseRawDeviceInfoData(&info, length);
        MTP_DeviceInfoDestructor(&info);
        break;
    }
    case 1: {
        MTP_STORAGE_INFO_EX info{};
        MTP_StorageInfoConstructor(&info);
        driver.MTP_ParseRawStorageInfoData(&info, length);
        MTP_StorageInfoDestructor(&info);
        break;
    }
    default: {
        driver.objectSizeFieldWidth = (selector & 3) == 3 ? 8 : 4;
        MTP_OBJECT_INFO_EX info{};
        MTP_ObjectInfoConstructor(&info);
        if (driver.MTP_ParseRawObjectInfoData(&info, length) == MTP_SUCCESS) {
            // What was read is written back within the room the writer sizes for it.
            std::uint8_t buffer[4 * 512 + 64];
            std::uint32_t written = 0;
            driver.MTP_WriteObjectInfoToBuffer(&info, buffer, sizeof buffer, &written);
        }
        if (driver.objectInfoBytesParsed > length)
            __builtin_trap();
        MTP_ObjectInfoDestructor(&info);
        break;
    }
    }
    if (fuzz::ringBytesTaken(driver, given) > length)
        __builtin_trap();
    return 0;
}
