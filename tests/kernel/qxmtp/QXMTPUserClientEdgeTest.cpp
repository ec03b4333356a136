// The user client's edges: lists with bad indices, writes with short or odd
// values, property lists larger than an inline structure, raw transactions
// the caller assembles, and a cancel that shuts out other threads.
#include "UserClientFixture.h"

#include <thread>

namespace qxmtp::test {
namespace {

using EdgeTest = UserClientTest;

TEST_F(EdgeTest, ListEdges)
{
    setLogLevel(kQXLogBugs);
    openAndStartSession(*client);
    // No objects: the handle list's output is 4096 bytes, which is inline, so it is refused.
    ASSERT_EQ(phase(*client, kMTPGetObjectHandlesPrepare, {0xFFFFFFFF, 0, 0}).out[0], 0x2001u);
    const CallResult empty = phase(*client, kMTPGetObjectHandlesSize);
    EXPECT_EQ(empty.out[0], 0u);
    EXPECT_EQ(empty.out[1], 4096u);
    EXPECT_EQ(phase(*client, kMTPGetObjectHandlesData, {}, {}, 4096).ret, kIOReturnBadArgument);
    EXPECT_TRUE(log.has("structureOutputDescriptor is NULL"));

    // An object property list of three elements: index 3 is refused, index 2 is the parent.
    const std::uint32_t handle = responder->addObject(MtpObject{0x00010001, 9, "f.txt", bytesOf({1, 2, 3}), 0});
    const CallResult list = phase(*client, kMTPGetObjectPropListPrepare, {handle, 0, 0xFFFF, 0, 0});
    ASSERT_EQ(list.out[0], 0x2001u);
    ASSERT_EQ(list.out[1], 3u);
    EXPECT_EQ(phase(*client, kMTPGetObjectPropListSize, {3}).ret, kIOReturnBadArgument);
    const CallResult parentSize = phase(*client, kMTPGetObjectPropListSize, {2});
    ASSERT_EQ(parentSize.ret, kIOReturnSuccess);
    EXPECT_EQ(parentSize.out[0], 4u);
    EXPECT_EQ(parentSize.out[1], 0xDC0Bu);
    EXPECT_EQ(parentSize.out[2], handle);
    EXPECT_EQ(phase(*client, kMTPGetObjectPropListData, {2}, {}, 4).bytes, le32(9));
    // The name (element 0) with one byte too few: refused, the output all zeros.
    ASSERT_EQ(phase(*client, kMTPGetObjectPropListSize, {0}).out[0], 12u);
    const CallResult shortName = call(*client, kMTPGetObjectPropListData, {63, 0}, {}, 11);
    EXPECT_EQ(shortName.ret, kIOReturnBadArgument); // the armed size refuses it first
    // Release needs its marker; another list read takes the one list buffer.
    EXPECT_EQ(phase(*client, kMTPGetObjectPropListRelease, {0}).ret, kIOReturnError);
    EXPECT_EQ(phase(*client, kMTPGetObjectPropListSize, {0}).ret, kIOReturnSuccess);
    ASSERT_EQ(phase(*client, kMTPGetStorageIDsPrepare).ret, kIOReturnSuccess);
    ASSERT_EQ(phase(*client, kMTPGetStorageIDsData, {}, {}, 8).out[0], 2u);
    EXPECT_EQ(phase(*client, kMTPGetObjectPropListSize, {0}).ret, kIOReturnBadArgument);
    ASSERT_EQ(phase(*client, kMTPGetObjectPropListPrepare, {handle, 0, 0xFFFF, 0, 0}).out[1], 3u);
    EXPECT_EQ(phase(*client, kMTPGetObjectPropListRelease, {0xFFFFFFFF}).ret, kIOReturnSuccess);
    EXPECT_EQ(phase(*client, kMTPGetObjectPropListSize, {0}).ret, kIOReturnBadArgument);

    // GetNumObjects never touches the latch.
    const CallResult number = phase(*client, kMTPGetNumObjects, {0x00010001, 0, 0});
    EXPECT_EQ(number.out[0], 0x2001u);
    EXPECT_EQ(number.out[1], 1u);
}

// A data call made without its size call is not held to the list's length: an
// output too short for the list is refused, never a part of it passed off as all.
TEST_F(EdgeTest, AListThatDoesNotFitItsOutputIsRefused)
{
    setLogLevel(kQXLogBugs);
    openAndStartSession(*client);
    struct Case {
        std::uint32_t prepare;
        std::uint64_t argument;
        std::uint32_t data;
        int listBytes;
    };
    for (const Case& c : {Case{kMTPGetStorageIDsPrepare, 0, kMTPGetStorageIDsData, 8},
                          Case{kMTPGetObjectPropsSupportedPrepare, 0x3000, kMTPGetObjectPropsSupportedData, 10}}) {
        SCOPED_TRACE(c.data);
        ASSERT_EQ(phase(*client, c.prepare, {c.argument}).out[0], 0x2001u);
        const CallResult cut = phase(*client, c.data, {}, {}, 2);
        EXPECT_EQ(cut.ret, kIOReturnVMError);
        EXPECT_EQ(cut.out[0], 0u) << "no count for a list not delivered";
        EXPECT_TRUE(log.has("copied not completed. expect " + std::to_string(c.listBytes) + ", outcome 2"));
    }
}

TEST_F(EdgeTest, PropertyWrites)
{
    openAndStartSession(*client);
    // A UINT32 device property: a 16-byte data container.
    ASSERT_EQ(phase(*client, kMTPSetDevicePropValuePrepare, {0xD401}).ret, kIOReturnSuccess);
    ASSERT_EQ(phase(*client, kMTPSetDevicePropValueSize, {0x0006, 1, 4}).out[0], 0x2000u);
    const CallResult set = phase(*client, kMTPSetDevicePropValueData, {}, le32(0xCAFEBABE));
    ASSERT_EQ(set.ret, kIOReturnSuccess);
    EXPECT_EQ(set.out[0], 0x2001u);
    const std::vector<std::uint8_t> tid = le32(std::uint32_t(call(*client, kMTPGetTransactionID, {1}).out[0]));
    EXPECT_EQ(responder->dataPhases().back(), bytesOf({
                                                  0x10, 0x00, 0x00, 0x00, // container length
                                                  0x02, 0x00,             // type: data
                                                  0x16, 0x10,             // SetDevicePropValue
                                                  tid[0], tid[1], tid[2], tid[3], // transaction id
                                                  0xBE, 0xBA, 0xFE, 0xCA, // the value
                                              }));

    // A string of three units without its zero unit is refused before anything is sent.
    const std::uint32_t handle = responder->addObject(MtpObject{0x00010001, 0, "x", {}, 0});
    ASSERT_EQ(phase(*client, kMTPSetObjectPropValuePrepare, {handle, 0xDC07}).ret, kIOReturnSuccess);
    ASSERT_EQ(phase(*client, kMTPSetObjectPropValueSize, {0xFFFF, 4, 6}).ret, kIOReturnSuccess);
    const std::size_t phases = responder->dataPhases().size();
    EXPECT_EQ(phase(*client, kMTPSetObjectPropValueData, {}, bytesOf({'a', 0, 'b', 0, 'c', 0})).ret,
              kIOReturnBadArgument);
    EXPECT_EQ(responder->dataPhases().size(), phases);
    // With its zero unit: 12 + 9 bytes (count byte and four units).
    ASSERT_EQ(phase(*client, kMTPSetObjectPropValueSize, {0xFFFF, 4, 8}).ret, kIOReturnSuccess);
    const CallResult named = phase(*client, kMTPSetObjectPropValueData, {}, units("abc"));
    ASSERT_EQ(named.ret, kIOReturnSuccess);
    EXPECT_EQ(named.out[0], 0x2001u);
    EXPECT_EQ(responder->dataPhases().back().size(), 21u);

    // No references: the count alone.
    ASSERT_EQ(phase(*client, kMTPSetObjectReferencesPrepare, {handle}).ret, kIOReturnSuccess);
    ASSERT_EQ(phase(*client, kMTPSetObjectReferencesSize, {0}).ret, kIOReturnSuccess);
    const CallResult references = phase(*client, kMTPSetObjectReferencesData, {0});
    ASSERT_EQ(references.ret, kIOReturnSuccess);
    EXPECT_EQ(references.out[0], 0x2001u);
    EXPECT_EQ(responder->dataPhases().back().size(), 16u);
}

TEST_F(EdgeTest, ObjectInfoFieldSizes)
{
    openAndStartSession(*client);
    ASSERT_EQ(phase(*client, kMTPSendObjectInfoPrepare, {0x00010001, 0}).ret, kIOReturnSuccess);
    struct Row {
        std::uint32_t field;
        std::uint32_t size;
        std::uint16_t code;
    };
    for (const Row& row : {Row{3, 4, 0x201D}, Row{3, 8, 0x2000}, Row{1, 2, 0x2000}, Row{15, 20, 0x2000},
                           Row{15, 21, 0x201D}, Row{16, 512, 0x201D}, Row{18, 510, 0x2000}}) {
        const CallResult size = phase(*client, kMTPSendObjectInfoSize, {row.field, row.size});
        EXPECT_EQ(size.ret, kIOReturnSuccess);
        EXPECT_EQ(size.out[0], row.code) << row.field << " " << row.size;
    }
    // Filename has 10 units now; a caller that leaves out the terminator still sends a terminated name.
    ASSERT_EQ(phase(*client, kMTPSendObjectInfoSize, {15, 20}).ret, kIOReturnSuccess);
    std::vector<std::uint8_t> name;
    for (int i = 0; i < 10; ++i) {
        name.push_back('n');
        name.push_back(0);
    }
    ASSERT_EQ(phase(*client, kMTPSendObjectInfoSize, {18, 0}).ret, kIOReturnSuccess);
    ASSERT_EQ(phase(*client, kMTPSendObjectInfoSize, {15, 20}).ret, kIOReturnSuccess);
    const CallResult sent = phase(*client, kMTPSendObjectInfoData, {15, 1}, name);
    ASSERT_EQ(sent.ret, kIOReturnSuccess);
    EXPECT_EQ(sent.out[0], 0x2001u);
    EXPECT_EQ(responder->object(std::uint32_t(sent.out[1]))->name, "nnnnnnnnn");
}

TEST_F(EdgeTest, PropertyListLargerThanAnInlineStructure)
{
    setLogLevel(kQXLogError);
    openAndStartSession(*client);
    ASSERT_EQ(phase(*client, kMTPSendObjectPropListPrepare, {0x00010001, 0, 0x3000, 0, 5000}).ret, kIOReturnSuccess);
    ASSERT_EQ(phase(*client, kMTPSendObjectPropListSize, {5000}).ret, kIOReturnSuccess);
    const std::vector<std::uint8_t> list = pattern(5000);
    const CallResult sent = phase(*client, kMTPSendObjectPropListData, {7}, list);
    ASSERT_EQ(sent.ret, kIOReturnSuccess);
    EXPECT_EQ(sent.out[0], 0x2001u);
    EXPECT_EQ(sent.out[1], 0x00010001u);
    EXPECT_EQ(sent.out[3], 0x77u);
    EXPECT_FALSE(client->failureLatched());
    const std::vector<std::uint8_t> phaseBytes = responder->dataPhases().back();
    ASSERT_EQ(phaseBytes.size(), 12u + 4 + 5000);
    EXPECT_EQ(std::vector<std::uint8_t>(phaseBytes.begin() + 12, phaseBytes.begin() + 16), le32(7));
    EXPECT_TRUE(std::equal(list.begin(), list.end(), phaseBytes.begin() + 16));
}

TEST_F(EdgeTest, RawTransactionWithAVendorOperation)
{
    setLogLevel(kQXLogInfo);
    openAndStartSession(*client);
    responder->setCustomAnswer(0x9501, pattern(300));
    const CallResult id = call(*client, kMTPGetTransactionID, {0});
    const CallResult next = call(*client, kMTPGetTransactionID, {0});
    EXPECT_EQ(next.out[0], id.out[0] + 1);
    EXPECT_EQ(call(*client, kMTPGetTransactionID, {2}).ret, kIOReturnBadArgument);

    const std::size_t commands = responder->commands().size();
    std::vector<std::uint8_t> tooLong = {
        0x28, 0x00, 0x00, 0x00, // length 40: longer than the image
        0x01, 0x00,             // type: command
        0x01, 0x95,             // vendor operation
    };
    const std::vector<std::uint8_t> tid = le32(std::uint32_t(next.out[0]));
    tooLong.insert(tooLong.end(), tid.begin(), tid.end());
    tooLong.resize(32, 0);
    EXPECT_EQ(call(*client, kMTPSendRequest, {}, tooLong).ret, kIOReturnBadArgument);
    EXPECT_EQ(responder->commands().size(), commands);

    std::vector<std::uint8_t> image = tooLong;
    image[0] = 0x10; // one parameter
    image[12] = 0x2A;
    ASSERT_EQ(call(*client, kMTPSendRequest, {}, image).ret, kIOReturnSuccess);
    ASSERT_EQ(responder->commands().size(), commands + 1);
    EXPECT_EQ(responder->commands().back().code, 0x9501);
    EXPECT_EQ(responder->commands().back().params, std::vector<std::uint32_t>{0x2A});
    EXPECT_EQ(call(*client, kMTPGetTransactionID, {1}).out[0], next.out[0]);

    const CallResult data = call(*client, kMTPRecvData, {}, {}, 512);
    ASSERT_EQ(data.ret, kIOReturnSuccess);
    ASSERT_EQ(data.out[0], 312u);
    EXPECT_EQ(std::vector<std::uint8_t>(data.bytes.begin() + 12, data.bytes.begin() + 312), pattern(300));
    const CallResult response = call(*client, kMTPRecvResponse, {}, {}, 32);
    ASSERT_EQ(response.ret, kIOReturnSuccess);
    EXPECT_EQ(std::vector<std::uint8_t>(response.bytes.begin(), response.bytes.begin() + 12),
              bytesOf({
                  0x0C, 0x00, 0x00, 0x00, // length
                  0x03, 0x00,             // type: response
                  0x01, 0x20,             // OK
                  tid[0], tid[1], tid[2], tid[3],
              }));

    // No input: a zero-length packet. Data of any length passes the count check.
    EXPECT_EQ(call(*client, kMTPSendData).ret, kIOReturnSuccess);
    EXPECT_TRUE(log.has("Size 0, So, assume ZLP"));
    EXPECT_EQ(call(*client, kMTPSendData, {}, pattern(100000)).ret, kIOReturnSuccess);
    EXPECT_EQ(client->methodEntry(kMTPSendData).checkStructureInputSize, 100000u);
    const CallResult locationId = call(*client, kMTPGetLocationID);
    EXPECT_EQ(locationId.out[0], location);
}

TEST_F(EdgeTest, CallsDuringACancelAreRefusedThenPass)
{
    openAndStartSession(*client);
    std::mutex lock;
    std::condition_variable changed;
    bool inCancel = false;
    bool release = false;
    driver->setSleeper([&](std::chrono::milliseconds) {
        std::unique_lock<std::mutex> guard(lock);
        inCancel = true;
        changed.notify_all();
        changed.wait_for(guard, std::chrono::seconds(30), [&] { return release; });
    });
    std::thread canceller([&] { EXPECT_EQ(call(*client, kMTPCancelV2).ret, kIOReturnSuccess); });
    {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(30), [&] { return inCancel; }));
    }
    EXPECT_EQ(call(*client, kMTPRecvResponse, {}, {}, 32).ret, static_cast<IOReturn>(0xE3FF82BD));
    EXPECT_EQ(call(*client, kMTPIOCancelResponse, {70}).ret, static_cast<IOReturn>(0xE3FF82BD));
    {
        std::lock_guard<std::mutex> guard(lock);
        release = true;
        changed.notify_all();
    }
    canceller.join();
    EXPECT_EQ(responder->cancelRequests().size(), 1u);

    // After it, a raw transaction runs to its response.
    const CallResult id = call(*client, kMTPGetTransactionID, {0});
    std::vector<std::uint8_t> image = {
        0x0C, 0x00, 0x00, 0x00, // length: no parameters
        0x01, 0x00,             // type: command
        0x06, 0x10,             // GetNumObjects
    };
    const std::vector<std::uint8_t> tid = le32(std::uint32_t(id.out[0]));
    image.insert(image.end(), tid.begin(), tid.end());
    image.resize(32, 0);
    ASSERT_EQ(call(*client, kMTPSendRequest, {}, image).ret, kIOReturnSuccess);
    const CallResult response = call(*client, kMTPRecvResponse, {}, {}, 32);
    EXPECT_EQ(response.ret, kIOReturnSuccess);
    EXPECT_EQ(response.bytes[6], 0x01);
    EXPECT_EQ(response.bytes[7], 0x20);
    // The cancel in steps reports the device's status.
    const CallResult status = call(*client, kMTPIOCancelResponse, {70});
    EXPECT_EQ(status.ret, kIOReturnSuccess);
    EXPECT_EQ(status.out[0], 0x2001u);
}

} // namespace
} // namespace qxmtp::test
