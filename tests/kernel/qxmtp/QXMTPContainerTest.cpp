// Container images the driver builds and reads: commands, data headers,
// responses, strings and arrays, compared byte for byte with the published
// PTP/MTP layouts; and the numbering of transaction ids.
#include "RingFixture.h"

namespace qxmtp::test {
namespace {

std::vector<std::uint8_t> commandImage(QXMTPDriver& driver)
{
    USB_MTP_COMMAND command;
    driver.MTP_PrepareCommand(&command);
    std::uint8_t image[32];
    const std::uint32_t length = MTP_EncodeCommand(command, image);
    return {image, image + length};
}

using ContainerTest = RingTest;

TEST_F(ContainerTest, CommandWithoutParameters)
{
    driver->MTP_Clear();
    driver->MTP_SetOpCode(0x1001, 1); // GetDeviceInfo
    driver->commandTransactionId = driver->MTP_GetNextTransactionId();
    const std::vector<std::uint8_t> expected = {
        0x0C, 0x00, 0x00, 0x00, // length 12
        0x01, 0x00,             // type: command block
        0x01, 0x10,             // code: GetDeviceInfo
        0x00, 0x00, 0x00, 0x00, // transaction id 0: no session
    };
    EXPECT_EQ(commandImage(*driver), expected);
}

TEST_F(ContainerTest, CommandWithFiveParametersRefusesASixth)
{
    driver->sessionId = 1;
    driver->nextTransactionId = 0x12345678;
    driver->MTP_Clear();
    driver->MTP_SetOpCode(0x9805, 1); // GetObjectPropList
    for (std::uint32_t value : {0x00000011u, 0x00003000u, 0xFFFFFFFFu, 0x00000000u, 0x00000001u})
        EXPECT_EQ(driver->MTP_AddParam(value), kIOReturnSuccess);
    EXPECT_EQ(driver->MTP_AddParam(7), kIOReturnOverrun);
    driver->commandTransactionId = driver->MTP_GetNextTransactionId();
    const std::vector<std::uint8_t> expected = {
        0x20, 0x00, 0x00, 0x00, // length 32
        0x01, 0x00,             // type: command block
        0x05, 0x98,             // code: GetObjectPropList
        0x78, 0x56, 0x34, 0x12, // transaction id
        0x11, 0x00, 0x00, 0x00, // ObjectHandle
        0x00, 0x30, 0x00, 0x00, // ObjectFormatCode
        0xFF, 0xFF, 0xFF, 0xFF, // ObjectPropCode: all
        0x00, 0x00, 0x00, 0x00, // ObjectPropGroupCode
        0x01, 0x00, 0x00, 0x00, // Depth
    };
    EXPECT_EQ(commandImage(*driver), expected);
}

TEST_F(ContainerTest, DataHeaderRepeatsTheCommandSent)
{
    driver->sentOpCode = 0x100C;      // SendObjectInfo
    driver->sentTransactionId = 0x2A;
    std::uint8_t header[12];
    driver->MTP_SetDataHeader(header, 112);
    const std::vector<std::uint8_t> expected = {
        0x70, 0x00, 0x00, 0x00, // length 112: 100 payload bytes
        0x02, 0x00,             // type: data block
        0x0C, 0x10,             // code: SendObjectInfo
        0x2A, 0x00, 0x00, 0x00, // transaction id
    };
    EXPECT_EQ(std::vector<std::uint8_t>(header, header + 12), expected);
}

TEST_F(ContainerTest, TransactionIdsRunInsideASessionOnly)
{
    EXPECT_EQ(driver->MTP_GetNextTransactionId(), 0u);
    EXPECT_EQ(driver->MTP_GetNextTransactionId(), 0u);
    driver->sessionId = 7;
    driver->nextTransactionId = 0xFFFFFFFE;
    EXPECT_EQ(driver->MTP_GetNextTransactionId(), 0xFFFFFFFEu);
    EXPECT_EQ(driver->MTP_GetNextTransactionId(), 1u);
    EXPECT_EQ(driver->MTP_GetNextTransactionId(), 2u);
}

TEST_F(ContainerTest, ClearKeepsTheOperationAndSetOpCodeMayKeepParameters)
{
    driver->MTP_SetOpCode(0x1007, 1);
    driver->MTP_AddParam(5);
    driver->MTP_SetOpCode(0x1008, 0);
    EXPECT_EQ(driver->paramCount, 1u);
    driver->MTP_Clear();
    EXPECT_EQ(driver->pendingOpCode, 0x1008);
    EXPECT_EQ(driver->paramCount, 0u);
    EXPECT_EQ(driver->responseCode, 0x2000);
}

TEST_F(ContainerTest, ResponseWithoutParameters)
{
    feed({
        0x0C, 0x00, 0x00, 0x00, // length 12
        0x03, 0x00,             // type: response block
        0x01, 0x20,             // code: OK
        0x05, 0x00, 0x00, 0x00, // transaction id
    });
    std::uint16_t code = 0x2000;
    ASSERT_EQ(driver->MTP_ExecuteCheckResponseCode(&code), kIOReturnSuccess);
    EXPECT_EQ(code, 0x2001);
    EXPECT_EQ(driver->paramCount, 0u);
    EXPECT_EQ(driver->commandTransactionId, 5u);
}

TEST_F(ContainerTest, ResponseWithThreeParameters)
{
    feed({
        0x18, 0x00, 0x00, 0x00, // length 24
        0x03, 0x00,             // type: response block
        0x01, 0x20,             // code: OK
        0x06, 0x00, 0x00, 0x00, // transaction id
        0x01, 0x00, 0x01, 0x00, // StorageID
        0x00, 0x00, 0x00, 0x00, // ParentObjectHandle
        0x2C, 0x01, 0x00, 0x00, // ObjectHandle 300
    });
    std::uint16_t code = 0x2000;
    ASSERT_EQ(driver->MTP_ExecuteCheckResponseCode(&code), kIOReturnSuccess);
    ASSERT_EQ(driver->paramCount, 3u);
    EXPECT_EQ(driver->params[0], 0x00010001u);
    EXPECT_EQ(driver->params[2], 300u);
}

TEST_F(ContainerTest, ResponseWithFiveParametersAndAnExtraWord)
{
    feed({
        0x24, 0x00, 0x00, 0x00, // length 36: 24 payload bytes
        0x03, 0x00,             // type: response block
        0x19, 0x20,             // code: Device_Busy
        0x07, 0x00, 0x00, 0x00, // transaction id
        0x01, 0x00, 0x00, 0x00, // parameter 1
        0x02, 0x00, 0x00, 0x00, // parameter 2
        0x03, 0x00, 0x00, 0x00, // parameter 3
        0x04, 0x00, 0x00, 0x00, // parameter 4
        0x05, 0x00, 0x00, 0x00, // parameter 5
        0x06, 0x00, 0x00, 0x00, // a sixth word, dropped
    });
    std::uint16_t code = 0x2000;
    ASSERT_EQ(driver->MTP_ExecuteCheckResponseCode(&code), kIOReturnSuccess);
    EXPECT_EQ(code, 0x2019);
    ASSERT_EQ(driver->paramCount, 5u);
    EXPECT_EQ(driver->params[4], 5u);
    EXPECT_EQ(left(), 0u);
}

TEST_F(ContainerTest, ResponseReaderRefusesShortOversizedAndGarbageContainers)
{
    std::uint16_t code = 0x2000;
    feed({0x0C, 0x00, 0x00, 0x00, 0x03}); // five bytes: no whole header
    EXPECT_EQ(driver->MTP_ExecuteCheckResponseCode(&code), kIOReturnUnderrun);
    ClearQueue(&driver->fRxQueue);

    std::vector<std::uint8_t> oversized = {0x88, 0x00, 0x00, 0x00, 0x03, 0x00, 0x01, 0x20, 0x01, 0x00, 0x00, 0x00};
    oversized.resize(12 + 124, 0xAB); // 124 payload bytes
    feed(oversized);
    EXPECT_EQ(driver->MTP_ExecuteCheckResponseCode(&code), kIOReturnOverrun);
    EXPECT_EQ(left(), 124u); // the payload stays in the ring
    ClearQueue(&driver->fRxQueue);

    feed({0x10, 0x00, 0x00, 0x00, 0x03, 0x00, 0x01, 0x20, 0x01, 0x00, 0x00, 0x00, 0x01, 0x02}); // payload cut short
    EXPECT_EQ(driver->MTP_ExecuteCheckResponseCode(&code), kIOReturnNoSpace);
    ClearQueue(&driver->fRxQueue);

    feed({0xDE, 0xAD, 0xBE, 0xEF, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}); // type 7
    EXPECT_EQ(driver->MTP_ExecuteCheckResponseCode(&code), kIOReturnInvalid);
    EXPECT_EQ(left(), 12u); // nothing taken
}

TEST_F(ContainerTest, AHeaderOfAnotherTypeIsSavedForItsOwnRequest)
{
    feed({0x0C, 0x00, 0x00, 0x00, 0x03, 0x00, 0x01, 0x20, 0x09, 0x00, 0x00, 0x00});
    USB_MTP_HEADER header{};
    EXPECT_EQ(driver->MTP_ReadUsbHeader(2, &header), kIOReturnBadMessageID);
    EXPECT_EQ(driver->savedHeaderPending, 1);
    EXPECT_EQ(driver->MTP_ReadUsbHeader(2, &header), kIOReturnBadMessageID);
    ASSERT_EQ(driver->MTP_ReadUsbHeader(3, &header), kIOReturnSuccess);
    EXPECT_EQ(header.code, 0x2001);
    EXPECT_EQ(header.transactionId, 9u);
    EXPECT_EQ(driver->savedHeaderPending, 0);
}

TEST_F(ContainerTest, DataHeaderPayloadSizes)
{
    driver->fInMaxPacketSize = 512;
    struct Row {
        std::uint32_t length;
        std::uint32_t payload;
        std::uint32_t zlp;
    } rows[] = {{512, 500, 1}, {524, 512, 0}, {0xFFFFFFFF, 0xFFFFFFFF, 0}, {12, 0, 0}};
    for (const Row& row : rows) {
        driver->zlpExpected = 0;
        std::vector<std::uint8_t> header(12);
        MTP_EncodeHeader(USB_MTP_HEADER{row.length, 2, 0x1009, 0}, header.data());
        feed(header);
        std::uint32_t payload = 1;
        ASSERT_EQ(driver->MTP_ReadDataHeader(&payload), kIOReturnSuccess) << row.length;
        EXPECT_EQ(payload, row.payload) << row.length;
        EXPECT_EQ(driver->zlpExpected.load(), row.zlp) << row.length;
    }
}

TEST_F(ContainerTest, CancelRequestTakesNoParameters)
{
    driver->sentTransactionId = 3;
    driver->MTP_Clear();
    driver->MTP_SetOpCode(0x4001, 1);
    for (std::uint32_t value = 1; value <= 5; ++value)
        driver->MTP_AddParam(value);
    EXPECT_EQ(driver->MTP_SendEvent(9), kIOReturnBadArgument); // 18 bytes offered
    EXPECT_EQ(driver->paramCount, 3u);
    EXPECT_EQ(driver->sentTransactionId, 3u);
}

TEST(ContainerCodecTest, StringForm)
{
    const std::vector<std::uint16_t> ab = utf16("AB");
    std::uint8_t buffer[600] = {};
    std::uint8_t* cursor = buffer;
    ASSERT_EQ(MTP_WriteString(&cursor, sizeof buffer, ab.data()), MTP_SUCCESS);
    const std::vector<std::uint8_t> expected = {
        0x03,       // count: two units and the terminator
        0x41, 0x00, // 'A'
        0x42, 0x00, // 'B'
        0x00, 0x00, // terminator
    };
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, cursor), expected);

