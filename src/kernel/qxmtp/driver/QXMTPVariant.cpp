// The value manager of typed property values and the property description
// records' constructors and destructors.
#include "kernel/qxmtp/driver/QXMTPVariant.h"

#include "kernel/qxmtp/driver/QXMTPContainer.h"
#include "kernel/qxmtp/driver/QXMTPLog.h"

#include <cstring>

namespace qxmtp {

using VM = CBronTelMTPVariantMangager;

void VM::MTP_VariantInit(MTP_VARIANT* variant)
{
    variant->dataType = 0;
    variant->elementSize = 0;
    variant->elementCount = 0;
}

std::uint32_t VM::MTP_GetElementSizeFromDataType(std::uint16_t type)
{
    if (type == kMTPTypeString)
        return 2;
    const std::uint16_t scalar = (type & kMTPTypeArrayMask) ? std::uint16_t(type - kMTPTypeArrayMask) : type;
    switch (scalar) {
    case 0x0001:
    case 0x0002:
        return 1;
    case 0x0003:
    case 0x0004:
        return 2;
    case 0x0005:
    case 0x0006:
        return 4;
    case 0x0007:
    case 0x0008:
        return 8;
    case 0x0009:
    case 0x000A:
        return 16;
    default:
        QXLOG_BUGS("INVALID TYPE");
        return 0;
    }
}

int VM::MTP_VariantSetType(MTP_VARIANT* variant, std::uint16_t type, std::uint32_t count)
{
    variant->dataType = type;
    variant->elementSize = MTP_GetElementSizeFromDataType(type);
    if (type >= 0x0001 && type <= 0x000A)
        variant->elementCount = 1;
    else if ((type >= 0x4001 && type <= 0x400A) || type == kMTPTypeString)
        variant->elementCount = count;
    return MTP_SUCCESS;
}

int VM::MTP_GetPropValueRawSize(const MTP_VARIANT* variant, std::uint64_t* size, std::uint32_t* prefix)
{
    if (!variant || !size) {
        QXLOG_ERRO("Invalid Arguments");
        QXLOG_VERB(" Exit");
        return MTP_INVALID_ARGUMENTS;
    }
    std::uint32_t head = 0;
    if (isString(variant->dataType)) {
        *size = variant->elementCount ? 2ull * variant->elementCount + 1 : 1;
        head = 1;
    } else if (isArray(variant->dataType)) {
        *size = std::uint64_t(variant->elementSize) * variant->elementCount + 4;
        head = 4;
    } else {
        *size = variant->elementSize;
    }
    if (prefix)
        *prefix = head;
    return MTP_SUCCESS;
}

int VM::MTP_WritePropValue(const MTP_VARIANT* variant, std::uint8_t** cursor, std::uint32_t room, const void* source)
{
    if (!variant || !cursor || !*cursor || room == 0) {
        QXLOG_ERRO("Invalid Arguments");
        QXLOG_VERB(" Exit");
        return MTP_INVALID_ARGUMENTS;
    }
    int result = MTP_SUCCESS;
    const char* failure = nullptr;
    if (isString(variant->dataType)) {
        QXLOG_VERB("DATATYPE_STRING");
        result = MTP_WriteString(cursor, room, static_cast<const std::uint16_t*>(source));
        failure = "WriteString Failed";
    } else if (isArray(variant->dataType)) {
        QXLOG_VERB("DATATYPE_ARRAYMASK");
        result = MTP_WriteArrayPropValue(cursor, room, variant->elementSize, variant->elementCount, source);
        failure = "WriteArrayPropValue Failed";
    } else {
        QXLOG_VERB("DATATYPE_FIXVAR");
        result = MTP_WriteNumber(cursor, variant->elementSize, source);
        failure = "WriteNumber Failed";
    }
    QXLOG_VERB("MTP_REQUIRE_SUCCESS: checking result code %x.", unsigned(result));
    if (result != MTP_SUCCESS)
        QXLOG_ERRO("%s", failure);
    return result;
}

int VM::MTP_VariantClear(MTP_VARIANT* variant)
{
    if (!variant) {
        QXLOG_ERRO("Invalid Arguments");
        QXLOG_VERB(" Exit");
        return MTP_INVALID_ARGUMENTS;
    }
    const std::uint16_t type = variant->dataType;
    // Every type the readers give a buffer: the strings and all array-class types.
    if (isArray(type) || isString(type)) {
        if (variant->v.m_pInt8)
            IOFree(variant->v.m_pInt8, std::size_t(variant->elementSize) * variant->elementCount);
        variant->v.m_pInt8 = nullptr;
    } else {
        QXLOG_INFO("m_Variant Tyep is UNDEFINED");
    }
    std::memset(variant->v.bytes, 0, sizeof variant->v.bytes);
    MTP_VariantInit(variant);
    return MTP_SUCCESS;
}

void VM::MTP_VariantToFlat(const MTP_VARIANT* variant, std::uint8_t out[kMTPVariantFlatSize])
{
    std::memset(out, 0, kMTPVariantFlatSize);
    MTP_PutU16(out, variant->dataType);
    MTP_PutU32(out + 2, variant->elementSize);
    MTP_PutU32(out + 6, variant->elementCount);
    if (!isString(variant->dataType) && !isArray(variant->dataType) && variant->elementSize <= 16)
        std::memcpy(out + 10, variant->v.bytes, variant->elementSize);
}

namespace {

void clearList(MTP_VARIANT*& list, std::uint32_t& count)
{
    if (list) {
        for (std::uint32_t i = 0; i < count; ++i)
            VM::MTP_VariantClear(&list[i]);
        IOFree(list, std::size_t(count) * sizeof(MTP_VARIANT));
    }
    list = nullptr;
    count = 0;
}

} // namespace

void MTP_DevicePropDescConstructor(MTP_DEVICE_PROP_DESC* desc)
{
    MTP_DevicePropDescDestructor(desc);
    desc->PropertyCode = 0x5000;
    desc->DataType = 0;
    desc->GetSet = 0;
    desc->FormFlag = 0;
    desc->EnumCount = 0;
    desc->EnumValues = nullptr;
    for (MTP_VARIANT* variant :
         {&desc->CurrentValue, &desc->FactoryDefaultValue, &desc->RangeMin, &desc->RangeMax, &desc->RangeStep})
        VM::MTP_VariantInit(variant);
}

void MTP_DevicePropDescDestructor(MTP_DEVICE_PROP_DESC* desc)
{
    for (MTP_VARIANT* variant :
         {&desc->CurrentValue, &desc->FactoryDefaultValue, &desc->RangeMin, &desc->RangeMax, &desc->RangeStep})
        VM::MTP_VariantClear(variant);
    clearList(desc->EnumValues, desc->EnumCount);
}

void MTP_ObjectPropDescConstructor(MTP_OBJECT_PROP_DESC* desc)
{
    desc->PropertyCode = 0xD000;
    desc->DataType = 0;
    desc->GetSet = 0;
    desc->FormFlag = 0;
    desc->GroupCode = 0;
    desc->EnumCount = 0;
    desc->EnumValues = nullptr;
    for (MTP_VARIANT* variant :
         {&desc->DefaultValue, &desc->RangeMin, &desc->RangeMax, &desc->RangeStep, &desc->RegularExpression})
        VM::MTP_VariantInit(variant);
}

void MTP_ObjectPropDescDestructor(MTP_OBJECT_PROP_DESC* desc)
{
    for (MTP_VARIANT* variant :
         {&desc->DefaultValue, &desc->RangeMin, &desc->RangeMax, &desc->RangeStep, &desc->RegularExpression})
        VM::MTP_VariantClear(variant);
    clearList(desc->EnumValues, desc->EnumCount);
}

} // namespace qxmtp
