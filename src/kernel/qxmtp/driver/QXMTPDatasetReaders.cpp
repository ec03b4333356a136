// Readers of the dataset field forms over the receive ring, the three
// dataset parsers and the ObjectInfo writer. Nothing is allocated from a
// count before it is checked against the room the dataset has left.
#include "kernel/qxmtp/driver/QXMTPDriver.h"

#include <bit>
#include <cstring>

namespace qxmtp {
namespace {

constexpr std::uint32_t kObjectInfoFixedSize = 52;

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

int com_nortavo_driver_QXMTP::MTP_ParseNumber(std::uint32_t* consumed, std::uint32_t size, std::uint32_t destSize,
                                              void* dest)
{
    if (!consumed || !dest || size > destSize || size > 16) {
        QXLOG_ERRO("Invalid Arguments");
        return MTP_INVALID_ARGUMENTS;
    }
    std::memset(dest, 0, destSize);
    std::uint8_t wire[16] = {};
    if (RemoveFromQueue(&fRxQueue, wire, size) < size) {
        QXLOG_ERRO("Not enough data in queue.");
        return MTP_NOT_ENOUGH_DATA;
    }
    // Little-endian on the wire; a shorter number lands zero-extended in a wider field.
    std::uint8_t host[16] = {};
    MTP_LoadLE(host, wire, size);
    if constexpr (std::endian::native == std::endian::little)
        std::memcpy(dest, host, size);
    else
        std::memcpy(static_cast<std::uint8_t*>(dest) + destSize - size, host, size);
    *consumed += size;
    return MTP_SUCCESS;
}

std::uint16_t* com_nortavo_driver_QXMTP::MTP_AllocString(std::uint8_t count, std::uint32_t* bytes)
{
    *bytes = 2u * count;
    // One zero unit past the string as received: a phone's string without its
    // terminator can then be measured and written back without reading past it.
    auto* text = static_cast<std::uint16_t*>(IOMalloc(*bytes + 2));
    if (!text) {
        QXLOG_ERRO("Alloc string failed.");
        *bytes = 0;
        return nullptr;
    }
    std::uint8_t* raw = reinterpret_cast<std::uint8_t*>(text);
    if (RemoveFromQueue(&fRxQueue, raw, *bytes) < *bytes) {
        QXLOG_ERRO("Not enough string data in queue.");
        IOFree(text, *bytes);
        return nullptr;
    }
    for (std::uint32_t i = 0; i < count; ++i)
        text[i] = MTP_GetU16(raw + 2 * i);
    text[count] = 0;
    return text;
}

int com_nortavo_driver_QXMTP::MTP_ParseString(std::uint32_t* consumed, std::uint32_t room, std::uint8_t* length,
                                              std::uint16_t** text)
{
    if (!consumed || !length || !text || room == 0) {
        QXLOG_ERRO("Invalid Arguments");
        QXLOG_VERB(" Exit");
        return MTP_INVALID_ARGUMENTS;
    }
    *text = nullptr;
    if (RemoveFromQueue(&fRxQueue, length, 1) < 1) {
        QXLOG_VERB("Not enough data in queue.");
        return MTP_NOT_ENOUGH_DATA;
    }
    *consumed += 1;
    const std::uint32_t count = *length;
    if (room < 2 * count + 1) {
        QXLOG_ERRO("Invalid String");
        return MTP_INVALID_STRING;
    }
    if (count == 0)
        return MTP_SUCCESS;
    std::uint32_t bytes = 0;
    *text = MTP_AllocString(std::uint8_t(count), &bytes);
    if (!*text) {
        QXLOG_ERRO("Memory Allocation failed");
        *length = 0;
        return MTP_NO_MEMORY;
    }
    *consumed += 2 * count;
    return MTP_SUCCESS;
}

int com_nortavo_driver_QXMTP::MTP_ParseNumbersArray(std::uint32_t* consumed, std::uint32_t room,
                                                    std::uint32_t wireSize, std::uint32_t elementSize,
                                                    void** elements, std::uint32_t* count)
{
    if (!consumed || !elements || !count || room == 0 || wireSize == 0 || elementSize == 0 || wireSize > 16
        || wireSize > elementSize) {
        QXLOG_ERRO("Invalid Arguments");
        QXLOG_VERB(" Exit");
        return MTP_INVALID_ARGUMENTS;
    }
    *elements = nullptr;
    *count = 0;
    // The count itself must lie inside the dataset: read from the bytes
    // after it, a 0 would leave the caller's room wrapped past the end.
    if (room < 4) {
        QXLOG_ERRO("Invalid array format. No room for the count: raw data size is %d bytes", int(room));
        return MTP_INVALID_ARRAY;
    }
    std::uint32_t declared = 0;
    const int read = MTP_ParseNumber(consumed, 4, 4, &declared);
    if (read != MTP_SUCCESS) {
        QXLOG_ERRO("ParseNumber failed");
        return read;
    }
    if (declared == 0) {
        QXLOG_VERB("No Array");
        return MTP_SUCCESS;
    }
    if (declared > (room - 4) / wireSize) {
        QXLOG_ERRO("Invalid array format. Declare %d %d-byte elements but raw data size is %d bytes", int(declared),
                   int(wireSize), int(room));
        return MTP_INVALID_ARRAY;
    }
    const std::uint64_t bytes = std::uint64_t(elementSize) * declared;
    if (bytes > 0xFFFFFFFFu) {
        QXLOG_ERRO("Invalid value (TOO BIG) detected for nElements(%d) * cbElementSize (%d)", int(declared),
                   int(wireSize));
        return MTP_INVALID_ARRAY;
    }
    auto* buffer = static_cast<std::uint8_t*>(IOMalloc(bytes));
    if (!buffer) {
        QXLOG_ERRO("Memory allocation failed for *ppResult");
        return MTP_NO_MEMORY;
    }
    for (std::uint32_t i = 0; i < declared; ++i) {
        const int element = MTP_ParseNumber(consumed, wireSize, elementSize, buffer + std::size_t(i) * elementSize);
        if (element != MTP_SUCCESS) {
            QXLOG_ERRO("ParseNumber failed");
            IOFree(buffer, bytes);
            return element;
        }
    }
    *elements = buffer;
    *count = declared;
    return MTP_SUCCESS;
}

#define PARSE_NUMBER(field) MTP_REQUIRE(MTP_ParseNumber(&consumed, sizeof(field), sizeof(field), &(field)), "ParseNumber failed")
#define PARSE_STRING(field)                                                                                            \
    MTP_REQUIRE(MTP_ParseString(&consumed, datasetLength - consumed, &field##Length, &field), "ParseString failed")
#define PARSE_CODES(field, message)                                                                                    \
    MTP_REQUIRE(MTP_ParseNumbersArray(&consumed, datasetLength - consumed, 2, 2, reinterpret_cast<void**>(&field),    \
                                      &field##Count),                                                                  \
                message)

int com_nortavo_driver_QXMTP::MTP_ParseRawDeviceInfoData(MTP_DEVICE_INFO_EX* info, std::uint32_t datasetLength)
{
    QXLOG_ENTER();
    if (datasetLength <= 7) {
        QXLOG_ERRO("Raw data is too short");
        return MTP_DATA_TOO_SHORT;
    }
    std::uint32_t consumed = 0;
    PARSE_NUMBER(info->StandardVersion);
    PARSE_NUMBER(info->VendorExtensionID);
    PARSE_NUMBER(info->VendorExtensionVersion);
    PARSE_STRING(info->VendorExtensionDesc);
    if (datasetLength - consumed <= 1) {
        QXLOG_ERRO("Raw data is too short");
        return MTP_DATA_TOO_SHORT;
    }
    PARSE_NUMBER(info->FunctionalMode);
    PARSE_CODES(info->OperationsSupported, "ParseNumbersArray for op codes failed");
    PARSE_CODES(info->EventsSupported, "ParseNumbersArray for event codes failed");
    PARSE_CODES(info->DevicePropertiesSupported, "ParseNumbersArray for prop codes failed");
    PARSE_CODES(info->CaptureFormats, "ParseNumbersArray for capture format codes failed");
    PARSE_CODES(info->PlaybackFormats, "ParseNumbersArray for playback codes failed");
    PARSE_STRING(info->Manufacturer);
    PARSE_STRING(info->Model);
    PARSE_STRING(info->DeviceVersion);
    PARSE_STRING(info->SerialNumber);
    return MTP_SUCCESS;
}

int com_nortavo_driver_QXMTP::MTP_ParseRawStorageInfoData(MTP_STORAGE_INFO_EX* info, std::uint32_t datasetLength)
{
    QXLOG_ENTER();
    if (datasetLength <= 25) {
        QXLOG_ERRO("Raw data is too short");
        return MTP_DATA_TOO_SHORT;
    }
    std::uint32_t consumed = 0;
    PARSE_NUMBER(info->StorageType);
    PARSE_NUMBER(info->FilesystemType);
    PARSE_NUMBER(info->AccessCapability);
    PARSE_NUMBER(info->MaxCapacity);
    PARSE_NUMBER(info->FreeSpaceInBytes);
    PARSE_NUMBER(info->FreeSpaceInObjects);
    PARSE_STRING(info->StorageDescription);
    PARSE_STRING(info->VolumeIdentifier);
    return MTP_SUCCESS;
}

int com_nortavo_driver_QXMTP::MTP_ParseRawObjectInfoData(MTP_OBJECT_INFO_EX* info, std::uint32_t datasetLength)
{
    QXLOG_ENTER();
    objectInfoBytesParsed = 0;
    const std::uint32_t sizeWidth = objectSizeFieldWidth == 8 ? 8 : 4;
    if (datasetLength < kObjectInfoFixedSize + sizeWidth - 4) {
        QXLOG_ERRO("Raw data is too short");
        return MTP_DATA_TOO_SHORT;
    }
    std::uint32_t consumed = 0;
    const int result = [&]() -> int {
        PARSE_NUMBER(info->StorageID);
        PARSE_NUMBER(info->ObjectFormat);
        PARSE_NUMBER(info->ProtectionStatus);
        MTP_REQUIRE(MTP_ParseNumber(&consumed, sizeWidth, 8, &info->ObjectCompressedSize), "ParseNumber failed");
        PARSE_NUMBER(info->ThumbFormat);
        PARSE_NUMBER(info->ThumbCompressedSize);
        PARSE_NUMBER(info->ThumbPixWidth);
        PARSE_NUMBER(info->ThumbPixHeight);
        PARSE_NUMBER(info->ImagePixWidth);
        PARSE_NUMBER(info->ImagePixHeight);
        PARSE_NUMBER(info->ImageBitDepth);
        PARSE_NUMBER(info->ParentObject);
        PARSE_NUMBER(info->AssociationType);
        PARSE_NUMBER(info->AssociationDesc);
        PARSE_NUMBER(info->SequenceNumber);
        PARSE_STRING(info->Filename);
        PARSE_STRING(info->DateCreated);
        PARSE_STRING(info->DateModified);
        PARSE_STRING(info->Keywords);
        return MTP_SUCCESS;
    }();
    objectInfoBytesParsed = consumed;
    return result;
}

#define WRITE_NUMBER(field) MTP_REQUIRE(MTP_WriteNumber(&cursor, sizeof(field), &(field)), "WriteNumber failed")
#define WRITE_STRING(field)                                                                                            \
    MTP_REQUIRE(MTP_WriteString(&cursor, std::uint32_t(room - (cursor - buffer)), info->field), "WriteString failed")

int com_nortavo_driver_QXMTP::MTP_WriteObjectInfoToBuffer(const MTP_OBJECT_INFO_EX* info, std::uint8_t* buffer,
                                                          std::uint32_t room, std::uint32_t* written)
{
    QXLOG_ENTER();
    if (!info || !buffer || !written) {
        QXLOG_ERRO("Invalid Arguments");
        QXLOG_VERB(" Exit");
        return MTP_INVALID_ARGUMENTS;
    }
    const std::uint32_t sizeWidth = objectSizeFieldWidth == 8 ? 8 : 4;
    if (room < kObjectInfoFixedSize + sizeWidth - 4) {
        QXLOG_ERRO("raw data is too short");
        return MTP_DATA_TOO_SHORT;
    }
    std::uint8_t* cursor = buffer;
    WRITE_NUMBER(info->StorageID);
    WRITE_NUMBER(info->ObjectFormat);
    WRITE_NUMBER(info->ProtectionStatus);
    if (sizeWidth == 8) {
        WRITE_NUMBER(info->ObjectCompressedSize);
    } else {
        const std::uint32_t low = std::uint32_t(info->ObjectCompressedSize);
        WRITE_NUMBER(low);
    }
    WRITE_NUMBER(info->ThumbFormat);
    WRITE_NUMBER(info->ThumbCompressedSize);
    WRITE_NUMBER(info->ThumbPixWidth);
    WRITE_NUMBER(info->ThumbPixHeight);
    WRITE_NUMBER(info->ImagePixWidth);
    WRITE_NUMBER(info->ImagePixHeight);
    WRITE_NUMBER(info->ImageBitDepth);
    WRITE_NUMBER(info->ParentObject);
    WRITE_NUMBER(info->AssociationType);
    WRITE_NUMBER(info->AssociationDesc);
    WRITE_NUMBER(info->SequenceNumber);
    WRITE_STRING(Filename);
    WRITE_STRING(DateCreated);
    WRITE_STRING(DateModified);
    WRITE_STRING(Keywords);
    *written = std::uint32_t(cursor - buffer);
    return MTP_SUCCESS;
}

} // namespace qxmtp
