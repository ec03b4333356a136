// DeviceInfo, StorageInfo and ObjectInfo datasets: the driver's readers on
// byte images laid out as the PTP/MTP standards publish them, its ObjectInfo
// writer compared byte for byte, and the short, long and garbage rows.
#include "RingFixture.h"

#include <cstring>
#include <functional>

namespace qxmtp::test {
namespace {

using DatasetTest = RingTest;

TEST_F(DatasetTest, DeviceInfo)
{
    const std::vector<std::uint8_t> dataset = {
        0x64, 0x00,                         // StandardVersion 100
        0x06, 0x00, 0x00, 0x00,             // VendorExtensionID
        0x64, 0x00,                         // VendorExtensionVersion
        0x02, 0x56, 0x00, 0x00, 0x00,       // VendorExtensionDesc "V"
        0x00, 0x00,                         // FunctionalMode
        0x02, 0x00, 0x00, 0x00,             // OperationsSupported: 2
        0x01, 0x10, 0x02, 0x10,             //   GetDeviceInfo, OpenSession
        0x01, 0x00, 0x00, 0x00,             // EventsSupported: 1
        0x02, 0x40,                         //   ObjectAdded
        0x00, 0x00, 0x00, 0x00,             // DevicePropertiesSupported: none
        0x00, 0x00, 0x00, 0x00,             // CaptureFormats: none
        0x01, 0x00, 0x00, 0x00,             // PlaybackFormats: 1
        0x00, 0x30,                         //   Undefined
        0x02, 0x4E, 0x00, 0x00, 0x00,       // Manufacturer "N"
        0x03, 0x48, 0x00, 0x37, 0x00, 0x00, 0x00, // Model "H7"
        0x00,                               // DeviceVersion: empty
        0x02, 0x31, 0x00, 0x00, 0x00,       // SerialNumber "1"
    };
    feed(dataset);
    MTP_DEVICE_INFO_EX info;
    MTP_DeviceInfoConstructor(&info);
    ASSERT_EQ(driver->MTP_ParseRawDeviceInfoData(&info, std::uint32_t(dataset.size())), MTP_SUCCESS);
    EXPECT_EQ(info.StandardVersion, 100);
    EXPECT_EQ(info.VendorExtensionID, 6u);
    EXPECT_EQ(info.VendorExtensionDescLength, 2);
    EXPECT_EQ(info.VendorExtensionDesc[0], u'V');
    ASSERT_EQ(info.OperationsSupportedCount, 2u);
    EXPECT_EQ(info.OperationsSupported[1], 0x1002);
    EXPECT_EQ(info.DevicePropertiesSupported, nullptr);
    EXPECT_EQ(info.PlaybackFormats[0], 0x3000);
    EXPECT_EQ(info.ModelLength, 3);
    EXPECT_EQ(info.Model[1], u'7');
    EXPECT_EQ(info.DeviceVersionLength, 0);
    EXPECT_EQ(info.SerialNumberLength, 2);
    EXPECT_EQ(left(), 0u);
    MTP_DeviceInfoDestructor(&info);
    MTP_DeviceInfoDestructor(&info); // repeatable
    EXPECT_EQ(info.Model, nullptr);
}

TEST_F(DatasetTest, DeviceInfoTooShort)
{
    for (std::uint32_t length : {7u, 9u, 10u}) {
        ClearQueue(&driver->fRxQueue);
        feed({0x64, 0x00, 0x06, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00});
        MTP_DEVICE_INFO_EX info;
        MTP_DeviceInfoConstructor(&info);
        EXPECT_EQ(driver->MTP_ParseRawDeviceInfoData(&info, length), MTP_DATA_TOO_SHORT) << length;
        MTP_DeviceInfoDestructor(&info);
    }
}

TEST_F(DatasetTest, StorageInfo)
{
    const std::vector<std::uint8_t> dataset = {
        0x03, 0x00,                                     // StorageType: fixed RAM
        0x02, 0x00,                                     // FilesystemType: hierarchical
        0x00, 0x00,                                     // AccessCapability: read-write
        0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, // MaxCapacity 64 GiB
        0x00, 0x00, 0x00, 0x80, 0x02, 0x00, 0x00, 0x00, // FreeSpaceInBytes 10 GiB
        0xFF, 0xFF, 0xFF, 0xFF,                         // FreeSpaceInObjects
        0x02, 0x50, 0x00, 0x00, 0x00,                   // StorageDescription "P"
        0x00,                                           // VolumeIdentifier: empty
    };
    feed(dataset);
    MTP_STORAGE_INFO_EX info{};
    MTP_StorageInfoConstructor(&info);
    ASSERT_EQ(driver->MTP_ParseRawStorageInfoData(&info, std::uint32_t(dataset.size())), MTP_SUCCESS);
    EXPECT_EQ(info.StorageType, 3);
    EXPECT_EQ(info.MaxCapacity, 64ull << 30);
    EXPECT_EQ(info.FreeSpaceInBytes, 10ull << 30);
    EXPECT_EQ(info.FreeSpaceInObjects, 0xFFFFFFFFu);
    EXPECT_EQ(info.StorageDescriptionLength, 2);
    EXPECT_EQ(info.VolumeIdentifierLength, 0);
    MTP_StorageInfoDestructor(&info);

    // The six numbers alone: no room is left for the description.
    ClearQueue(&driver->fRxQueue);
    feed(dataset);
    MTP_StorageInfoConstructor(&info);
    EXPECT_EQ(driver->MTP_ParseRawStorageInfoData(&info, 26), MTP_INVALID_ARGUMENTS);
    EXPECT_EQ(driver->MTP_ParseRawStorageInfoData(&info, 25), MTP_DATA_TOO_SHORT);
    MTP_StorageInfoDestructor(&info);
}

// An ObjectInfo record of a 0x12345678-byte file "a.txt".
MTP_OBJECT_INFO_EX sampleObject(std::vector<std::uint16_t>& name)
{
    MTP_OBJECT_INFO_EX info{};
    info.StorageID = 0x00010001;
    info.ObjectFormat = 0x3004;
    info.ObjectCompressedSize = 0x12345678;
    info.ParentObject = 0x21;
    info.Filename = name.data();
    info.FilenameLength = std::uint8_t(name.size());
    return info;
}

TEST_F(DatasetTest, ObjectInfoWrittenWithAFourByteSize)
{
    std::vector<std::uint16_t> name = utf16("a.txt");
    const MTP_OBJECT_INFO_EX info = sampleObject(name);
    std::uint8_t buffer[80] = {};
    std::uint32_t written = 0;
    ASSERT_EQ(driver->MTP_WriteObjectInfoToBuffer(&info, buffer, sizeof buffer, &written), MTP_SUCCESS);
    const std::vector<std::uint8_t> expected = {
        0x01, 0x00, 0x01, 0x00, // StorageID
        0x04, 0x30,             // ObjectFormat: text
        0x00, 0x00,             // ProtectionStatus
        0x78, 0x56, 0x34, 0x12, // ObjectCompressedSize
        0x00, 0x00,             // ThumbFormat
        0x00, 0x00, 0x00, 0x00, // ThumbCompressedSize
        0x00, 0x00, 0x00, 0x00, // ThumbPixWidth
        0x00, 0x00, 0x00, 0x00, // ThumbPixHeight
        0x00, 0x00, 0x00, 0x00, // ImagePixWidth
        0x00, 0x00, 0x00, 0x00, // ImagePixHeight
        0x00, 0x00, 0x00, 0x00, // ImageBitDepth
        0x21, 0x00, 0x00, 0x00, // ParentObject
        0x00, 0x00,             // AssociationType
        0x00, 0x00, 0x00, 0x00, // AssociationDesc
        0x00, 0x00, 0x00, 0x00, // SequenceNumber
        0x06,                   // Filename: five units and the terminator
        0x61, 0x00, 0x2E, 0x00, 0x74, 0x00, 0x78, 0x00, 0x74, 0x00, 0x00, 0x00, // "a.txt"
        0x00,                   // DateCreated: empty
        0x00,                   // DateModified: empty
        0x00,                   // Keywords: empty
    };
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + written), expected);

