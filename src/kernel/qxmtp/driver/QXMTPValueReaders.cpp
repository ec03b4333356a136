// Readers of typed property values, enumeration forms and the two property
// description datasets over the receive ring.
#include "kernel/qxmtp/driver/QXMTPDriver.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace qxmtp {
namespace {

using VM = CBronTelMTPVariantMangager;
constexpr auto kUnknownFormWait = std::chrono::milliseconds(500);

#define MTP_REQUIRE(expression, message)                                                                               \
    do {                                                                                                               \
        const int _result = (expression);                                                                              \
        QXLOG_VERB("MTP_REQUIRE_SUCCESS: checking result code %x.", unsigned(_result));                                \
        if (_result != MTP_SUCCESS) {                                                                                  \
            QXLOG_ERRO(message);                                                                                       \
            return _result;                                                                                            \
        }                                                                                                              \
    } while (0)

} // namespace

int com_nortavo_driver_QXMTP::MTP_ParsePropValue(std::uint32_t* consumed, std::uint32_t room, std::uint16_t type,
                                                 MTP_VARIANT* value)
{
    if (!consumed || !value || room == 0) {
        QXLOG_ERRO("Invalid Arguments");
        QXLOG_VERB(" Exit");
        return MTP_INVALID_ARGUMENTS;
    }
    VM::MTP_VariantInit(value);
    QXLOG_VERB("MtpDataType 0x%04x", unsigned(type));
    int result = MTP_SUCCESS;
    if (VM::isString(type)) {
        VM::MTP_VariantSetType(value, kMTPTypeString, 0);
        std::uint8_t length = 0;
        std::uint16_t* text = nullptr;
        result = MTP_ParseString(consumed, room, &length, &text);
        value->v.m_pInt8 = reinterpret_cast<std::uint8_t*>(text);
        value->elementCount = text ? length : 0;
        if (result != MTP_SUCCESS)
            QXLOG_ERRO("ParseString failed");
    } else if (VM::isArray(type)) {
        result = MTP_ParseArrayPropValue(consumed, room, type, value);
        if (result != MTP_SUCCESS)
            QXLOG_ERRO("ParseArrayPropValue failed");
    } else {
        VM::MTP_VariantSetType(value, type, 0);
        std::memset(value->v.bytes, 0, sizeof value->v.bytes);
        if (room < value->elementSize) {
            QXLOG_ERRO("Raw data is too short (%d byte, %d byte)", int(room), int(value->elementSize));
            return MTP_VALUE_DOES_NOT_FIT;
        }
        if (value->elementSize != 0) {
            result = MTP_ParseNumber(consumed, value->elementSize, sizeof value->v.bytes, value->v.bytes);
            if (result != MTP_SUCCESS)
                QXLOG_ERRO("ParseNumber failed");
        }
    }
    QXLOG_VERB("MTP_REQUIRE_SUCCESS: checking result code %x.", unsigned(result));
    return result;
}

int com_nortavo_driver_QXMTP::MTP_ParseArrayPropValue(std::uint32_t* consumed, std::uint32_t room, std::uint16_t type,
                                                      MTP_VARIANT* value)
{
    if (!consumed || !value || type == 0) {
        QXLOG_ERRO("Invalid Arguments");
        QXLOG_VERB(" Exit");
        return MTP_INVALID_ARGUMENTS;
    }
    value->v.m_pInt8 = nullptr;
    if (room <= 3) {
        QXLOG_ERRO("Raw data is too short");
        return MTP_VALUE_DOES_NOT_FIT;
    }
    std::uint32_t count = 0;
    MTP_REQUIRE(MTP_ParseNumber(consumed, 4, 4, &count), "ParseNumber failed");
    VM::MTP_VariantSetType(value, type, count);
    const std::uint32_t elementSize = value->elementSize;
    if (count == 0) {
        QXLOG_NOTI("ZRO ELMNT ARRY");
        return MTP_SUCCESS;
    }
    const std::uint64_t bytes = std::uint64_t(elementSize) * count;
    if (bytes == 0)
        return MTP_SUCCESS; // elements of an unknown type: nothing to hold
    if (bytes + 4 > room) {
        QXLOG_ERRO("There are too many items in the array, it does not fit within the raw buffer");
        return MTP_VALUE_DOES_NOT_FIT;
    }
    auto* buffer = static_cast<std::uint8_t*>(IOMalloc(bytes));
    if (!buffer) {
        QXLOG_ERRO("Memory allocation failed for pResult->v.m_pInt8");
        return MTP_NO_MEMORY;
    }
    if (RemoveFromQueue(&fRxQueue, buffer, bytes) < bytes) {
        QXLOG_ERRO("Not enough string data in queue.");
        IOFree(buffer, bytes);
        value->v.m_pInt8 = nullptr;
        value->elementSize = 0;
        value->elementCount = 0;
        return MTP_DATA_TOO_SHORT;
    }
    // Elements arrive little-endian; keep them in host order.
    if constexpr (std::endian::native != std::endian::little) {
        for (std::uint64_t at = 0; at < bytes; at += elementSize) {
            std::uint8_t host[16];
            MTP_LoadLE(host, buffer + at, elementSize);
            std::memcpy(buffer + at, host, elementSize);
        }
    }
    value->v.m_pInt8 = buffer;
    *consumed += std::uint32_t(bytes);
    return MTP_SUCCESS;
}