    cursor = buffer;
    const std::uint16_t empty[] = {0};
    ASSERT_EQ(MTP_WriteString(&cursor, 1, empty), MTP_SUCCESS);
    ASSERT_EQ(MTP_WriteString(&cursor, 1, nullptr), MTP_SUCCESS);
    EXPECT_EQ(cursor - buffer, 2); // one 00 byte each

    std::vector<std::uint16_t> longest(254, u'x');
    longest.push_back(0);
    cursor = buffer;
    ASSERT_EQ(MTP_WriteString(&cursor, 511, longest.data()), MTP_SUCCESS);
    EXPECT_EQ(cursor - buffer, 511);
    EXPECT_EQ(buffer[0], 255);
    cursor = buffer;
    EXPECT_EQ(MTP_WriteString(&cursor, 510, longest.data()), MTP_BUFFER_TOO_SMALL);
    EXPECT_EQ(cursor - buffer, 1); // past the count byte only

    longest.insert(longest.begin(), u'y'); // 255 units
    cursor = buffer;
    EXPECT_EQ(MTP_WriteString(&cursor, sizeof buffer, longest.data()), MTP_VALUE_DOES_NOT_FIT);
    EXPECT_EQ(cursor, buffer);
    EXPECT_EQ(MTP_WriteString(&cursor, 0, ab.data()), MTP_INVALID_ARGUMENTS);
}

TEST(ContainerCodecTest, ArrayForm)
{
    const std::uint16_t values[] = {0x1001, 0x1002, 0xABCD};
    std::uint8_t buffer[16] = {};
    std::uint8_t* cursor = buffer;
    EXPECT_EQ(MTP_WriteArrayPropValue(&cursor, 9, 2, 3, values), MTP_BUFFER_TOO_SMALL);
    ASSERT_EQ(MTP_WriteArrayPropValue(&cursor, 10, 2, 3, values), MTP_SUCCESS);
    const std::vector<std::uint8_t> expected = {
        0x03, 0x00, 0x00, 0x00, // count
        0x01, 0x10,             // element 0
        0x02, 0x10,             // element 1
        0xCD, 0xAB,             // element 2
    };
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, cursor), expected);
    cursor = buffer;
    EXPECT_EQ(MTP_WriteArrayPropValue(&cursor, 0xFFFFFFFF, 0x10000, 0x10000, values), MTP_BUFFER_TOO_SMALL);
}

} // namespace
} // namespace qxmtp::test