    // Read back with the same width.
    feed(expected);
    MTP_OBJECT_INFO_EX back{};
    MTP_ObjectInfoConstructor(&back);
    ASSERT_EQ(driver->MTP_ParseRawObjectInfoData(&back, written), MTP_SUCCESS);
    EXPECT_EQ(back.ObjectCompressedSize, 0x12345678u);
    EXPECT_EQ(back.ParentObject, 0x21u);
    EXPECT_EQ(back.FilenameLength, 6);
    EXPECT_EQ(back.Filename[4], u't');
    EXPECT_EQ(driver->objectInfoBytesParsed, written);
    MTP_ObjectInfoDestructor(&back);
}

TEST_F(DatasetTest, ObjectInfoOfEmptyFieldsAtBothWidths)
{
    MTP_OBJECT_INFO_EX info{};
    std::uint8_t buffer[64];
    std::uint32_t written = 0;
    for (std::uint32_t width : {0u, 5u, 16u, 8u}) {
        std::memset(buffer, 0xAA, sizeof buffer);
        driver->objectSizeFieldWidth = width;
        ASSERT_EQ(driver->MTP_WriteObjectInfoToBuffer(&info, buffer, sizeof buffer, &written), MTP_SUCCESS);
        // 52 (or 56) zero bytes of fixed fields, then four empty strings of one 00 byte.
        EXPECT_EQ(written, width == 8 ? 60u : 56u) << width;
        EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + written), std::vector<std::uint8_t>(written, 0)) << width;
    }
    driver->objectSizeFieldWidth = 4;
    EXPECT_EQ(driver->MTP_WriteObjectInfoToBuffer(&info, buffer, 51, &written), MTP_DATA_TOO_SHORT);
    EXPECT_EQ(driver->MTP_WriteObjectInfoToBuffer(&info, buffer, 52, &written), MTP_INVALID_ARGUMENTS);
}

