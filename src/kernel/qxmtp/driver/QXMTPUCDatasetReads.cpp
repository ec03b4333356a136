// Datasets and property values read in phases: the prepare call runs the
// operation into this client's cache, the size call reports one field's
// bytes (and arms the data selector with them), the data call copies it out.
#include "kernel/qxmtp/driver/QXMTPUCStructures.h"
#include "kernel/qxmtp/driver/QXMTPUserClient.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace qxmtp {
namespace {

using VM = CBronTelMTPVariantMangager;

// One field as the data call delivers it, with the data call's scalar outputs.
struct Field {
    // Exactly what the caller receives; its length is what the size call reports and what the data
    // selector is then armed with.
    std::vector<std::uint8_t> bytes;
    // Arrays and enumerations use the first two for element count and element size, and strings
    // use the third for their unit count. Plain numbers leave all three at zero.
    std::uint64_t out[3] = {0, 0, 0};
};

// The width comes from the type of the struct member passed in: a 16-bit member gives 2 bytes, a
// 64-bit one 8, stored little-endian. Changing a member's type therefore changes the size the
// caller is told.
template <typename T>
Field number(T value)
{
    Field field;
    field.bytes.resize(sizeof(T));
    MTP_StoreLE(field.bytes.data(), &value, sizeof(T));
    return field;
}

// Gives the units alone, two bytes each, with no length prefix and no added terminator; the count
// travels in out[2]. Five units make 10 bytes and out[2] = 5.
Field text(const std::uint16_t* units, std::uint8_t length)
{
    Field field;
    field.bytes.assign(2u * length, 0);
    // A null pointer skips the copy but not the size, so the field keeps its stated length and
    // holds zeros.
    for (std::uint32_t i = 0; units && i < length; ++i)
        MTP_PutU16(field.bytes.data() + 2 * i, units[i]);
    field.out[2] = length;
    return field;
}

// The bytes of a value without any length prefix: the string's units, the array's elements, or the number.
std::span<const std::uint8_t> valueBytes(const MTP_VARIANT& value)
{
    // Strings and arrays live behind a pointer and may have none, which gives an empty span. The
    // span is a view into the variant and is dead once the variant is cleared or refilled.
    if (VM::isString(value.dataType) || VM::isArray(value.dataType)) {
        if (!value.v.m_pInt8)
            return {};
        return {value.v.m_pInt8, std::size_t(value.elementSize) * value.elementCount};
    }
    // A number sits inside the variant itself. The clamp keeps an elementSize larger than that
    // storage from reading past it.
    return {value.v.bytes, std::min<std::size_t>(value.elementSize, sizeof value.v.bytes)};
}

// A flat record of fixed size, followed by the elements if they are wanted and the value has them.
// An array of three 2-byte elements gives kMTPVariantFlatSize + 6 bytes, with out = {3, 2, 0}.
Field valueRecord(const MTP_VARIANT& value, bool withElements)
{
    Field field;
    field.bytes.resize(kMTPVariantFlatSize);
    VM::MTP_VariantToFlat(&value, field.bytes.data());
    if (VM::isString(value.dataType))
        field.out[2] = value.elementCount;
    else if (VM::isArray(value.dataType)) {
        field.out[0] = value.elementCount;
        field.out[1] = value.elementSize;
    }
    // Counts are handed out only when elements really follow the record. Numbers, and range values
    // asked for without elements, get their outputs set back to zero.
    if (withElements && (VM::isString(value.dataType) || VM::isArray(value.dataType))) {
        const std::span<const std::uint8_t> elements = valueBytes(value);
        field.bytes.insert(field.bytes.end(), elements.begin(), elements.end());
    } else {
        field.out[0] = field.out[1] = field.out[2] = 0;
    }
    return field;
}

// The flat records lie side by side, so record i starts at i * kMTPVariantFlatSize and out[1]
// gives the caller that stride. Elements of strings or arrays are not appended. Without a values
// pointer the records stay zero but are still counted.
Field enumeration(const MTP_VARIANT* values, std::uint32_t count)
{
    Field field;
    field.bytes.resize(std::size_t(count) * kMTPVariantFlatSize);
    for (std::uint32_t i = 0; values && i < count; ++i)
        VM::MTP_VariantToFlat(&values[i], field.bytes.data() + std::size_t(i) * kMTPVariantFlatSize);
    field.out[0] = count;
    field.out[1] = kMTPVariantFlatSize;
    return field;
}

// An empty optional is how an unknown index travels on: the size call turns it into size 0, and
// the data call into a zeroed output. Neither call fails.
std::optional<Field> wrongField(std::uint32_t index)
{
    QXLOG_ERRO("WRONG FIELD ENUM VALUE %d", int(index));
    return std::nullopt;
}

// The index is the number the client passes in, so these cases are a fixed interface: a new field
// goes at the end, and existing numbers must not move.
std::optional<Field> storageInfoField(const MTP_STORAGE_INFO_EX& info, std::uint32_t index)
{
    switch (index) {
    case 0: return number(info.StorageType);
    case 1: return number(info.FilesystemType);
    case 2: return number(info.AccessCapability);
    case 3: return number(info.MaxCapacity);
    case 4: return number(info.FreeSpaceInBytes);
    case 5: return number(info.FreeSpaceInObjects);
    case 6: return text(info.StorageDescription, info.StorageDescriptionLength);
    case 7: return text(info.VolumeIdentifier, info.VolumeIdentifierLength);
    default: return wrongField(index);
    }
}

// Indexes 0 to 14 are numbers, whose outputs are zero; 15 to 18 are texts, which also report their
// unit count in the third output.
std::optional<Field> objectInfoField(const MTP_OBJECT_INFO_EX& info, std::uint32_t index)
{
    switch (index) {
    case 0: return number(info.StorageID);
    case 1: return number(info.ObjectFormat);
    case 2: return number(info.ProtectionStatus);
    case 3: return number(info.ObjectCompressedSize);
    case 4: return number(info.ThumbFormat);
    case 5: return number(info.ThumbCompressedSize);
    case 6: return number(info.ThumbPixWidth);
    case 7: return number(info.ThumbPixHeight);
    case 8: return number(info.ImagePixWidth);
    case 9: return number(info.ImagePixHeight);
    case 10: return number(info.ImageBitDepth);
    case 11: return number(info.ParentObject);
    case 12: return number(info.AssociationType);
    case 13: return number(info.AssociationDesc);
    case 14: return number(info.SequenceNumber);
    case 15: return text(info.Filename, info.FilenameLength);
    case 16: return text(info.DateCreated, info.DateCreatedLength);
    case 17: return text(info.DateModified, info.DateModifiedLength);
    case 18: return text(info.Keywords, info.KeywordsLength);
    default: return wrongField(index);
    }
}

// Current and default values bring their elements along, while the range limits are flat records
// only. Enumeration and range fields are served whatever FormFlag says, so the caller reads
// indexes 5 and 6 first to know which apply.
std::optional<Field> devicePropDescField(const MTP_DEVICE_PROP_DESC& desc, std::uint32_t index)
{
    switch (index) {
    case 0: return number(desc.PropertyCode);
    case 1: return number(desc.DataType);
    case 2: return number(desc.GetSet);
    case 3: return valueRecord(desc.CurrentValue, true);
    case 4: return valueRecord(desc.FactoryDefaultValue, true);
    case 5: return number(desc.FormFlag);
    case 6: return number(desc.EnumCount);
    case 7: return enumeration(desc.EnumValues, desc.EnumCount);
    case 8: return valueRecord(desc.RangeMin, false);
    case 9: return valueRecord(desc.RangeMax, false);
    case 10: return valueRecord(desc.RangeStep, false);
    default: return wrongField(index);
    }
}

// Indexes 6 to 10 match the device property list, but 4 and 5 do not: here they are the form flag
// and the group code, there the factory default and the form flag.
std::optional<Field> objectPropDescField(const MTP_OBJECT_PROP_DESC& desc, std::uint32_t index)
{
    switch (index) {
    case 0: return number(desc.PropertyCode);
    case 1: return number(desc.DataType);
    case 2: return number(desc.GetSet);
    case 3: return valueRecord(desc.DefaultValue, true);
    case 4: return number(desc.FormFlag);
    case 5: return number(desc.GroupCode);
    case 6: return number(desc.EnumCount);
    case 7: return enumeration(desc.EnumValues, desc.EnumCount);
    case 8: return valueRecord(desc.RangeMin, false);
    case 9: return valueRecord(desc.RangeMax, false);
    case 10: return valueRecord(desc.RangeStep, false);
    default: return wrongField(index);
    }
}

// The data call: the field into the output, zeros beyond it (or in place of an unknown field).
void deliver(ExternalMethodArguments* args, const std::optional<Field>& field)
{
    const std::span<std::uint8_t> out = outputBytes(*args);
    std::fill(out.begin(), out.end(), std::uint8_t(0));
    // Leaves before the scalar outputs are touched, so for an unknown field only the byte output
    // is cleared.
    if (!field)
        return;
    // The shorter side wins: a 10-byte field into a 4-byte output gives its first 4 bytes, and
    // into 16 bytes it is followed by 6 of the zeros written above.
    std::copy_n(field->bytes.begin(), std::min(out.size(), field->bytes.size()), out.begin());
    for (std::uint32_t i = 0; i < 3; ++i)
        args->setScalarOut(i, field->out[i]);
}

void logOutputs(const ExternalMethodArguments* args, const char* function)
{
    // Reads the output array directly, so it first makes sure that all three entries exist.
    if (logLevelEnabled(kQXLogVerbose) && args->scalarOutputCount >= 3)
        logLine(kQXLogVerbose, __FILE__, function, __LINE__, "[VERB] ", "Out1 %lld, Out2 %lld, Out3 %lld",
                (long long)args->scalarOutput[0], (long long)args->scalarOutput[1], (long long)args->scalarOutput[2]);
}

} // namespace

