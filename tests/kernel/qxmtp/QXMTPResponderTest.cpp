// Whole transactions of the simulated phone through the driver's bulk paths,
// with the phone behaving and misbehaving, and the phone's own container bytes.
#include "DriverFixture.h"

namespace qxmtp::test {
namespace {

using ResponderTest = DriverTest;

struct Transaction {
    std::vector<std::uint8_t> payload;
    std::optional<MtpContainer> response;
};

// GetObject as the transaction engine runs it: command, data header, payload, response.
Transaction getObject(QXMTPDriver& driver, std::uint32_t handle, std::uint32_t tid)
{
    Transaction result;
    const std::vector<std::uint8_t> command = encodeParams(kMtpCommand, 0x1009, tid, {handle});
    EXPECT_EQ(driver.Write(command.data(), std::uint32_t(command.size()), nullptr, false), kIOReturnSuccess);
    driver.sentTransactionId = tid;
    EXPECT_EQ(driver.SyncRead(12), kIOReturnSuccess);
    std::vector<std::uint8_t> header(12);
    RemoveFromQueue(&driver.fRxQueue, header.data(), 12);
    const std::optional<MtpContainer> data = decodeContainer(header);
    EXPECT_TRUE(data && data->type == kMtpData);
    if (!data)
        return result;
    const std::uint32_t payloadSize = data->length - 12;
    driver.zlpExpected = data->length % driver.fInMaxPacketSize == 0;
    driver.readingContents = 1;
    EXPECT_EQ(driver.SyncRead(payloadSize), kIOReturnSuccess);
    driver.readingContents = 0;
    result.payload.resize(payloadSize);
    RemoveFromQueue(&driver.fRxQueue, result.payload.data(), payloadSize);
    driver.readingResponseHeader = 1;
    EXPECT_EQ(driver.SyncRead(12), kIOReturnSuccess);
    driver.readingResponseHeader = 0;
    driver.zlpExpected = 0;
    result.response = decodeContainer(takeRing(driver));
    return result;
}

TEST_F(ResponderTest, ObjectsArriveWholeHoweverThePhoneEndsTheDataPhase)
{
    struct Case {
        const char* what;
        std::size_t size;
        MtpResponder::Misbehaviour misbehaviour;
        std::uint32_t responseTid;
    };
    MtpResponder::Misbehaviour shortPackets;
    shortPackets.shortPacketChunk = 100;
    MtpResponder::Misbehaviour nullByte;
    nullByte.nullByteForZlp = true;
    MtpResponder::Misbehaviour wrongTid;
    wrongTid.wrongTransactionId = true;
    const Case cases[] = {
        {"plain", 1000, {}, 5},
        {"zero-length packet after 512 bytes", 500, {}, 5},
        {"zero-length packet after a full read", kQXPoolBufferSize - 12, {}, 5},
        // The null byte arrives on its own only when the data filled the read before it.
        {"null byte after a full read", kQXPoolBufferSize - 12, nullByte, 5},
        {"short packets", 700, shortPackets, 5},
        {"wrong transaction id", 64, wrongTid, 6},
    };
    ASSERT_TRUE(startDriver());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        responder->setMisbehaviour(c.misbehaviour);
        MtpObject object;
        object.data = pattern(c.size, 3);
        const std::uint32_t handle = responder->addObject(object);
        const Transaction transaction = getObject(*driver, handle, 5);
        EXPECT_EQ(transaction.payload, object.data);
        ASSERT_TRUE(transaction.response);
        EXPECT_EQ(transaction.response->type, kMtpResponse);
        EXPECT_EQ(transaction.response->code, 0x2001);
        EXPECT_EQ(transaction.response->transactionId, c.responseTid);
        EXPECT_EQ(bus.queuedIn(location, kSimBulkIn), 0u);
    }
}

TEST_F(ResponderTest, GeneratedObjectsStreamThroughTheChain)
{
    ASSERT_TRUE(startDriver());
    MtpObject object;
    object.generatedSize = 3 * kQXPoolBufferSize + 100;
    const std::uint32_t handle = responder->addObject(object);
    const std::vector<std::uint8_t> command = encodeParams(kMtpCommand, 0x1009, 2, {handle});
    ASSERT_EQ(driver->Write(command.data(), std::uint32_t(command.size()), nullptr, false), kIOReturnSuccess);
    const std::uint32_t total = std::uint32_t(object.generatedSize + 12);
    driver->fInPool.ReceivedSize = 0;
    driver->fInPool.TotalSize = total;
    ASSERT_EQ(driver->AsyncReadPolling(total + 12), kIOReturnSuccess);
    const std::vector<std::uint8_t> bytes = takeRing(*driver);
    ASSERT_EQ(bytes.size(), std::size_t(total) + 12);
    EXPECT_EQ(bytes[12], 3);          // the pattern's first byte
    EXPECT_EQ(bytes[total + 4], 3);   // response container type
    EXPECT_EQ(bytes[total + 6], 0x01); // OK
}

TEST(MtpSimContainer, CommandAndEventImages)
{
    const std::vector<std::uint8_t> command = encodeParams(kMtpCommand, 0x1009, 0x01020304, {0xAABBCCDD});
    EXPECT_EQ(command, bytesOf({
                           16, 0, 0, 0,            // length
                           1, 0,                   // type: command
                           0x09, 0x10,             // GetObject
                           0x04, 0x03, 0x02, 0x01, // transaction id
                           0xDD, 0xCC, 0xBB, 0xAA, // parameter 1
                       }));
    const std::optional<MtpContainer> back = decodeContainer(command);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->params, std::vector<std::uint32_t>{0xAABBCCDD});
    EXPECT_FALSE(decodeContainer(bytesOf({16, 0, 0, 0, 1, 0, 9, 0x10, 4, 3, 2, 1})));          // shorter than stated
    EXPECT_FALSE(decodeContainer(bytesOf({12, 0, 0, 0, 9, 0, 9, 0x10, 4, 3, 2, 1})));          // no such type
    EXPECT_FALSE(decodeContainer(bytesOf({8, 0, 0, 0, 1, 0, 9, 0x10, 4, 3, 2, 1})));           // length below a header
}

} // namespace
} // namespace qxmtp::test
