// The records the DeviceInfo, StorageInfo and ObjectInfo datasets decode
// into. Numbers are in host order; strings (UTF-16 units with the terminator,
// as received) and arrays are owned by the record. Destructors may run any
// number of times.
#pragma once

#include <cstdint>

namespace qxmtp {

struct MTP_DEVICE_INFO_EX {
    std::uint16_t StandardVersion;
    std::uint32_t VendorExtensionID;
    std::uint16_t VendorExtensionVersion;
    std::uint16_t* VendorExtensionDesc;
    std::uint16_t FunctionalMode;
    std::uint32_t OperationsSupportedCount;
    std::uint16_t* OperationsSupported;
    std::uint32_t EventsSupportedCount;
    std::uint16_t* EventsSupported;
    std::uint32_t DevicePropertiesSupportedCount;
    std::uint16_t* DevicePropertiesSupported;
    std::uint32_t CaptureFormatsCount;
    std::uint16_t* CaptureFormats;
    std::uint32_t PlaybackFormatsCount;
    std::uint16_t* PlaybackFormats;
    std::uint16_t* Manufacturer;
    std::uint16_t* Model;
    std::uint16_t* DeviceVersion;
    std::uint16_t* SerialNumber;
    std::uint8_t VendorExtensionDescLength;
    std::uint8_t ManufacturerLength;
    std::uint8_t ModelLength;
    std::uint8_t DeviceVersionLength;
    std::uint8_t SerialNumberLength;
};

struct MTP_STORAGE_INFO_EX {
    std::uint16_t StorageType;
    std::uint16_t FilesystemType;
    std::uint16_t AccessCapability;
    std::uint64_t MaxCapacity;
    std::uint64_t FreeSpaceInBytes;
    std::uint32_t FreeSpaceInObjects;
    std::uint16_t* StorageDescription;
    std::uint16_t* VolumeIdentifier;
    std::uint8_t StorageDescriptionLength;
    std::uint8_t VolumeIdentifierLength;
};

struct MTP_OBJECT_INFO_EX {
    std::uint32_t StorageID;
    std::uint16_t ObjectFormat;
    std::uint16_t ProtectionStatus;
    std::uint64_t ObjectCompressedSize;
    std::uint16_t ThumbFormat;
    std::uint32_t ThumbCompressedSize;
    std::uint32_t ThumbPixWidth;
    std::uint32_t ThumbPixHeight;
    std::uint32_t ImagePixWidth;
    std::uint32_t ImagePixHeight;
    std::uint32_t ImageBitDepth;
    std::uint32_t ParentObject;
    std::uint16_t AssociationType;
    std::uint32_t AssociationDesc;
    std::uint32_t SequenceNumber;
    std::uint16_t* Filename;
    std::uint16_t* DateCreated;
    std::uint16_t* DateModified;
    std::uint16_t* Keywords;
    std::uint8_t FilenameLength;
    std::uint8_t DateCreatedLength;
    std::uint8_t DateModifiedLength;
    std::uint8_t KeywordsLength;
};

void MTP_DeviceInfoConstructor(MTP_DEVICE_INFO_EX* info);
void MTP_DeviceInfoDestructor(MTP_DEVICE_INFO_EX* info);
// These two release first, so they take only a zeroed or constructed record.
void MTP_StorageInfoConstructor(MTP_STORAGE_INFO_EX* info);
void MTP_StorageInfoDestructor(MTP_STORAGE_INFO_EX* info);
void MTP_ObjectInfoConstructor(MTP_OBJECT_INFO_EX* info);
void MTP_ObjectInfoDestructor(MTP_OBJECT_INFO_EX* info);

} // namespace qxmtp
