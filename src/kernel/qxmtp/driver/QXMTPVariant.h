// Typed property values (a data-type code beside the value), their manager,
// the 26-byte flat form that crosses to user space, and the two property
// description records.
#pragma once

#include <cstdint>

namespace qxmtp {

enum : std::uint16_t {
    kMTPTypeUndefined = 0x0000,
    kMTPTypeUInt128 = 0x000A,
    kMTPTypeArrayMask = 0x4000,
    kMTPTypeString = 0xFFFF,
};

struct MTP_VARIANT {
    std::uint16_t dataType;
    std::uint32_t elementSize;
    std::uint32_t elementCount;
    union {
        std::uint8_t bytes[16];
        std::uint8_t* m_pInt8; // owned buffer of an array or string value
    } v;
};

constexpr std::uint32_t kMTPVariantFlatSize = 26;

struct MTP_DEVICE_PROP_DESC {
    std::uint16_t PropertyCode;
    std::uint16_t DataType;
    std::uint8_t GetSet;
    MTP_VARIANT CurrentValue;
    MTP_VARIANT FactoryDefaultValue;
    std::uint8_t FormFlag;
    std::uint32_t EnumCount;
    MTP_VARIANT* EnumValues;
    MTP_VARIANT RangeMin;
    MTP_VARIANT RangeMax;
    MTP_VARIANT RangeStep;
};

struct MTP_OBJECT_PROP_DESC {
    std::uint16_t PropertyCode;
    std::uint16_t DataType;
    std::uint8_t GetSet;
    MTP_VARIANT DefaultValue;
    std::uint8_t FormFlag;
    std::uint32_t GroupCode;
    std::uint32_t EnumCount;
    MTP_VARIANT* EnumValues;
    MTP_VARIANT RangeMin;
    MTP_VARIANT RangeMax;
    MTP_VARIANT RangeStep;
    MTP_VARIANT RegularExpression;
};

class CBronTelMTPVariantMangager {
public:
    static void MTP_VariantInit(MTP_VARIANT* variant);
    static std::uint32_t MTP_GetElementSizeFromDataType(std::uint16_t type);
    static int MTP_VariantSetType(MTP_VARIANT* variant, std::uint16_t type, std::uint32_t count);
    static int MTP_GetPropValueRawSize(const MTP_VARIANT* variant, std::uint64_t* size, std::uint32_t* prefix);
    static int MTP_WritePropValue(const MTP_VARIANT* variant, std::uint8_t** cursor, std::uint32_t room,
                                  const void* source);
    static int MTP_VariantClear(MTP_VARIANT* variant);
    // The flat form: type, element size, count, then the scalar's bytes (zeros for a buffer value).
    static void MTP_VariantToFlat(const MTP_VARIANT* variant, std::uint8_t out[kMTPVariantFlatSize]);

    static bool isString(std::uint16_t type) { return type == kMTPTypeString; }
    static bool isArray(std::uint16_t type) { return type != kMTPTypeString && (type & kMTPTypeArrayMask); }
};

// A destructor releases every owned value and list; it may run any number of times.
void MTP_DevicePropDescConstructor(MTP_DEVICE_PROP_DESC* desc);
void MTP_DevicePropDescDestructor(MTP_DEVICE_PROP_DESC* desc);
// Releases nothing: run the destructor first on a used record.
void MTP_ObjectPropDescConstructor(MTP_OBJECT_PROP_DESC* desc);
void MTP_ObjectPropDescDestructor(MTP_OBJECT_PROP_DESC* desc);

} // namespace qxmtp
