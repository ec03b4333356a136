// The session, enumeration and property operations against the simulated
// phone, which encodes its datasets with its own code.
#include "SessionFixture.h"

namespace qxmtp::test {
namespace {

using OperationsTest = SessionTest;

struct Args {
    std::uint64_t in[2] = {};
    std::uint64_t out[3] = {};
    ExternalMethodArguments args;
    Args(std::uint64_t action, std::uint64_t field, void* output = nullptr, std::uint32_t size = 0)
    {
        in[0] = action;
        in[1] = field;
        args.scalarInput = in;
        args.scalarInputCount = 2;
        args.scalarOutput = out;
        args.scalarOutputCount = 3;
        args.structureOutput = output;
        args.structureOutputSize = size;
    }
};

TEST_F(OperationsTest, SessionOpensOnceAndClosingResetsIt)
{
    IOReturn result = kIOReturnError;
    EXPECT_EQ(openSession(2, &result), 0x201E);
    EXPECT_EQ(result, kIOReturnSuccess);
    EXPECT_EQ(driver->sessionId, 1u);
    EXPECT_EQ(responder->commands().size(), 1u); // nothing sent the second time
    EXPECT_EQ(responder->commands()[0].transactionId, 0u);

    Args close(0, 0);
    ASSERT_EQ(QXMTPDriver::sCloseSession(driver.get(), nullptr, &close.args), kIOReturnSuccess);
    EXPECT_EQ(close.out[0], 0x2001u);
    EXPECT_EQ(driver->sessionId, 0u);
    EXPECT_EQ(driver->nextTransactionId, 1u);
}

TEST_F(OperationsTest, DeviceInfoIsCachedAndServedByField)
{
    Args prepare(4, 0);
    ASSERT_EQ(QXMTPDriver::sGetDeviceInfo(driver.get(), nullptr, &prepare.args), kIOReturnSuccess);
    EXPECT_EQ(prepare.out[0], 0x2001u);

    Args size(5, 11); // Model "NT-H700": seven units and the terminator
    ASSERT_EQ(driver->getDeviceInfo(&size.args), kIOReturnSuccess);
    EXPECT_EQ(size.out[0], 16u);
    Args unknown(5, 14);
    ASSERT_EQ(driver->getDeviceInfo(&unknown.args), kIOReturnSuccess);
    EXPECT_EQ(unknown.out[0], 0xFFFFFFFFu);

    Args opsSize(5, 5);
    driver->getDeviceInfo(&opsSize.args);
    const auto bytes = std::uint32_t(opsSize.out[0]);
    std::vector<std::uint8_t> ops(bytes);
    Args data(6, 5, ops.data(), bytes);
    ASSERT_EQ(driver->getDeviceInfo(&data.args), kIOReturnSuccess);
    EXPECT_EQ(data.out[0], bytes / 2);
    EXPECT_EQ(data.out[1], 2u);
    EXPECT_EQ(ops[0], 0x01); // GetDeviceInfo, little-endian
    EXPECT_EQ(ops[1], 0x10);
    Args tooSmall(6, 5, ops.data(), bytes - 1);
    EXPECT_EQ(driver->getDeviceInfo(&tooSmall.args), kIOReturnInvalid);
    Args wrong(7, 0);
    EXPECT_EQ(driver->getDeviceInfo(&wrong.args), kIOReturnInvalid);
}

TEST_F(OperationsTest, StoragesAndObjects)
{
    std::uint16_t code = 0;
    MTP_STORAGE_INFO_EX storage{};
    ASSERT_EQ(driver->GetStorageInfo(0x00010001, &storage, &code), kIOReturnSuccess);
    EXPECT_EQ(storage.MaxCapacity, 64ull << 30);
    EXPECT_EQ(storage.StorageDescriptionLength, 6);
    MTP_StorageInfoDestructor(&storage);

    MtpObject a;
    a.name = "a";
    MtpObject b;
    b.name = "b";
    const std::uint32_t first = responder->addObject(a);
    responder->addObject(b);
    std::uint32_t* handles = nullptr;
    std::uint32_t count = 0;
    EXPECT_EQ(driver->GetObjectHandles(0xFFFFFFFF, 0xFFFF, 0, nullptr, &count, &code), kIOReturnBadArgument);
    ASSERT_EQ(driver->GetObjectHandles(0xFFFFFFFF, 0xFFFF, 0, &handles, &count, &code), kIOReturnSuccess);
    EXPECT_EQ(count, 2u);
    IOFree(handles, count * 4);
    EXPECT_EQ(responder->commands().back().params[1], 0x0000FFFFu);
    std::uint32_t number = 0;
    ASSERT_EQ(driver->GetNumObjects(0xFFFFFFFF, 0xFFFFFFFF, 0, &number, &code), kIOReturnSuccess);
    EXPECT_EQ(number, 2u);
    EXPECT_EQ(responder->commands().back().params[1], 0xFFFFFFFFu);

    // References: four bytes of count and two handles behind a reserved header.
    std::vector<std::uint8_t> container(12);
    for (std::uint32_t value : {2u, 7u, 9u})
        for (int i = 0; i < 4; ++i)
            container.push_back(std::uint8_t(value >> (8 * i)));
    ASSERT_EQ(driver->SetObjectReferences(kMTPActionRequest, first, nullptr, 0, &code), kIOReturnSuccess);
    ASSERT_EQ(driver->SetObjectReferences(kMTPActionDataOut, 0, container.data(), 12, &code), kIOReturnSuccess);
    EXPECT_EQ(code, 0x2001);
    ASSERT_EQ(driver->GetObjectReferences(first, &handles, &count, &code), kIOReturnSuccess);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(handles[1], 9u);
    IOFree(handles, count * 4);
    EXPECT_EQ(driver->SetObjectReferences(kMTPActionResponse, 0, nullptr, 0, &code), kIOReturnInvalid);

    ASSERT_EQ(driver->DeleteObject(first, 0, &code), kIOReturnSuccess);
    EXPECT_EQ(code, 0x2001);
    EXPECT_FALSE(responder->object(first));
}

TEST_F(OperationsTest, AnArrayCountThePayloadCannotHoldIsRefused)
{
    MtpResponder::Misbehaviour misbehaviour;
    misbehaviour.storageIdCountOverride = 0x40000000;
    responder->setMisbehaviour(misbehaviour);
    std::uint32_t* ids = nullptr;
    std::uint32_t count = 0;
    std::uint16_t code = 0;
    EXPECT_EQ(driver->GetStorageIDs(&ids, &count, &code), kIOReturnUnformattedMedia);
    EXPECT_EQ(ids, nullptr);
    EXPECT_EQ(count, 0u);
}

TEST_F(OperationsTest, ADatasetLargerThanTheRingIsRefusedAndTheSessionGoesOn)
{
    // A handle list longer than the receive ring holds (four bytes a handle).
    const std::uint32_t objects = std::uint32_t(kQXRingSize / 4 + 1000);
    for (std::uint32_t i = 0; i < objects; ++i) {
        MtpObject object;
        object.name = "o";
        responder->addObject(object);
    }
    std::uint32_t* handles = nullptr;
    std::uint32_t count = 0;
    std::uint16_t code = 0;
    EXPECT_NE(driver->GetObjectHandles(0xFFFFFFFF, 0xFFFF, 0, &handles, &count, &code), kIOReturnSuccess);
    EXPECT_EQ(handles, nullptr);

    // What the phone had queued is gone: the next transactions read their own answers.
    for (int i = 0; i < 2; ++i) {
        std::uint32_t number = 0;
        ASSERT_EQ(driver->GetNumObjects(0xFFFFFFFF, 0xFFFFFFFF, 0, &number, &code), kIOReturnSuccess);
        EXPECT_EQ(code, 0x2001);
        EXPECT_EQ(number, objects);
    }
}

TEST_F(OperationsTest, PropertyReads)
{
    MtpObject object;
    object.name = "song.mp3";
    object.data = pattern(300);
    const std::uint32_t handle = responder->addObject(object);
    std::uint16_t code = 0;

    std::uint16_t* codes = nullptr;
    std::uint32_t count = 0;
    ASSERT_EQ(driver->GetObjectPropsSupported(0x3000, &codes, &count, &code), kIOReturnSuccess);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(codes[3], 0xDC07);
    IOFree(codes, count * 2);

    MTP_DEVICE_PROP_DESC device{};
    ASSERT_EQ(driver->GetDevicePropDesc(&device, 0x5001, &code), kIOReturnSuccess);
    EXPECT_EQ(device.FormFlag, 1);
    EXPECT_EQ(device.CurrentValue.v.bytes[0], 80);
    EXPECT_EQ(device.RangeMax.v.bytes[0], 100);
    MTP_DevicePropDescDestructor(&device);

    MTP_OBJECT_PROP_DESC desc{};
    ASSERT_EQ(driver->GetObjectPropDesc(&desc, 0xDC07, 0x3000, &code), kIOReturnSuccess);
    EXPECT_EQ(desc.DataType, 0xFFFF);
    MTP_ObjectPropDescDestructor(&desc);

    MTP_VARIANT value{};
    ASSERT_EQ(driver->GetObjectPropValue(handle, 0xDC07, 0xFFFF, &value, &code), kIOReturnSuccess);
    EXPECT_EQ(value.elementCount, 9u);
    CBronTelMTPVariantMangager::MTP_VariantClear(&value);
    ASSERT_EQ(driver->GetDevicePropValue(0x5001, 0x0002, &value, &code), kIOReturnSuccess);
    EXPECT_EQ(value.v.bytes[0], 80);

    std::uint8_t* list = nullptr;
    std::uint32_t listLength = 0;
    std::uint32_t elements = 0;
    ASSERT_EQ(driver->GetObjectPropList(handle, 0, 0xFFFF, 0, 0, &list, &listLength, &elements, &code),
              kIOReturnSuccess);
    EXPECT_EQ(responder->commands().back().params[2], 0xFFFFFFFFu);
    ASSERT_EQ(elements, 3u);
    std::uint32_t owner = 0;
    std::uint16_t property = 0;
    std::uint32_t size = 0;
    ASSERT_EQ(driver->GetObjectPropListElementSize(list, listLength, &owner, &property, 1, &size), kIOReturnSuccess);
    EXPECT_EQ(property, 0xDC04);
    std::uint64_t objectSize = 0;
    ASSERT_EQ(driver->GetObjectPropListElement(list, listLength, 1, &owner, &property,
                                               reinterpret_cast<std::uint8_t*>(&objectSize), 8),
              kIOReturnSuccess);
    EXPECT_EQ(objectSize, 300u);
    IOFree(list, listLength);
    driver->GetObjectPropList(handle, 0, 0xDC07, 0, 0, &list, &listLength, &elements, &code);
    EXPECT_EQ(responder->commands().back().params[2], 0x0000DC07u);
    IOFree(list, listLength);
}

TEST_F(OperationsTest, AnUnknownFormIsDrainedAndTheResponseStillRead)
{
    MtpResponder::Misbehaviour misbehaviour;
    misbehaviour.objectPropDescFormFlag = 6;
    responder->setMisbehaviour(misbehaviour);
    MTP_OBJECT_PROP_DESC desc{};
    std::uint16_t code = 0;
    ASSERT_EQ(driver->GetObjectPropDesc(&desc, 0xDC04, 0x3000, &code), kIOReturnSuccess);
    EXPECT_EQ(code, 0x2001);
    EXPECT_EQ(slept(), (std::vector<long long>{500, 500}));
    EXPECT_TRUE(log.has("Cant parse Form Flag(0x06)"));
    MTP_ObjectPropDescDestructor(&desc);
}

// A dataset the driver cannot parse, or one with bytes after its last field,
// costs only its own operation: the rest of its data phase is dropped, its
// response is read, and the next transaction starts on an empty pipe.
TEST_F(OperationsTest, AMalformedDatasetIsDrainedWithItsResponse)
{
    std::vector<std::uint8_t> deviceInfo;
    putU16(deviceInfo, 100);
    putU32(deviceInfo, 6);
    putU16(deviceInfo, 100);
    putString(deviceInfo, "ext");
    putU16(deviceInfo, 0);
    for (int list = 0; list < 5; ++list)
        putU16Array(deviceInfo, {0x1001});
    for (const char* text : {"Maker", "Model", "1.0", "serial"})
        putString(deviceInfo, text);
    std::vector<std::uint8_t> storageInfo;
    putU16(storageInfo, 3);
    putU16(storageInfo, 2);
    putU16(storageInfo, 0);
    putU64(storageInfo, 1000);
    putU64(storageInfo, 500);
    putU32(storageInfo, 0xFFFFFFFF);
    putString(storageInfo, "Phone");
    putString(storageInfo, "");
    std::vector<std::uint8_t> propDesc = {0x01, 0x50, 0x02, 0x00, 0x00, 50, 60, 0x00};
    // An object's information that ends after its modification date, without
    // the keywords' length byte.
    std::vector<std::uint8_t> objectInfo;
    putU32(objectInfo, 0x00010001);
    putU16(objectInfo, 0x3000);
    putU16(objectInfo, 0);
    putU32(objectInfo, 5);
    putU16(objectInfo, 0);
    for (int field = 0; field < 6; ++field)
        putU32(objectInfo, 0);
    putU32(objectInfo, 0);
    putU16(objectInfo, 0);
    putU32(objectInfo, 0);
    putU32(objectInfo, 0);
    for (const char* text : {"a.txt", "20240101T000000", "20240101T000000"})
        putString(objectInfo, text);
    const auto trailing = [](std::vector<std::uint8_t> bytes) {
        bytes.insert(bytes.end(), 16, 0xEE);
        return bytes;
    };
    const auto cut = [](std::vector<std::uint8_t> bytes, std::size_t keep) {
        bytes.resize(keep);
        return bytes;
    };

    const auto readDeviceInfo = [&] {
        Args prepare(4, 0);
        const IOReturn result = QXMTPDriver::sGetDeviceInfo(driver.get(), nullptr, &prepare.args);
        return std::pair<IOReturn, std::uint16_t>(result, std::uint16_t(prepare.out[0]));
    };
    const auto readStorageInfo = [&] {
        MTP_STORAGE_INFO_EX info{};
        std::uint16_t code = 0;
        const IOReturn result = driver->GetStorageInfo(0x00010001, &info, &code);
        MTP_StorageInfoDestructor(&info);
        return std::pair<IOReturn, std::uint16_t>(result, code);
    };
    const auto readStorageIds = [&] {
        std::uint32_t* ids = nullptr;
        std::uint32_t count = 0;
        std::uint16_t code = 0;
        const IOReturn result = driver->GetStorageIDs(&ids, &count, &code);
        if (ids)
            IOFree(ids, count * 4);
        return std::pair<IOReturn, std::uint16_t>(result, code);
    };
    const auto readPropDesc = [&] {
        MTP_DEVICE_PROP_DESC desc{};
        std::uint16_t code = 0;
        const IOReturn result = driver->GetDevicePropDesc(&desc, 0x5001, &code);
        MTP_DevicePropDescDestructor(&desc);
        return std::pair<IOReturn, std::uint16_t>(result, code);
    };
    const auto readObjectInfo = [&] {
        MTP_OBJECT_INFO_EX info{};
        std::uint16_t code = 0;
        const IOReturn result = driver->GetObjectInfo(1, &info, 4, &code);
        MTP_ObjectInfoDestructor(&info);
        return std::pair<IOReturn, std::uint16_t>(result, code);
    };
    // Three identifiers promised, two sent; one promised, three sent.
    const std::vector<std::uint8_t> shortArray = bytesOf({3, 0, 0, 0, 1, 0, 1, 0, 2, 0, 1, 0});
    const std::vector<std::uint8_t> longArray = bytesOf({1, 0, 0, 0, 1, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0});
    // A property description whose data type no property has.
    const std::vector<std::uint8_t> wrongType = {0x01, 0x50, 0x77, 0x7F, 0x00, 50, 60, 0x00};

    struct Row {
        const char* what;
        std::uint16_t operation;
        std::vector<std::uint8_t> payload;
        std::function<std::pair<IOReturn, std::uint16_t>()> read;
        IOReturn expected;
    };
    const Row rows[] = {
        {"device info cut in a string", 0x1001, cut(deviceInfo, 14), readDeviceInfo, kIOReturnUnformattedMedia},
        {"device info with trailing bytes", 0x1001, trailing(deviceInfo), readDeviceInfo, kIOReturnSuccess},
        {"storage info cut in a string", 0x1005, cut(storageInfo, 30), readStorageInfo, kIOReturnUnformattedMedia},
        {"storage info with trailing bytes", 0x1005, trailing(storageInfo), readStorageInfo, kIOReturnSuccess},
        {"array shorter than its count", 0x1004, shortArray, readStorageIds, kIOReturnUnformattedMedia},
        {"array longer than its count", 0x1004, longArray, readStorageIds, kIOReturnSuccess},
        {"property description cut in its form", 0x1014, cut(propDesc, 6), readPropDesc, kIOReturnUnformattedMedia},
        {"property description with trailing bytes", 0x1014, trailing(propDesc), readPropDesc, kIOReturnSuccess},
        {"object information without its keywords", 0x1008, objectInfo, readObjectInfo, kIOReturnUnformattedMedia},
        // Datasets of another kind than the operation's.
        {"storage info answered with a storage-id array", 0x1005, longArray, readStorageInfo, kIOReturnUnformattedMedia},
        {"device info answered with a storage info", 0x1001, storageInfo, readDeviceInfo, kIOReturnUnformattedMedia},
        {"storage-id array answered with a storage info", 0x1004, storageInfo, readStorageIds, kIOReturnUnformattedMedia},
        {"property description of an unknown data type", 0x1014, wrongType, readPropDesc, kIOReturnUnformattedMedia},
        {"object information answered with a device info", 0x1008, deviceInfo, readObjectInfo, kIOReturnUnderrun},
    };
    for (const Row& row : rows) {
        responder->setCustomAnswer(row.operation, row.payload);
        const auto [result, code] = row.read();
        EXPECT_EQ(result, row.expected) << row.what;
        EXPECT_EQ(code, 0x2001) << row.what;
        // The next transaction finds nothing of this one.
        std::uint32_t number = 0;
        std::uint16_t next = 0;
        EXPECT_EQ(driver->GetNumObjects(0xFFFFFFFF, 0, 0, &number, &next), kIOReturnSuccess) << row.what;
        EXPECT_EQ(next, 0x2001) << row.what;
    }
}

TEST_F(OperationsTest, SetObjectPropValueWritesInPoolSizedPieces)
{
    std::uint16_t code = 0;
    ASSERT_EQ(driver->SetObjectPropValue(kMTPActionRequest, 1, 0xDC07, nullptr, 0, &code), kIOReturnSuccess);
    const std::size_t before = bus.outTransfers(location).size();
    std::vector<std::uint8_t> container = pattern(200000);
    ASSERT_EQ(driver->SetObjectPropValue(kMTPActionResponse, 0, 0, container.data(), 200000, &code), kIOReturnSuccess);
    EXPECT_EQ(code, 0x2001);
    std::vector<std::uint32_t> lengths;
    for (std::size_t i = before; i < bus.outTransfers(location).size(); ++i)
        lengths.push_back(bus.outTransfers(location)[i].length);
    EXPECT_EQ(lengths, (std::vector<std::uint32_t>{81920, 81920, 36160}));
    const auto phases = responder->dataPhases();
    EXPECT_EQ(phases.back().size(), 200000u);

    // A property container of two packets is ended by a zero-length packet.
    ASSERT_EQ(driver->SetObjectPropValue(kMTPActionRequest, 1, 0xDC07, nullptr, 0, &code), kIOReturnSuccess);
    const std::size_t mark = bus.outTransfers(location).size();
    container.resize(1024);
    ASSERT_EQ(driver->SetObjectPropValue(kMTPActionResponse, 0, 0, container.data(), 1024, &code), kIOReturnSuccess);
    ASSERT_EQ(bus.outTransfers(location).size() - mark, 2u);
    EXPECT_EQ(bus.outTransfers(location)[mark].length, 1024u);
    EXPECT_EQ(bus.outTransfers(location)[mark + 1].length, 0u);
}

TEST_F(OperationsTest, SendObjectPropListResultsByParameterCount)
{
    // Block: StorageID, ParentObjectHandle, ObjectFormatCode, size high and low words.
    const std::vector<std::uint8_t> block = {
        0x01, 0x00, 0x01, 0x00, // StorageID
        0x00, 0x00, 0x00, 0x00, // ParentObjectHandle
        0x00, 0x30,             // ObjectFormatCode
        0x00, 0x00, 0x00, 0x00, // ObjectSize, upper 32 bits
        0x10, 0x00, 0x00, 0x00, // ObjectSize, lower 32 bits
    };
    const std::vector<std::uint8_t> list = {0x00, 0x00, 0x00, 0x00, 0x07, 0xDC, 0xFF, 0xFF, 0x02, 0x78, 0x00, 0x00, 0x00};
    struct Row {
        int params;
        std::uint32_t fourth;
        bool filled;
    } rows[] = {{4, 0, true}, {3, 0, true}, {2, 0, false}};
    for (const Row& row : rows) {
        MtpResponder::Misbehaviour misbehaviour;
        misbehaviour.sendObjectPropListParams = row.params;
        responder->setMisbehaviour(misbehaviour);
        std::uint32_t results[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        std::uint16_t code = 0;
        ASSERT_EQ(driver->SendObjectPropList(kMTPActionRequest, block.data(), 18, 0, nullptr, &code), kIOReturnSuccess);
        EXPECT_EQ(responder->commands().back().params.size(), 5u);
        EXPECT_EQ(responder->commands().back().params[4], 0x10u);
        ASSERT_EQ(driver->SendObjectPropList(kMTPActionResponse, list.data(), std::uint32_t(list.size()), 1, results,
                                             &code),
                  kIOReturnSuccess)
            << row.params;
        EXPECT_EQ(code, 0x2001);
        if (row.filled) {
            EXPECT_EQ(results[2], 0x77u) << row.params;
            EXPECT_EQ(results[3], row.fourth) << row.params;
        } else {
            EXPECT_EQ(results[0], 0xAAu);
        }
    }
    EXPECT_EQ(driver->SendObjectPropList(kMTPActionDataIn, nullptr, 0, 0, nullptr, nullptr), kIOReturnInvalid);
}

TEST_F(OperationsTest, SendObjectInfoNeedsThreeResponseParameters)
{
    MtpResponder::Misbehaviour misbehaviour;
    misbehaviour.sendObjectInfoParams = 2;
    responder->setMisbehaviour(misbehaviour);
    MTP_OBJECT_INFO_EX info{};
    std::uint32_t handle = 0x55;
    std::uint16_t code = 0;
    ASSERT_EQ(driver->SendObjectInfo(kMTPActionRequest, 0x00010001, 0, nullptr, nullptr, &code), kIOReturnSuccess);
    EXPECT_EQ(driver->SendObjectInfo(kMTPActionResponse, 0, 0, &info, &handle, &code), kIOReturnNotFound);
    EXPECT_EQ(handle, 0x55u);
    EXPECT_EQ(code, 0x2001);
    // Four empty strings: the container is the header and 56 dataset bytes.
    EXPECT_EQ(responder->dataPhases().back().size(), 68u);
}

TEST_F(OperationsTest, SetDevicePropValueAndPropList)
{
    std::uint16_t code = 0;
    std::vector<std::uint8_t> container(13, 0);
    container[12] = 50;
    ASSERT_EQ(driver->SetDevicePropValue(kMTPActionRequest, 0x5001, nullptr, 0, &code), kIOReturnSuccess);
    ASSERT_EQ(driver->SetDevicePropValue(kMTPActionResponse, 0, container.data(), 13, &code), kIOReturnSuccess);
    EXPECT_EQ(code, 0x2001);
    // Length 13, data block, SetDevicePropValue, the first transaction of the session, the value.
    EXPECT_EQ(responder->dataPhases().back(), bytesOf({0x0D, 0, 0, 0, 0x02, 0, 0x16, 0x10, 1, 0, 0, 0, 50}));

    const std::vector<std::uint8_t> list = {0x01, 0x00, 0x00, 0x00, 0x04, 0xDC, 0x06, 0x00, 0x10, 0x00, 0x00, 0x00};
    std::uint32_t result = 0xAA;
    ASSERT_EQ(driver->SetObjectPropList(kMTPActionRequest, nullptr, 0, 0, nullptr, &code), kIOReturnSuccess);
    ASSERT_EQ(driver->SetObjectPropList(kMTPActionResponse, list.data(), 12, 1, &result, &code), kIOReturnSuccess);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(responder->dataPhases().back().size(), 28u);
}


// Data phases around every multiple of 64, 512 and 1024 bytes, both ways, on
// phones of full-, high- and super-speed packets. The phone ends its read of
// a data phase only on a short or zero-length packet, so a phase of whole
// packets the driver does not end leaves the operation waiting for a
// response that never comes.
class PacketRulesTest : public SessionTest, public ::testing::WithParamInterface<std::uint16_t> {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        if (HasFatalFailure())
            return;
        // A phase left unended shows as a response that never comes.
        driver->setNoDataLimit(std::chrono::milliseconds(3000));
    }
    SimMtpPhoneOptions phoneOptions() const override
    {
        SimMtpPhoneOptions options;
        options.maxPacketSize = GetParam();
        return options;
    }
};

// Container lengths just below, at and just above each multiple (the
// object-information containers are always even).
std::vector<std::uint32_t> lengthsAround(std::initializer_list<std::uint32_t> multiples, std::uint32_t step)
{
    std::vector<std::uint32_t> lengths;
    for (std::uint32_t multiple : multiples)
        for (std::uint32_t length : {multiple - step, multiple, multiple + step})
            lengths.push_back(length);
    return lengths;
}

std::vector<std::uint16_t> utf16(const std::string& text)
{
    std::vector<std::uint16_t> units(text.begin(), text.end());
    units.push_back(0);
    return units;
}

TEST_P(PacketRulesTest, ObjectNamesGoOutAndComeBackAtEveryLength)
{
    // Out: 68 bytes and two per unit of the name and keywords, terminators included.
    for (std::uint32_t length : lengthsAround({128, 512, 1024}, 2)) {
        const std::uint32_t units = (length - 68) / 2;
        const std::uint32_t nameUnits = std::min<std::uint32_t>(units, 255);
        const std::string name(nameUnits - 1, 'n');
        const std::string keywords = units > nameUnits ? std::string(units - nameUnits - 1, 'k') : std::string();
        std::vector<std::uint16_t> nameText = utf16(name);
        std::vector<std::uint16_t> keywordText = utf16(keywords);
        MTP_OBJECT_INFO_EX info{};
        info.StorageID = 0x00010001;
        info.ObjectFormat = 0x3000;
        info.Filename = nameText.data();
        info.FilenameLength = std::uint8_t(nameText.size());
        if (!keywords.empty()) {
            info.Keywords = keywordText.data();
            info.KeywordsLength = std::uint8_t(keywordText.size());
        }
        std::uint16_t code = 0;
        std::uint32_t handle = 0;
        ASSERT_EQ(driver->SendObjectInfo(kMTPActionRequest, 0x00010001, 0, nullptr, nullptr, &code), kIOReturnSuccess);
        ASSERT_EQ(driver->SendObjectInfo(kMTPActionResponse, 0, 0, &info, &handle, &code), kIOReturnSuccess)
            << length;
        EXPECT_EQ(code, 0x2001) << length;
        EXPECT_EQ(responder->dataPhases().back().size(), length);
        ASSERT_TRUE(responder->object(handle).has_value()) << length;
        EXPECT_EQ(responder->object(handle)->name, name) << length;
    }

    // In: the phone's object information is 102 bytes and two per character of the name.
    for (std::uint32_t length : lengthsAround({128, 512}, 2)) {
        MtpObject object;
        object.name = std::string((length - 102) / 2, 'i');
        const std::uint32_t handle = responder->addObject(object);
        MTP_OBJECT_INFO_EX info{};
        std::uint16_t code = 0;
        ASSERT_EQ(driver->GetObjectInfo(handle, &info, 4, &code), kIOReturnSuccess) << length;
        EXPECT_EQ(code, 0x2001);
        EXPECT_EQ(std::string(info.Filename, info.Filename + info.FilenameLength - 1), object.name) << length;
        MTP_ObjectInfoDestructor(&info);
    }
}

TEST_P(PacketRulesTest, PropertyValuesGoOutAndComeBackAtEveryLength)
{
    for (std::uint32_t length : lengthsAround({64, 512, 1024, 2048}, 1)) {
        // Out: the caller's container, header and value.
        std::uint16_t code = 0;
        std::vector<std::uint8_t> container = pattern(length);
        ASSERT_EQ(driver->SetObjectPropValue(kMTPActionRequest, 1, 0xDC07, nullptr, 0, &code), kIOReturnSuccess);
        ASSERT_EQ(driver->SetObjectPropValue(kMTPActionResponse, 0, 0, container.data(), length, &code),
                  kIOReturnSuccess)
            << length;
        EXPECT_EQ(code, 0x2001) << length;
        EXPECT_EQ(responder->dataPhases().back().size(), length);

        // Out: a property list, its element count and elements after the header.
        const std::vector<std::uint8_t> list = pattern(length - 16, 3);
        std::uint32_t failedAt = 0xAA;
        ASSERT_EQ(driver->SetObjectPropList(kMTPActionRequest, nullptr, 0, 0, nullptr, &code), kIOReturnSuccess);
        ASSERT_EQ(driver->SetObjectPropList(kMTPActionResponse, list.data(), length - 16, 1, &failedAt, &code),
                  kIOReturnSuccess)
            << length;
        EXPECT_EQ(code, 0x2001) << length;
        EXPECT_EQ(responder->dataPhases().back().size(), length);

        // In: a byte array, its count and bytes after the header.
        const std::vector<std::uint8_t> bytes = pattern(length - 16, 7);
        std::vector<std::uint8_t> payload;
        putU32(payload, std::uint32_t(bytes.size()));
        payload.insert(payload.end(), bytes.begin(), bytes.end());
        responder->setCustomAnswer(0x1015, payload);
        MTP_VARIANT value{};
        ASSERT_EQ(driver->GetDevicePropValue(0xD401, 0x4002, &value, &code), kIOReturnSuccess) << length;
        EXPECT_EQ(code, 0x2001);
        ASSERT_EQ(value.elementCount, bytes.size()) << length;
        EXPECT_EQ(std::vector<std::uint8_t>(value.v.m_pInt8, value.v.m_pInt8 + bytes.size()), bytes) << length;
        CBronTelMTPVariantMangager::MTP_VariantClear(&value);
    }
}

INSTANTIATE_TEST_SUITE_P(PacketSizes, PacketRulesTest, ::testing::Values(64, 512, 1024));

} // namespace
} // namespace qxmtp::test
