// Typed values and property descriptions: the value manager, the 26-byte
// flat form, the value readers, DevicePropDesc and ObjectPropDesc images in
// the standard's layout, and the walkers of a raw ObjectPropList.
#include "RingFixture.h"

namespace qxmtp::test {
namespace {

using VM = CBronTelMTPVariantMangager;
using VariantTest = RingTest;

TEST(VariantManagerTest, ElementSizesAndTypes)
{
    struct Row {
        std::uint16_t type;
        std::uint32_t size;
    } rows[] = {{0x0000, 0}, {0x0002, 1}, {0x0004, 2}, {0x0006, 4}, {0x0008, 8},
                {0x000A, 16}, {0x000B, 0}, {0x4000, 0}, {0x400A, 16}, {0xFFFF, 2}};
    for (const Row& row : rows)
        EXPECT_EQ(VM::MTP_GetElementSizeFromDataType(row.type), row.size) << row.type;

    MTP_VARIANT value{};
    value.elementCount = 9;
    VM::MTP_VariantSetType(&value, 0x0006, 7);
    EXPECT_EQ(value.elementCount, 1u);
    VM::MTP_VariantSetType(&value, 0x4006, 7);
    EXPECT_EQ(value.elementCount, 7u);
    VM::MTP_VariantSetType(&value, 0x0000, 3);
    EXPECT_EQ(value.elementCount, 7u);
}

TEST(VariantManagerTest, EncodedSizes)
{
    struct Row {
        std::uint16_t type;
        std::uint32_t count;
        std::uint64_t size;
        std::uint32_t prefix;
    } rows[] = {{0x0006, 1, 4, 0}, {0x4004, 3, 10, 4}, {0xFFFF, 3, 7, 1}, {0xFFFF, 0, 1, 1}};
    for (const Row& row : rows) {
        MTP_VARIANT value{};
        VM::MTP_VariantSetType(&value, row.type, row.count);
        std::uint64_t size = 0;
        std::uint32_t prefix = 9;
        ASSERT_EQ(VM::MTP_GetPropValueRawSize(&value, &size, &prefix), MTP_SUCCESS);
        EXPECT_EQ(size, row.size) << row.type;
        EXPECT_EQ(prefix, row.prefix) << row.type;
    }
}

TEST(VariantManagerTest, StringValueEncodesFromTheText)
{
    MTP_VARIANT value{};
    VM::MTP_VariantSetType(&value, 0xFFFF, 40); // the count does not matter
    const std::vector<std::uint16_t> ab = utf16("AB");
    std::uint8_t buffer[16] = {};
    std::uint8_t* cursor = buffer;
    ASSERT_EQ(VM::MTP_WritePropValue(&value, &cursor, sizeof buffer, ab.data()), MTP_SUCCESS);
    const std::vector<std::uint8_t> expected = {0x03, 0x41, 0x00, 0x42, 0x00, 0x00, 0x00}; // count, 'A', 'B', 0
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, cursor), expected);
}

TEST(VariantManagerTest, FlatFormOfAUint16)
{
    MTP_VARIANT value{};
    VM::MTP_VariantSetType(&value, 0x0004, 0);
    value.v.bytes[0] = 0x34;
    value.v.bytes[1] = 0x12;
    std::uint8_t flat[kMTPVariantFlatSize];
    VM::MTP_VariantToFlat(&value, flat);
    const std::vector<std::uint8_t> expected = {
        0x04, 0x00,             // data type UINT16
        0x02, 0x00, 0x00, 0x00, // element size
        0x01, 0x00, 0x00, 0x00, // element count
        0x34, 0x12,             // value 0x1234
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // rest of the value
    };
    EXPECT_EQ(std::vector<std::uint8_t>(flat, flat + kMTPVariantFlatSize), expected);
}

TEST_F(VariantTest, ScalarAndArrayValueRoomChecks)
{
    MTP_VARIANT value{};
    std::uint32_t consumed = 0;
    feed(std::vector<std::uint8_t>(8, 1));
    EXPECT_EQ(driver->MTP_ParsePropValue(&consumed, 7, 0x0008, &value), MTP_VALUE_DOES_NOT_FIT);
    ClearQueue(&driver->fRxQueue);

    feed({0x00, 0x00, 0x00, 0x00}); // an empty array
    ASSERT_EQ(driver->MTP_ParsePropValue(&consumed, 4, 0x4006, &value), MTP_SUCCESS);
    EXPECT_EQ(consumed, 4u);
    EXPECT_EQ(value.elementCount, 0u);
    EXPECT_EQ(value.v.m_pInt8, nullptr);

    const std::vector<std::uint8_t> two = {0x02, 0x00, 0x00, 0x00, 1, 0, 0, 0, 2, 0, 0, 0};
    feed(two);
    consumed = 0;
    EXPECT_EQ(driver->MTP_ParsePropValue(&consumed, 11, 0x4006, &value), MTP_VALUE_DOES_NOT_FIT);
    ClearQueue(&driver->fRxQueue);
    feed(two);
    consumed = 0;
    ASSERT_EQ(driver->MTP_ParsePropValue(&consumed, 12, 0x4006, &value), MTP_SUCCESS);
    EXPECT_EQ(consumed, 12u);
    EXPECT_EQ(value.v.m_pInt8[4], 2);
    VM::MTP_VariantClear(&value);
    EXPECT_EQ(value.dataType, 0);
}