// Keeps two results apart: the return value says whether the exchange worked, and scalar output 0
// carries the device's response code. The same code goes to latchResponse for the next call's log.
template <typename Operation>
IOReturn com_nortavo_driver_QXMTPUC::preparePhase(ExternalMethodArguments* args, Operation operation)
{
    // Starts as undefined so that an operation ending before any response arrives is reported and
    // latched as a failure, not as OK.
    std::uint16_t code = kMTPResponseUndefined;
    const IOReturn result = operation(&code);
    args->setScalarOut(0, code);
    latchResponse(code);
    return result;
}

// Shared body of the dataset readers. It needs the prepare, size and data selectors to be
// consecutive numbers, as 16, 17 and 18 are in the method table. The operation fills a cache and
// fieldOf reads it, so prepare must come first; size and data can then be repeated for as many
// fields as wanted.
template <typename Operation, typename FieldOf>
IOReturn com_nortavo_driver_QXMTPUC::readDataset(ExternalMethodArguments* args, const char* function,
                                                 std::uint32_t prepareSelector, DatasetLogs logs, Operation operation,
                                                 FieldOf fieldOf)
{
    beginPhase(args, function);
    // Scalar input 1 has two meanings: the field index in the size and data phases, but a
    // parameter of the operation, such as a storage ID, in the prepare phase, where this variable
    // is not used.
    const std::uint32_t index = std::uint32_t(args->scalarIn(1));
    const std::uint64_t phase = args->scalarIn(0);
    if (phase == prepareSelector)
        return preparePhase(args, operation);
    if (phase == prepareSelector + 1) {
        const std::optional<Field> field = fieldOf(index);
        const std::uint32_t size = field ? std::uint32_t(field->bytes.size()) : 0;
        args->setScalarOut(0, size);
        // From here on the data selector takes only an output of exactly this size. After an
        // unknown field that size is 0, so the data call must bring no output bytes.
        arm(prepareSelector + 2, false, size);
        if (logs == DatasetLogs::SizeAndData)
            logOutputs(args, function);
        return kIOReturnSuccess;
    }
    if (phase == prepareSelector + 2) {
        // The field is built again from the cache with the index of this call. It should be the
        // index of the size call before it, since the output length was fixed for that field.
        deliver(args, fieldOf(index));
        if (logs != DatasetLogs::None)
            logOutputs(args, function);
        return kIOReturnSuccess;
    }
    return unknownPhase();
}

