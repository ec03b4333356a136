// The value readers (typed values, arrays, enumerations, strings, number
// arrays) from the ring, and the walkers of a raw property list. A reader
// never counts or takes more than the room it was given, and what it counts
// as consumed on success is what it took off the ring; a list element never
// reaches past the list.
#include "RingFuzz.h"

using namespace qxmtp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    const std::uint8_t selector = data[0];
    const auto type = std::uint16_t(data[1] | (data[2] << 8));
    const std::uint8_t* rest = data + 3;
    const auto length = std::uint32_t(size - 3);
    QXMTPDriver& driver = fuzz::ringDriverWith(rest, length);
    // The room is longer than the bytes, or (bit 3) shorter.
    const std::uint32_t room = (selector & 8) ? length - std::min<std::uint32_t>(length, selector >> 4)
                                              : length + (selector >> 4) * 11;
    std::uint32_t consumed = 0;
    int result = MTP_SUCCESS;
    switch (selector & 7) {
    case 0: {
        MTP_VARIANT value{};
        result = driver.MTP_ParsePropValue(&consumed, room, type, &value);
        CBronTelMTPVariantMangager::MTP_VariantClear(&value);
        break;
    }
    case 1: {
        MTP_VARIANT* list = nullptr;
        std::uint32_t count = 0;
        result = driver.MTP_ParsePropEnumValues(&consumed, room, type, &list, &count);
        if (result == MTP_SUCCESS && list) {
            for (std::uint32_t i = 0; i < count; ++i)
                CBronTelMTPVariantMangager::MTP_VariantClear(&list[i]);
            IOFree(list, count * sizeof(MTP_VARIANT));
        }
        break;
    }
    case 2: {
        std::uint8_t count = 0;
        std::uint16_t* text = nullptr;
        result = driver.MTP_ParseString(&consumed, room, &count, &text);
        if (result == MTP_SUCCESS && text)
            IOFree(text, count * 2u);
        break;
    }
    case 3:
    case 4: {
        const std::uint32_t width = (selector & 7) == 3 ? 2 : 4;
        void* values = nullptr;
        std::uint32_t count = 0;
        result = driver.MTP_ParseNumbersArray(&consumed, room, width, width, &values, &count);
        if (result == MTP_SUCCESS && (consumed != 4 + count * width || (count != 0) != (values != nullptr)))
            __builtin_trap();
        if (result == MTP_SUCCESS && values)
            IOFree(values, count * width);
        break;
    }
    default: {
        std::uint32_t handle = 0;
        std::uint16_t property = 0;
        std::uint32_t valueSize = 0;
        if (driver.GetObjectPropListElementSize(rest, length, &handle, &property, type & 0xFF, &valueSize)
            == kIOReturnSuccess) {
            if (valueSize > length)
                __builtin_trap();
            std::vector<std::uint8_t> value(valueSize + 1);
            driver.GetObjectPropListElement(rest, length, type & 0xFF, &handle, &property, value.data(), valueSize);
        }
        return 0;
    }
    }
    const std::uint32_t taken = fuzz::ringBytesTaken(driver, length);
    if (consumed > room || taken > room || (result == MTP_SUCCESS && consumed != taken))
        __builtin_trap();
    return 0;
}