TEST_F(VariantTest, DevicePropDescWithoutForm)
{
    const std::vector<std::uint8_t> dataset = {
        0x01, 0x50, // DevicePropertyCode: BatteryLevel
        0x02, 0x00, // DataType: UINT8
        0x00,       // GetSet: get only
        0x64,       // FactoryDefaultValue 100
        0x50,       // CurrentValue 80
        0x00,       // FormFlag: none
    };
    feed(dataset);
    MTP_DEVICE_PROP_DESC desc{};
    MTP_DevicePropDescConstructor(&desc);
    ASSERT_EQ(driver->MTP_ParseRawDevicePropDescData(&desc, 8), MTP_SUCCESS);
    EXPECT_EQ(desc.PropertyCode, 0x5001);
    EXPECT_EQ(desc.FactoryDefaultValue.v.bytes[0], 100);
    EXPECT_EQ(desc.CurrentValue.v.bytes[0], 80);
    MTP_DevicePropDescDestructor(&desc);

    feed(dataset);
    MTP_DevicePropDescConstructor(&desc);
    EXPECT_EQ(driver->MTP_ParseRawDevicePropDescData(&desc, 7), MTP_DATA_TOO_SHORT);
    MTP_DevicePropDescDestructor(&desc);
}

TEST_F(VariantTest, DevicePropDescEnumeration)
{
    const std::vector<std::uint8_t> dataset = {
        0x07, 0x50,             // DevicePropertyCode
        0x04, 0x00,             // DataType: UINT16
        0x01,                   // GetSet: get and set
        0x01, 0x00,             // FactoryDefaultValue
        0x02, 0x00,             // CurrentValue
        0x02,                   // FormFlag: enumeration
        0x03, 0x00,             // NumberOfValues
        0x01, 0x00, 0x02, 0x00, 0x03, 0x00, // values
    };
    feed(dataset);
    MTP_DEVICE_PROP_DESC desc{};
    MTP_DevicePropDescConstructor(&desc);
    ASSERT_EQ(driver->MTP_ParseRawDevicePropDescData(&desc, std::uint32_t(dataset.size())), MTP_SUCCESS);
    ASSERT_EQ(desc.EnumCount, 3u);
    EXPECT_EQ(desc.EnumValues[2].elementCount, 1u);
    EXPECT_EQ(desc.EnumValues[2].v.bytes[0], 3);
    MTP_DevicePropDescDestructor(&desc);
    MTP_DevicePropDescDestructor(&desc);
    EXPECT_EQ(desc.EnumValues, nullptr);

    // An enumeration that promises 60000 values in eight bytes is refused before allocating.
    feed({0x07, 0x50, 0x04, 0x00, 0x01, 0x01, 0x00, 0x02, 0x00, 0x02, 0x60, 0xEA, 0x01, 0x00});
    MTP_DevicePropDescConstructor(&desc);
    EXPECT_EQ(driver->MTP_ParseRawDevicePropDescData(&desc, 14), MTP_VALUE_DOES_NOT_FIT);
    EXPECT_EQ(desc.EnumValues, nullptr);
    MTP_DevicePropDescDestructor(&desc);
}

TEST_F(VariantTest, ObjectPropDescEnumerationForm)
{
    const std::vector<std::uint8_t> dataset = {
        0x03, 0xDC,             // ObjectPropertyCode: ProtectionStatus
        0x04, 0x00,             // DataType: UINT16
        0x00,                   // GetSet
        0x00, 0x00,             // DefaultValue
        0x00, 0x00, 0x00, 0x00, // GroupCode
        0x02,                   // FormFlag: enumeration
        0x02, 0x00,             // NumberOfValues
        0x00, 0x00, 0x01, 0x80, // values 0x0000, 0x8001
    };
    feed(dataset);
    MTP_OBJECT_PROP_DESC desc{};
    MTP_ObjectPropDescConstructor(&desc);
    ASSERT_EQ(driver->MTP_ParseRawObjectPropDescData(&desc, std::uint32_t(dataset.size())), MTP_SUCCESS);
    EXPECT_EQ(desc.FormFlag, 2);
    ASSERT_EQ(desc.EnumCount, 2u);
    EXPECT_EQ(desc.EnumValues[1].v.bytes[1], 0x80);
    MTP_ObjectPropDescDestructor(&desc);
}