IOReturn com_nortavo_driver_QXMTPUC::getStorageInfo(ExternalMethodArguments* args)
{
    return readDataset(
        args, __func__, kMTPGetStorageInfoPrepare, DatasetLogs::None,
        [&](std::uint16_t* code) {
            // The cache still owns what the previous prepare loaded, so it is released before the
            // operation fills it again.
            MTP_StorageInfoDestructor(&m_StorageInfo);
            return provider()->GetStorageInfo(std::uint32_t(args->scalarIn(1)), &m_StorageInfo, code);
        },
        [&](std::uint32_t index) { return storageInfoField(m_StorageInfo, index); });
}

IOReturn com_nortavo_driver_QXMTPUC::getObjectInfo(ExternalMethodArguments* args)
{
    return readDataset(
        args, __func__, kMTPGetObjectInfoPrepare, DatasetLogs::SizeAndData,
        [&](std::uint16_t* code) {
            MTP_ObjectInfoDestructor(&m_ObjectInfo);
            const IOReturn result = provider()->GetObjectInfo(std::uint32_t(args->scalarIn(1)), &m_ObjectInfo,
                                                              std::uint32_t(args->scalarIn(2)), code);
            // Set after the operation and whatever its result, so prepare hands back only the
            // response code, in output 0.
            args->setScalarOut(1, 0);
            args->setScalarOut(2, 0);
            return result;
        },
        [&](std::uint32_t index) { return objectInfoField(m_ObjectInfo, index); });
}