int com_nortavo_driver_QXMTP::MTP_ParsePropEnumValues(std::uint32_t* consumed, std::uint32_t room, std::uint16_t type,
                                                      MTP_VARIANT** list, std::uint32_t* count)
{
    if (!consumed || !list || !count || room == 0) {
        QXLOG_ERRO("Invalid Arguments");
        QXLOG_VERB(" Exit");
        return MTP_INVALID_ARGUMENTS;
    }
    *list = nullptr;
    *count = 0;
    const std::uint64_t end = std::uint64_t(*consumed) + room;
    if (room < 2) {
        QXLOG_ERRO("Raw data is too short");
        return MTP_VALUE_DOES_NOT_FIT;
    }
    std::uint16_t declared = 0;
    MTP_REQUIRE(MTP_ParseNumber(consumed, 2, 2, &declared), "ParseNumber failed");
    if (declared == 0)
        return MTP_SUCCESS;
    // Each value takes at least its element size (one count byte for a string,
    // four count bytes for an array, and one byte counted for a type without a
    // size): a count the rest cannot hold is refused before the list is allocated.
    const std::uint32_t elementSize = VM::MTP_GetElementSizeFromDataType(type);
    const std::uint64_t least = VM::isString(type) ? 1 : VM::isArray(type) ? 4 : std::max<std::uint32_t>(elementSize, 1);
    if (std::uint64_t(declared) * least > end - *consumed) {
        QXLOG_ERRO("ParsePropValue failed");
        return MTP_VALUE_DOES_NOT_FIT;
    }
    auto* values = static_cast<MTP_VARIANT*>(IOMalloc(sizeof(MTP_VARIANT) * declared));
    if (!values) {
        QXLOG_ERRO("Memory allocation failed for *ppResults");
        return MTP_NO_MEMORY;
    }
    std::memset(values, 0, sizeof(MTP_VARIANT) * declared);
    for (std::uint32_t i = 0; i < declared; ++i) {
        const std::uint32_t left = end > *consumed ? std::uint32_t(end - *consumed) : 0;
        const int result = MTP_ParsePropValue(consumed, left, type, &values[i]);
        if (result != MTP_SUCCESS) {
            QXLOG_ERRO("ParsePropValue failed");
            for (std::uint32_t j = 0; j < declared; ++j)
                VM::MTP_VariantClear(&values[j]);
            IOFree(values, sizeof(MTP_VARIANT) * declared);
            return result;
        }
    }
    *list = values;
    *count = declared;
    return MTP_SUCCESS;
}

#define ROOM (datasetLength > consumed ? datasetLength - consumed : 0)

int com_nortavo_driver_QXMTP::MTP_ParseRawDevicePropDescData(MTP_DEVICE_PROP_DESC* desc, std::uint32_t datasetLength)
{
    QXLOG_ENTER();
    if (!desc || datasetLength == 0) {
        QXLOG_ERRO("Invalid Arguments");
        QXLOG_VERB(" Exit");
        return MTP_INVALID_ARGUMENTS;
    }
    if (datasetLength <= 4) {
        QXLOG_ERRO("raw data is too short");
        return MTP_DATA_TOO_SHORT;
    }
    std::uint32_t consumed = 0;
    MTP_REQUIRE(MTP_ParseNumber(&consumed, 2, 2, &desc->PropertyCode), "ParseNumber failed");
    MTP_REQUIRE(MTP_ParseNumber(&consumed, 2, 2, &desc->DataType), "ParseNumber failed");
    MTP_REQUIRE(MTP_ParseNumber(&consumed, 1, 1, &desc->GetSet), "ParseNumber failed");
    MTP_REQUIRE(MTP_ParsePropValue(&consumed, ROOM, desc->DataType, &desc->FactoryDefaultValue),
                "ParsePropValue failed for default property value");
    MTP_REQUIRE(MTP_ParsePropValue(&consumed, ROOM, desc->DataType, &desc->CurrentValue),
                "ParsePropValue failed for default property value");
    if (consumed >= datasetLength) {
        QXLOG_ERRO("raw data is too short");
        return MTP_DATA_TOO_SHORT;
    }
    MTP_REQUIRE(MTP_ParseNumber(&consumed, 1, 1, &desc->FormFlag), "ParseNumber failed");
    if (desc->FormFlag == 1) {
        MTP_REQUIRE(MTP_ParsePropValue(&consumed, ROOM, desc->DataType, &desc->RangeMin),
                    "ParsePropValue failed for RangeMin Value");
        MTP_REQUIRE(MTP_ParsePropValue(&consumed, ROOM, desc->DataType, &desc->RangeMax),
                    "ParsePropValue failed for RangeMax Value");
        MTP_REQUIRE(MTP_ParsePropValue(&consumed, ROOM, desc->DataType, &desc->RangeStep),
                    "ParsePropValue failed for RangeStep Value");
    } else if (desc->FormFlag == 2) {
        MTP_REQUIRE(MTP_ParsePropEnumValues(&consumed, ROOM, desc->DataType, &desc->EnumValues, &desc->EnumCount),
                    "ParsePropEnumValue failed");
    }
    return MTP_SUCCESS;
}