TEST_F(VariantTest, ObjectPropDescRegularExpressionForm)
{
    const std::vector<std::uint8_t> dataset = {
        0x07, 0xDC,                   // ObjectPropertyCode: ObjectFileName
        0xFF, 0xFF,                   // DataType: string
        0x01,                         // GetSet: get and set
        0x00,                         // DefaultValue: empty
        0x00, 0x00, 0x00, 0x00,       // GroupCode
        0x05,                         // FormFlag: regular expression
        0x02, 0x2A, 0x00, 0x00, 0x00, // RegEx "*"
    };
    feed(dataset);
    MTP_OBJECT_PROP_DESC desc{};
    MTP_ObjectPropDescConstructor(&desc);
    ASSERT_EQ(driver->MTP_ParseRawObjectPropDescData(&desc, std::uint32_t(dataset.size())), MTP_SUCCESS);
    EXPECT_EQ(desc.RegularExpression.dataType, 0xFFFF);
    EXPECT_EQ(desc.RegularExpression.elementCount, 2u);
    EXPECT_EQ(reinterpret_cast<std::uint16_t*>(desc.RegularExpression.v.m_pInt8)[0], u'*');
    MTP_ObjectPropDescDestructor(&desc);
    EXPECT_TRUE(slept.empty());
}

TEST_F(VariantTest, ObjectPropDescShortAndUnknownForms)
{
    MTP_OBJECT_PROP_DESC desc{};
    MTP_ObjectPropDescConstructor(&desc);
    feed({0x04, 0xDC, 0x06, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00});
    EXPECT_EQ(driver->MTP_ParseRawObjectPropDescData(&desc, 9), MTP_VALUE_DOES_NOT_FIT); // ends after DefaultValue
    MTP_ObjectPropDescDestructor(&desc);
    ClearQueue(&driver->fRxQueue);

    MTP_ObjectPropDescConstructor(&desc);
    feed({0x04, 0xDC, 0x06, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0xA5, 0xA5, 0xA5, 0xA5});
    EXPECT_EQ(driver->MTP_ParseRawObjectPropDescData(&desc, 18), MTP_SUCCESS);
    EXPECT_EQ(left(), 0u); // the unknown form is drained
    EXPECT_EQ(slept, (std::vector<long long>{500, 500}));
    MTP_ObjectPropDescDestructor(&desc);
}

TEST_F(VariantTest, EnumerationRunningPastTheDatasetIsReleased)
{
    MTP_VARIANT* list = nullptr;
    std::uint32_t count = 9;
    std::uint32_t consumed = 0;
    feed({0x02, 0x00, 0x02, 0x41, 0x00, 0x00, 0x00, 0x05, 0x41, 0x00});
    EXPECT_NE(driver->MTP_ParsePropEnumValues(&consumed, 10, 0xFFFF, &list, &count), MTP_SUCCESS);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, 0u);
}

TEST_F(VariantTest, ObjectPropListWalkers)
{
    const std::vector<std::uint8_t> list = {
        0x01, 0x00, 0x00, 0x00, 0x04, 0xDC, 0x06, 0x00, // handle 1, ObjectSize, UINT32
        0x00, 0x10, 0x00, 0x00,                         //   4096
        0x01, 0x00, 0x00, 0x00, 0x07, 0xDC, 0xFF, 0xFF, // handle 1, ObjectFileName, string
        0x05, 0x61, 0x00, 0x2E, 0x00, 0x62, 0x00, 0x63, 0x00, 0x00, 0x00, //   "a.bc"
        0x01, 0x00, 0x00, 0x00, 0x03, 0xDC, 0x04, 0x00, // handle 1, ProtectionStatus, UINT16
        0x01, 0x80,                                     //   0x8001
    };
    const auto length = std::uint32_t(list.size());
    std::uint32_t handle = 0;
    std::uint16_t property = 0;
    std::uint32_t size = 0;
    ASSERT_EQ(driver->GetObjectPropListElementSize(list.data(), length, &handle, &property, 2, &size), kIOReturnSuccess);
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(property, 0xDC03);
    std::uint8_t value[16] = {};
    EXPECT_EQ(driver->GetObjectPropListElement(list.data(), length, 2, &handle, &property, value, 4), kIOReturnNotAligned);
    ASSERT_EQ(driver->GetObjectPropListElementSize(list.data(), length, &handle, &property, 1, &size), kIOReturnSuccess);
    EXPECT_EQ(size, 10u);
    ASSERT_EQ(driver->GetObjectPropListElement(list.data(), length, 1, &handle, &property, value, 10), kIOReturnSuccess);
    EXPECT_EQ(value[0], 0x61); // without the count byte
    EXPECT_EQ(driver->GetObjectPropListElementSize(list.data(), length, &handle, &property, 3, &size), kIOReturnUnderrun);
    EXPECT_EQ(driver->GetObjectPropListElementSize(list.data(), length - 1, &handle, &property, 2, &size),
              kIOReturnUnderrun);
}

} // namespace
} // namespace qxmtp::test