IOReturn com_nortavo_driver_QXMTPUC::getDevicePropDesc(ExternalMethodArguments* args)
{
    return readDataset(
        args, __func__, kMTPGetDevicePropDescPrepare, DatasetLogs::Data,
        [&](std::uint16_t* code) {
            MTP_DevicePropDescDestructor(&m_DevicePropDesc);
            // The property code is cut to 16 bits: an input of 0x15001 asks for 0x5001.
            return provider()->GetDevicePropDesc(&m_DevicePropDesc, std::uint16_t(args->scalarIn(1)), code);
        },
        [&](std::uint32_t index) { return devicePropDescField(m_DevicePropDesc, index); });
}

IOReturn com_nortavo_driver_QXMTPUC::getObjectPropDesc(ExternalMethodArguments* args)
{
    return readDataset(
        args, __func__, kMTPGetObjectPropDescPrepare, DatasetLogs::Data,
        [&](std::uint16_t* code) {
            MTP_ObjectPropDescDestructor(&m_ObjectPropDesc);
            return provider()->GetObjectPropDesc(&m_ObjectPropDesc, std::uint16_t(args->scalarIn(1)),
                                                 std::uint16_t(args->scalarIn(2)), code);
        },
        [&](std::uint32_t index) { return objectPropDescField(m_ObjectPropDesc, index); });
}

