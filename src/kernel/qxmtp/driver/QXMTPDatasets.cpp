// Constructors and destructors of the dataset records.
#include "kernel/qxmtp/driver/QXMTPDatasets.h"

#include "kernel/qxmtp/driver/QXMTPContainer.h"

#include <cstring>

namespace qxmtp {
namespace {

void releaseString(std::uint16_t*& text, std::uint8_t& length)
{
    if (text)
        IOFree(text, std::size_t(length) * 2);
    text = nullptr;
    length = 0;
}

void releaseArray(std::uint16_t*& values, std::uint32_t& count)
{
    if (values)
        IOFree(values, std::size_t(count) * 2);
    values = nullptr;
    count = 0;
}

} // namespace

void MTP_DeviceInfoConstructor(MTP_DEVICE_INFO_EX* info) { std::memset(info, 0, sizeof *info); }

void MTP_DeviceInfoDestructor(MTP_DEVICE_INFO_EX* info)
{
    releaseString(info->VendorExtensionDesc, info->VendorExtensionDescLength);
    releaseArray(info->OperationsSupported, info->OperationsSupportedCount);
    releaseArray(info->EventsSupported, info->EventsSupportedCount);
    releaseArray(info->DevicePropertiesSupported, info->DevicePropertiesSupportedCount);
    releaseArray(info->CaptureFormats, info->CaptureFormatsCount);
    releaseArray(info->PlaybackFormats, info->PlaybackFormatsCount);
    releaseString(info->Manufacturer, info->ManufacturerLength);
    releaseString(info->Model, info->ModelLength);
    releaseString(info->DeviceVersion, info->DeviceVersionLength);
    releaseString(info->SerialNumber, info->SerialNumberLength);
}

void MTP_StorageInfoConstructor(MTP_STORAGE_INFO_EX* info)
{
    MTP_StorageInfoDestructor(info);
    std::memset(info, 0, sizeof *info);
}

void MTP_StorageInfoDestructor(MTP_STORAGE_INFO_EX* info)
{
    releaseString(info->StorageDescription, info->StorageDescriptionLength);
    releaseString(info->VolumeIdentifier, info->VolumeIdentifierLength);
}

void MTP_ObjectInfoConstructor(MTP_OBJECT_INFO_EX* info)
{
    MTP_ObjectInfoDestructor(info);
    std::memset(info, 0, sizeof *info);
}

void MTP_ObjectInfoDestructor(MTP_OBJECT_INFO_EX* info)
{
    releaseString(info->Filename, info->FilenameLength);
    releaseString(info->DateCreated, info->DateCreatedLength);
    releaseString(info->DateModified, info->DateModifiedLength);
    releaseString(info->Keywords, info->KeywordsLength);
}

} // namespace qxmtp