TEST_F(DatasetTest, ObjectInfoReadWithAnEightByteSize)
{
    std::vector<std::uint8_t> dataset(60, 0);
    const std::uint8_t size[8] = {0x00, 0xF2, 0x05, 0x2A, 0x01, 0x00, 0x00, 0x00}; // 5,000,000,000
    std::memcpy(dataset.data() + 8, size, 8);
    dataset[42] = 0x21; // ParentObject, four bytes further on
    feed(dataset);
    driver->objectSizeFieldWidth = 8;
    MTP_OBJECT_INFO_EX info{};
    ASSERT_EQ(driver->MTP_ParseRawObjectInfoData(&info, 60), MTP_SUCCESS);
    EXPECT_EQ(info.ObjectCompressedSize, 5000000000ull);
    EXPECT_EQ(info.ParentObject, 0x21u);
    EXPECT_EQ(driver->objectInfoBytesParsed, 60u);
    EXPECT_EQ(driver->MTP_ParseRawObjectInfoData(&info, 55), MTP_DATA_TOO_SHORT);
    MTP_ObjectInfoDestructor(&info);
}

TEST_F(DatasetTest, StringAndArrayRoomChecks)
{
    std::uint32_t consumed = 0;
    std::uint8_t length = 0;
    std::uint16_t* text = nullptr;
    std::vector<std::uint8_t> string(21, 0);
    string[0] = 10; // ten units
    feed(string);
    EXPECT_EQ(driver->MTP_ParseString(&consumed, 20, &length, &text), MTP_INVALID_STRING);
    EXPECT_EQ(text, nullptr);
    ClearQueue(&driver->fRxQueue);
    feed(string);
    consumed = 0;
    ASSERT_EQ(driver->MTP_ParseString(&consumed, 21, &length, &text), MTP_SUCCESS);
    EXPECT_EQ(consumed, 21u);
    IOFree(text, 20);

    void* elements = nullptr;
    std::uint32_t count = 0;
    const std::vector<std::uint8_t> array = {0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00};
    feed(array);
    consumed = 0;
    EXPECT_EQ(driver->MTP_ParseNumbersArray(&consumed, 9, 2, 2, &elements, &count), MTP_INVALID_ARRAY);
    EXPECT_EQ(elements, nullptr);
    ClearQueue(&driver->fRxQueue);
    feed(array);
    consumed = 0;
    ASSERT_EQ(driver->MTP_ParseNumbersArray(&consumed, 10, 2, 2, &elements, &count), MTP_SUCCESS);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(static_cast<std::uint16_t*>(elements)[2], 3);
    IOFree(elements, 6);

    // A count of a billion with ten bytes of room is refused before anything is allocated.
    feed({0x00, 0xCA, 0x9A, 0x3B, 0x01, 0x00});
    consumed = 0;
    EXPECT_EQ(driver->MTP_ParseNumbersArray(&consumed, 10, 4, 4, &elements, &count), MTP_INVALID_ARRAY);
    ClearQueue(&driver->fRxQueue);
    // Elements that run past the end of the ring.
    feed({0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00});
    consumed = 0;
    EXPECT_EQ(driver->MTP_ParseNumbersArray(&consumed, 100, 4, 4, &elements, &count), MTP_NOT_ENOUGH_DATA);
    EXPECT_EQ(elements, nullptr);
    EXPECT_EQ(count, 0u);
}

using Parse = std::function<int(QXMTPDriver&, std::uint32_t)>;

// One dataset parser run on a record of its kind, made and released around it.
template <class Record>
Parse parserOf(void (*make)(Record*), int (QXMTPDriver::*parse)(Record*, std::uint32_t), void (*release)(Record*))
{
    return [=](QXMTPDriver& driver, std::uint32_t length) {
        Record record{};
        make(&record);
        const int result = (driver.*parse)(&record, length);
        release(&record);
        return result;
    };
}