// Uses the same m_Variant as getObjectPropValue, so a prepare of either kind replaces the value
// that the other was about to deliver. Here the value stays after the data call and can be read
// again.
IOReturn com_nortavo_driver_QXMTPUC::getDevicePropValue(ExternalMethodArguments* args)
{
    beginPhase(args, __func__);
    switch (args->scalarIn(0)) {
    case kMTPGetDevicePropValuePrepare:
        return preparePhase(args, [&](std::uint16_t* code) {
            VM::MTP_VariantClear(&m_Variant);
            return provider()->GetDevicePropValue(std::uint16_t(args->scalarIn(1)), std::uint16_t(args->scalarIn(2)),
                                                  &m_Variant, code);
        });
    case kMTPGetDevicePropValueSize: {
        // Counts the value's own bytes without any length prefix, the same view the data phase
        // copies from, so the two sizes agree.
        const std::uint32_t size = std::uint32_t(valueBytes(m_Variant).size());
        args->setScalarOut(0, size);
        arm(kMTPGetDevicePropValueData, false, size);
        return kIOReturnSuccess;
    }
    case kMTPGetDevicePropValueData: {
        const std::span<const std::uint8_t> value = valueBytes(m_Variant);
        const std::span<std::uint8_t> out = outputBytes(*args);
        std::fill(out.begin(), out.end(), std::uint8_t(0));
        std::copy_n(value.begin(), std::min(value.size(), out.size()), out.begin());
        return kIOReturnSuccess;
    }
    default:
        return unknownPhase();
    }
}

// Unlike the device property call, this one delivers a value once: the data phase clears the
// variant, and reading it again means starting from prepare.
IOReturn com_nortavo_driver_QXMTPUC::getObjectPropValue(ExternalMethodArguments* args)
{
    beginPhase(args, __func__);
    switch (args->scalarIn(0)) {
    case kMTPGetObjectPropValuePrepare:
        return preparePhase(args, [&](std::uint16_t* code) {
            VM::MTP_VariantClear(&m_Variant);
            return provider()->GetObjectPropValue(std::uint32_t(args->scalarIn(1)), std::uint16_t(args->scalarIn(2)),
                                                  std::uint16_t(args->scalarIn(3)), &m_Variant, code);
        });
    case kMTPGetObjectPropValueSize: {
        const std::uint32_t size = std::uint32_t(valueBytes(m_Variant).size());
        std::uint64_t encoded = 0;
        std::uint32_t prefix = 0;
        // The encoded size and prefix are fetched only for the log line; the caller gets the size
        // without the prefix.
        VM::MTP_GetPropValueRawSize(&m_Variant, &encoded, &prefix);
        QXLOG_VERB("DataChunkSiz %lu, Len Byte %u", (unsigned long)encoded, prefix);
        // An empty value keeps no buffer worth holding: clearing also frees one.
        if (size == 0)
            VM::MTP_VariantClear(&m_Variant);
        args->setScalarOut(0, size);
        arm(kMTPGetObjectPropValueData, false, size);
        return kIOReturnSuccess;
    }
    case kMTPGetObjectPropValueData: {
        const std::span<std::uint8_t> out = outputBytes(*args);
        const std::span<const std::uint8_t> value = valueBytes(m_Variant);
        IOReturn result = kIOReturnSuccess;
        // A variant without a type has nothing to copy. That is fine when the caller brought no
        // output, but an output waiting for bytes gets kIOReturnInvalid and is left unwritten.
        if (m_Variant.dataType == kMTPTypeUndefined) {
            if (!out.empty()) {
                QXLOG_BUGS("m_Variant Tyep is UNDEFINED");
                result = kIOReturnInvalid;
            }
        } else {
            if (VM::isString(m_Variant.dataType)) {
                QXLOG_VERB("m_cbElementSize %d, m_dwNumElements %d", int(m_Variant.elementSize),
                           int(m_Variant.elementCount));
                QXHEXDUMP(kQXLogVerbose, "com_nortavo_driver_QXMTPUC", "STR", value.data(), int(value.size()));
            } else if (VM::isArray(m_Variant.dataType)) {
                QXLOG_VERB("ARRAY MSK");
            } else {
                QXLOG_VERB("ELSE");
            }
            std::fill(out.begin(), out.end(), std::uint8_t(0));
            std::copy_n(value.begin(), std::min(value.size(), out.size()), out.begin());
        }
        // Must stay after the copy, because value is a view into the variant's own buffer.
        VM::MTP_VariantClear(&m_Variant);
        return result;
    }
    default:
        return unknownPhase();
    }
}

} // namespace qxmtp
