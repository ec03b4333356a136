// A caller's whole road through the user client against the simulated phone:
// device, storages, objects, a file sent field by field and chunk by chunk,
// read back in small and large chunks, and deleted; then the phased reads'
// field images.
#include "UserClientFixture.h"

namespace qxmtp::test {
namespace {

using WalkTest = UserClientTest;

std::vector<std::uint8_t> fileBytes(std::size_t count)
{
    std::vector<std::uint8_t> out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = std::uint8_t((i * 31 + 7) ^ (i >> 9));
    return out;
}

TEST_F(WalkTest, SendReadBackAndDeleteAFile)
{
    openAndStartSession(*client);

    // DeviceInfo through the driver: the model name, with its terminator.
    ASSERT_EQ(phase(*client, kMTPGetDeviceInfoPrepare).out[0], 0x2001u);
    const CallResult modelSize = phase(*client, kMTPGetDeviceInfoSize, {11});
    ASSERT_EQ(modelSize.out[0], 16u);
    EXPECT_EQ(phase(*client, kMTPGetDeviceInfoData, {11}, {}, 16).bytes, units("NT-H700"));

    ASSERT_EQ(phase(*client, kMTPGetStorageIDsPrepare).out[0], 0x2001u);
    ASSERT_EQ(phase(*client, kMTPGetStorageIDsSize).out[0], 8u);
    const CallResult ids = phase(*client, kMTPGetStorageIDsData, {}, {}, 8);
    EXPECT_EQ(ids.bytes, bytesOf({0x01, 0x00, 0x01, 0x00, 0x02, 0x00, 0x01, 0x00}));
    EXPECT_EQ(ids.out[0], 2u);
    EXPECT_EQ(ids.out[1], 4u);
    // The list went with the copy.
    const CallResult again = phase(*client, kMTPGetStorageIDsData, {}, {}, 8);
    EXPECT_EQ(again.bytes, std::vector<std::uint8_t>(8, 0));
    EXPECT_EQ(again.out[0], 0u);

    // StorageDescription "Phone": six units with the terminator.
    ASSERT_EQ(phase(*client, kMTPGetStorageInfoPrepare, {0x00010001}).out[0], 0x2001u);
    ASSERT_EQ(phase(*client, kMTPGetStorageInfoSize, {6}).out[0], 12u);
    const CallResult description = phase(*client, kMTPGetStorageInfoData, {6}, {}, 12);
    EXPECT_EQ(description.bytes, units("Phone"));
    EXPECT_EQ(description.out[2], 6u);

    // SendObjectInfo field by field; the last field sends the dataset.
    const std::vector<std::uint8_t> file = fileBytes(200000);
    ASSERT_EQ(phase(*client, kMTPSendObjectInfoPrepare, {0x00010001, 0}).ret, kIOReturnSuccess);
    const auto field = [&](std::uint32_t index, const std::vector<std::uint8_t>& value, bool last) {
        const CallResult size = phase(*client, kMTPSendObjectInfoSize, {index, value.size()});
        EXPECT_EQ(size.out[0], 0x2000u) << index;
        return phase(*client, kMTPSendObjectInfoData, {index, last ? 1u : 0u}, value);
    };
    field(0, le32(0x00010001), false);
    field(1, bytesOf({0x00, 0x30}), false);
    std::vector<std::uint8_t> size64 = le32(std::uint32_t(file.size()));
    size64.resize(8, 0);
    field(3, size64, false);
    const CallResult sent = field(15, units("copy.bin"), true);
    ASSERT_EQ(sent.ret, kIOReturnSuccess);
    ASSERT_EQ(sent.out[0], 0x2001u);
    const std::uint32_t handle = std::uint32_t(sent.out[1]);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(responder->object(handle)->name, "copy.bin");

    // SendObject in chunks of one pool buffer; the first leaves room for the header.
    const CallResult command = phase(*client, kMTPSendObjectPrepare);
    ASSERT_EQ(command.ret, kIOReturnSuccess);
    ASSERT_EQ(command.out[0], 12u);
    std::size_t at = 0;
    for (bool first = true; at < file.size(); first = false) {
        const std::size_t room = kQXPoolBufferSize - (first ? 12 : 0);
        const std::size_t count = std::min(room, file.size() - at);
        std::vector<std::uint8_t> chunk(first ? 12 : 0, 0);
        chunk.insert(chunk.end(), file.begin() + std::ptrdiff_t(at), file.begin() + std::ptrdiff_t(at + count));
        ASSERT_EQ(phase(*client, kMTPSendObjectSize, {chunk.size()}).ret, kIOReturnSuccess);
        ASSERT_EQ(phase(*client, kMTPSendObjectData, {0, file.size(), first ? 1u : 0u}, chunk).ret, kIOReturnSuccess);
        at += count;
    }
    const CallResult stored = phase(*client, kMTPSendObjectResponse);
    ASSERT_EQ(stored.ret, kIOReturnSuccess);
    ASSERT_EQ(stored.out[0], 0x2001u);

    // The handle list (through the caller's memory) and the ObjectInfo of the new file.
    ASSERT_EQ(phase(*client, kMTPGetObjectHandlesPrepare, {0xFFFFFFFF, 0, 0}).out[0], 0x2001u);
    const CallResult listSize = phase(*client, kMTPGetObjectHandlesSize);
    ASSERT_EQ(listSize.out[0], 1u);
    ASSERT_EQ(listSize.out[1], 4100u);
    const CallResult handles = phase(*client, kMTPGetObjectHandlesData, {}, {}, 4100);
    ASSERT_EQ(handles.ret, kIOReturnSuccess);
    EXPECT_EQ(std::vector<std::uint8_t>(handles.bytes.begin(), handles.bytes.begin() + 4), le32(handle));
    EXPECT_EQ(handles.out[0], 1u);
    ASSERT_EQ(phase(*client, kMTPGetObjectInfoPrepare, {handle, 4}).out[0], 0x2001u);
    ASSERT_EQ(phase(*client, kMTPGetObjectInfoSize, {15}).out[0], 18u);
    const CallResult name = phase(*client, kMTPGetObjectInfoData, {15}, {}, 18);
    EXPECT_EQ(name.bytes, units("copy.bin"));
    EXPECT_EQ(name.out[2], 9u);

    // GetObject: small chunks inline, then large ones through the caller's memory.
    const CallResult get = phase(*client, kMTPGetObjectPrepare, {handle});
    ASSERT_EQ(get.ret, kIOReturnSuccess);
    ASSERT_EQ(get.out[0], file.size());
    std::vector<std::uint8_t> back;
    while (back.size() < file.size()) {
        const std::size_t want = std::min<std::size_t>(back.size() < 2048 ? 512 : 65536, file.size() - back.size());
        ASSERT_EQ(phase(*client, kMTPGetObjectSize, {want}).ret, kIOReturnSuccess);
        const CallResult chunk = phase(*client, kMTPGetObjectData, {}, {}, want);
        ASSERT_EQ(chunk.ret, kIOReturnSuccess);
        ASSERT_EQ(chunk.out[0], want);
        back.insert(back.end(), chunk.bytes.begin(), chunk.bytes.end());
    }
    const CallResult done = phase(*client, kMTPGetObjectResponse);
    EXPECT_EQ(done.out[0], 0x2001u);
    EXPECT_EQ(back, file);

    const CallResult deleted = phase(*client, kMTPDeleteObject, {handle, 0});
    EXPECT_EQ(deleted.out[0], 0x2001u);
    EXPECT_FALSE(responder->object(handle).has_value());
}

TEST_F(WalkTest, DataSelectorTakesAnySizeUntilItsSizePhaseArmsIt)
{
    openAndStartSession(*client);
    MtpObject object;
    object.name = "big";
    object.generatedSize = 0x12345678;
    const std::uint32_t handle = responder->addObject(object);
    ASSERT_EQ(phase(*client, kMTPGetObjectInfoPrepare, {handle, 4}).out[0], 0x2001u);

    EXPECT_EQ(phase(*client, kMTPGetObjectInfoData, {3}, {}, 16).ret, kIOReturnSuccess);
    ASSERT_EQ(phase(*client, kMTPGetObjectInfoSize, {3}).out[0], 8u);
    EXPECT_EQ(phase(*client, kMTPGetObjectInfoData, {3}, {}, 16).ret, kIOReturnBadArgument);
    const CallResult size = phase(*client, kMTPGetObjectInfoData, {3}, {}, 8);
    EXPECT_EQ(size.ret, kIOReturnSuccess);
    EXPECT_EQ(size.bytes, bytesOf({0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00, 0x00}));

    // An index beyond the record: size 0, and zeros for the data.
    EXPECT_EQ(phase(*client, kMTPGetObjectInfoSize, {19}).out[0], 0u);
    EXPECT_TRUE(log.has("WRONG FIELD ENUM VALUE 19"));
}

TEST_F(WalkTest, PropertyDescriptionFieldImages)
{
    openAndStartSession(*client);
    // DevicePropDesc of a UINT16 property: factory default a three-unit string
    // would not fit its type, so the string case uses its own property below.
    std::vector<std::uint8_t> desc;
    putU16(desc, 0xD401);         // DevicePropertyCode
    putU16(desc, 0x0004);         // DataType: UINT16
    desc.push_back(1);            // GetSet
    putU16(desc, 7);              // FactoryDefaultValue
    putU16(desc, 5);              // CurrentValue
    desc.push_back(2);            // FormFlag: enumeration
    putU16(desc, 5);              // NumberOfValues
    for (std::uint16_t v = 1; v <= 5; ++v)
        putU16(desc, v);          // SupportedValue
    responder->setCustomAnswer(0x1014, desc);

    ASSERT_EQ(phase(*client, kMTPGetDevicePropDescPrepare, {0xD401}).out[0], 0x2001u);
    ASSERT_EQ(phase(*client, kMTPGetDevicePropDescSize, {3}).out[0], 26u);
    const CallResult current = phase(*client, kMTPGetDevicePropDescData, {3}, {}, 26);
    EXPECT_EQ(current.bytes, bytesOf({
                                 0x04, 0x00,             // data type UINT16
                                 0x02, 0x00, 0x00, 0x00, // element size
                                 0x01, 0x00, 0x00, 0x00, // element count
                                 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // value, zero-padded to 16
                             }));
    EXPECT_EQ(current.out[0] + current.out[1] + current.out[2], 0u);

    ASSERT_EQ(phase(*client, kMTPGetDevicePropDescSize, {7}).out[0], 130u);
    const CallResult values = phase(*client, kMTPGetDevicePropDescData, {7}, {}, 130);
    EXPECT_EQ(values.out[0], 5u);
    EXPECT_EQ(values.out[1], 26u);
    EXPECT_EQ(values.out[2], 0u);
    EXPECT_EQ(values.bytes[4 * 26 + 10], 5);

    // A string default value: the record, then its units.
    std::vector<std::uint8_t> stringDesc;
    putU16(stringDesc, 0xD402);   // DevicePropertyCode
    putU16(stringDesc, 0xFFFF);   // DataType: string
    stringDesc.push_back(1);      // GetSet
    putString(stringDesc, "abc"); // FactoryDefaultValue
    putString(stringDesc, "");    // CurrentValue
    stringDesc.push_back(0);      // FormFlag: none
    responder->setCustomAnswer(0x1014, stringDesc);
    ASSERT_EQ(phase(*client, kMTPGetDevicePropDescPrepare, {0xD402}).out[0], 0x2001u);
    ASSERT_EQ(phase(*client, kMTPGetDevicePropDescSize, {4}).out[0], 34u);
    const CallResult factory = phase(*client, kMTPGetDevicePropDescData, {4}, {}, 34);
    std::vector<std::uint8_t> expected = bytesOf({
        0xFF, 0xFF,             // data type: string
        0x02, 0x00, 0x00, 0x00, // element size
        0x04, 0x00, 0x00, 0x00, // element count, terminator included
    });
    expected.resize(26, 0);     // no value bytes for a string
    const std::vector<std::uint8_t> text = units("abc");
    expected.insert(expected.end(), text.begin(), text.end());
    EXPECT_EQ(factory.bytes, expected);
    EXPECT_EQ(factory.out[2], 4u);
}

TEST_F(WalkTest, FailedResponseLatchesUntilAnOkAndEmptyStringValues)
{
    setLogLevel(kQXLogInfo);
    openAndStartSession(*client);
    const CallResult missing = phase(*client, kMTPGetObjectInfoPrepare, {0x777, 4});
    EXPECT_EQ(missing.out[0], 0x2009u);
    EXPECT_TRUE(log.has("F NOW. 2009"));
    EXPECT_TRUE(client->failureLatched());
    log.clear();
    const std::uint32_t handle = responder->addObject(MtpObject{0x00010001, 0, "", {}, 0});
    phase(*client, kMTPGetObjectPropValuePrepare, {handle, 0xDC07, 0xFFFF});
    EXPECT_TRUE(log.has("F ALD"));
    EXPECT_FALSE(client->failureLatched());
    // The empty name: size 0, and an empty copy succeeds.
    EXPECT_EQ(phase(*client, kMTPGetObjectPropValueSize).out[0], 0u);
    EXPECT_EQ(phase(*client, kMTPGetObjectPropValueData).ret, kIOReturnSuccess);
}

} // namespace
} // namespace qxmtp::test