// A dataset that ends inside a count: the count is not read from the bytes
// that follow the dataset in the ring (the next container), and nothing
// after it is taken for the dataset's strings or arrays.
TEST_F(DatasetTest, ACountCutByTheDatasetsEndNeverReadsPastIt)
{
    const std::vector<std::uint8_t> deviceInfoHead = {
        0x64, 0x00, 0x06, 0x00, 0x00, 0x00, 0x64, 0x00, // the three numbers
        0x00,                                           // VendorExtensionDesc: empty
        0x00, 0x00,                                     // FunctionalMode
        0x00, 0x00, 0x00, 0x00,                         // OperationsSupported: none
        0x00, 0x00, 0x00, 0x00,                         // EventsSupported: none
        0x00, 0x00, 0x00, 0x00,                         // DevicePropertiesSupported: none
        0x00, 0x00, 0x00, 0x00,                         // CaptureFormats: none
    };
    const std::vector<std::uint8_t> devicePropHead = {
        0x07, 0x50, 0x04, 0x00, 0x01, // code, UINT16, get/set
        0x01, 0x00, 0x02, 0x00,       // default and current values
        0x02,                         // FormFlag: enumeration
    };
    const std::vector<std::uint8_t> objectPropHead = {
        0x03, 0xDC, 0x04, 0x00, 0x00, // code, UINT16, get
        0x00, 0x00,                   // DefaultValue
        0x00, 0x00, 0x00, 0x00,       // GroupCode
        0x02,                         // FormFlag: enumeration
    };
    // What the phone sends next: the header of a 256-byte data container,
    // whose first bytes complete a count as 0 or as a large one.
    const std::vector<std::uint8_t> next = {0x00, 0x01, 0x00, 0x00, 0x02, 0x00, 0x09, 0x10, 0x05, 0x00, 0x00, 0x00};
    const Parse deviceInfo = parserOf(&MTP_DeviceInfoConstructor, &QXMTPDriver::MTP_ParseRawDeviceInfoData,
                                      &MTP_DeviceInfoDestructor);
    const Parse deviceProp = parserOf(&MTP_DevicePropDescConstructor, &QXMTPDriver::MTP_ParseRawDevicePropDescData,
                                      &MTP_DevicePropDescDestructor);
    const Parse objectProp = parserOf(&MTP_ObjectPropDescConstructor, &QXMTPDriver::MTP_ParseRawObjectPropDescData,
                                      &MTP_ObjectPropDescDestructor);
    struct Row {
        const char* name;
        const std::vector<std::uint8_t>& head;
        std::vector<std::uint8_t> countBytes; // the part of the count inside the dataset
        Parse parse;
        int expected;
    };
    const Row rows[] = {
        {"PlaybackFormats count, 1 of 4 bytes", deviceInfoHead, {0x00}, deviceInfo, MTP_INVALID_ARRAY},
        {"PlaybackFormats count, 2 of 4 bytes", deviceInfoHead, {0x00, 0x00}, deviceInfo, MTP_INVALID_ARRAY},
        {"PlaybackFormats count, 3 of 4 bytes", deviceInfoHead, {0x00, 0x00, 0x00}, deviceInfo, MTP_INVALID_ARRAY},
        {"DevicePropDesc enumeration count, 1 of 2 bytes", devicePropHead, {0x00}, deviceProp, MTP_VALUE_DOES_NOT_FIT},
        {"ObjectPropDesc enumeration count, 1 of 2 bytes", objectPropHead, {0x00}, objectProp, MTP_VALUE_DOES_NOT_FIT},
    };
    for (const Row& row : rows) {
        ClearQueue(&driver->fRxQueue);
        std::vector<std::uint8_t> dataset = row.head;
        dataset.insert(dataset.end(), row.countBytes.begin(), row.countBytes.end());
        feed(dataset);
        feed(next);
        EXPECT_EQ(row.parse(*driver, std::uint32_t(dataset.size())), row.expected) << row.name;
        EXPECT_GE(left(), next.size()) << row.name << ": read past the dataset";
    }
}

TEST_F(DatasetTest, GarbageNeverReadsPastTheDataset)
{
    // Every count byte says 255 units, far more than the dataset holds.
    std::vector<std::uint8_t> garbage(64, 0xFF);
    feed(garbage);
    MTP_OBJECT_INFO_EX info{};
    EXPECT_EQ(driver->MTP_ParseRawObjectInfoData(&info, 64), MTP_INVALID_STRING);
    EXPECT_EQ(driver->objectInfoBytesParsed, 53u);
    MTP_ObjectInfoDestructor(&info);
}

} // namespace
} // namespace qxmtp::test
