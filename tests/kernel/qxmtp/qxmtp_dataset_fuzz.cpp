// DeviceInfo, StorageInfo and ObjectInfo datasets (both size widths) from
// the ring, with a stated length that may be longer than the bytes present.
#include "RingFuzz.h"

using namespace qxmtp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t selector = data[0];
    QXMTPDriver& driver = fuzz::ringDriverWith(data + 1, size - 1);
    const auto length = std::uint32_t(size - 1 + (selector >> 4) * 37);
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
        MTP_ObjectInfoDestructor(&info);
        break;
    }
    }
    return 0;
}