int com_nortavo_driver_QXMTP::MTP_ParseRawObjectPropDescData(MTP_OBJECT_PROP_DESC* desc, std::uint32_t datasetLength)
{
    QXLOG_ENTER();
    if (!desc || datasetLength == 0) {
        QXLOG_ERRO("Invalid Arguments");
        QXLOG_VERB(" Exit");
        return MTP_INVALID_ARGUMENTS;
    }
    if (datasetLength <= 4) {
        QXLOG_ERRO("Raw data is too short");
        return MTP_VALUE_DOES_NOT_FIT;
    }
    std::uint32_t consumed = 0;
    MTP_REQUIRE(MTP_ParseNumber(&consumed, 2, 2, &desc->PropertyCode), "ParseNumber failed");
    MTP_REQUIRE(MTP_ParseNumber(&consumed, 2, 2, &desc->DataType), "ParseNumber failed");
    MTP_REQUIRE(MTP_ParseNumber(&consumed, 1, 1, &desc->GetSet), "ParseNumber failed");
    MTP_REQUIRE(MTP_ParsePropValue(&consumed, ROOM, desc->DataType, &desc->DefaultValue),
                "ParsePropValue failed for default property value");
    if (ROOM <= 4) {
        QXLOG_ERRO("Raw data is too short");
        return MTP_VALUE_DOES_NOT_FIT;
    }
    MTP_REQUIRE(MTP_ParseNumber(&consumed, 4, 4, &desc->GroupCode), "ParseNumber failed");
    MTP_REQUIRE(MTP_ParseNumber(&consumed, 1, 1, &desc->FormFlag), "ParseNumber failed");
    switch (desc->FormFlag) {
    case 0:
        return MTP_SUCCESS;
    case 1:
        MTP_REQUIRE(MTP_ParsePropValue(&consumed, ROOM, desc->DataType, &desc->RangeMin),
                    "ParsepropValue failed for RangeMin value");
        MTP_REQUIRE(MTP_ParsePropValue(&consumed, ROOM, desc->DataType, &desc->RangeMax),
                    "ParsePropValue failed for RangeMax value");
        MTP_REQUIRE(MTP_ParsePropValue(&consumed, ROOM, desc->DataType, &desc->RangeStep),
                    "ParsePropValue failed for RangeStep value");
        return MTP_SUCCESS;
    case 2:
        MTP_REQUIRE(MTP_ParsePropEnumValues(&consumed, ROOM, desc->DataType, &desc->EnumValues, &desc->EnumCount),
                    "ParsePropEnumValues failed");
        return MTP_SUCCESS;
    case 5:
        MTP_REQUIRE(MTP_ParsePropValue(&consumed, ROOM, desc->DataType, &desc->RegularExpression),
                    "ParsePropValue failed for RangeMax value");
        return MTP_SUCCESS;
    default: {
        // A form this driver does not know: its bytes are drained so that the
        // response that follows is found.
        for (std::uint32_t left = ROOM; left > 0; --left) {
            std::uint8_t dropped = 0;
            if (RemoveFromQueue(&fRxQueue, &dropped, 1) < 1)
                break;
        }
        sleepFor(kUnknownFormWait);
        QXLOG_ERRO("Cant parse Form Flag(0x%02x)", unsigned(desc->FormFlag));
        sleepFor(kUnknownFormWait);
        return MTP_SUCCESS;
    }
    }
}

} // namespace qxmtp
