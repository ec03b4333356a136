// Byte images of the sharing channel's binary messages as the computer builds
// them: one test per message kind, every field of the expected array named.
#include "KMS/KMSMessages.h"

#include <gtest/gtest.h>

namespace {

QByteArray bytes(std::initializer_list<unsigned char> list)
{
    return QByteArray(reinterpret_cast<const char*>(std::data(list)), qsizetype(list.size()));
}

} // namespace

TEST(KMSMessageSerialize, HeartBeat)
{
    KMSHeartBeatMessage message;
    EXPECT_EQ(message.data(), bytes({
                                  0x03,       // protocol version
                                  0x01,       // type: heartbeat
                                  0x00, 0x05, // length, header included
                                  0x01,       // fixed value
                              }));
    EXPECT_EQ(message.length(), 5);
}

TEST(KMSMessageSerialize, ConfirmConnected)
{
    KMSConfirmConnectedMessage message;
    EXPECT_EQ(message.data(), bytes({
                                  0x03,       // protocol version
                                  0x04,       // type: confirm connected
                                  0x00, 0x05, // length
                                  0x01,       // fixed value
                              }));
}

TEST(KMSMessageSerialize, ChangeWorkingDevice)
{
    KMSChangeWorkingDeviceMessage message;
    message.setWorkingDevice(KMSWorkingDevicePhone);
    EXPECT_EQ(message.data(), bytes({
                                  0x03,       // protocol version
                                  0x03,       // type: change working device
                                  0x00, 0x05, // length
                                  0x01,       // working device: phone
                              }));
}

TEST(KMSMessageSerialize, MouseMove)
{
    KMSMouseMessage message(KMSMouseEventTypeMove, 100, 200);
    EXPECT_EQ(message.data(), bytes({
                                  0x03,                   // protocol version
                                  0x14,                   // type: mouse
                                  0x00, 0x0E,             // length
                                  0x00,                   // reserved
                                  0x00,                   // event: move
                                  0x00, 0x00, 0x00, 0x64, // x = 100
                                  0x00, 0x00, 0x00, 0xC8, // y = 200
                              }));
}

TEST(KMSMessageSerialize, MouseFileDropWithUnsignedCoordinates)
{
    KMSMouseMessage message(KMSMouseEventTypeFileDrop, 0xFFFFFFFFu, 0x80000000u);
    EXPECT_EQ(message.data(), bytes({
                                  0x03,                   // protocol version
                                  0x14,                   // type: mouse
                                  0x00, 0x0E,             // length
                                  0x00,                   // reserved
                                  0x0A,                   // event: file drop
                                  0xFF, 0xFF, 0xFF, 0xFF, // x, as given
                                  0x80, 0x00, 0x00, 0x00, // y, as given
                              }));
    EXPECT_EQ(message.x(), -1) << "read back signed";
}

TEST(KMSMessageSerialize, KeyDownHasTheOneLittleEndianField)
{
    KMSKeyboardMessage message;
    message.setActionType(KMSKeyboardActionTypeDown);
    message.setKeyCode(30);
    EXPECT_EQ(message.data(), bytes({
                                  0x03,                   // protocol version
                                  0x15,                   // type: keyboard
                                  0x00, 0x0B,             // length
                                  0x00,                   // reserved
                                  0x00,                   // action: down
                                  0x00,                   // encoding: scan code
                                  0x1E, 0x00, 0x00, 0x00, // key code 30, little-endian
                              }));
}

TEST(KMSMessageSerialize, KeyUp)
{
    KMSKeyboardMessage message;
    message.setActionType(KMSKeyboardActionTypeUp);
    message.setKeyCode(0x01020304);
    EXPECT_EQ(message.data(), bytes({
                                  0x03,                   // protocol version
                                  0x15,                   // type: keyboard
                                  0x00, 0x0B,             // length
                                  0x00,                   // reserved
                                  0x01,                   // action: up
                                  0x00,                   // encoding: scan code
                                  0x04, 0x03, 0x02, 0x01, // key code, little-endian
                              }));
}

TEST(KMSMessageSerialize, DataCommonRequest)
{
    KMSDataCommonRequest message;
    message.setRequestId(0x01020304);
    message.setRequestData("ab");
    EXPECT_EQ(message.data(), bytes({
                                  0x03,                   // protocol version
                                  0x1E,                   // type: data-common request
                                  0x00, 0x0A,             // length
                                  0x01, 0x02, 0x03, 0x04, // request id
                                  'a', 'b',               // raw data
                              }));
}

TEST(KMSMessageSerialize, ClipboardStartBufferEnd)
{
    KMSClipboardStartMessage start;
    start.setClipboardDataLength(700);
    EXPECT_EQ(start.data(), bytes({
                                0x03,                   // protocol version
                                0x20,                   // type: clipboard start
                                0x00, 0x08,             // length
                                0x00, 0x00, 0x02, 0xBC, // text length 700
                            }));
    KMSClipboardBufferMessage buffer;
    buffer.setClipboardData("hi");
    EXPECT_EQ(buffer.data(), bytes({
                                 0x03,       // protocol version
                                 0x21,       // type: clipboard buffer
                                 0x00, 0x06, // length
                                 'h', 'i',   // segment
                             }));
    KMSClipboardEndMessage end;
    EXPECT_EQ(end.data(), bytes({
                              0x03,       // protocol version
                              0x22,       // type: clipboard end
                              0x00, 0x04, // length: header only
                          }));
}

TEST(KMSMessageSerialize, FileTransmissionStart)
{
    KMSFileTransmissionStartMessage message;
    message.setFileLength(1000000);
    message.setFileName(QStringLiteral("a.txt"));
    EXPECT_EQ(message.data(), bytes({
                                  0x03,                                           // protocol version
                                  0x28,                                           // type: file start
                                  0x00, 0x19,                                     // length 4 + 16 + 5
                                  0x00, 0x00, 0x00, 0x00, 0x00, 0x0F, 0x42, 0x40, // file length 1,000,000
                                  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // reserved
                                  'a', '.', 't', 'x', 't',                        // name, UTF-8
                              }));
}

TEST(KMSMessageSerialize, FileTransmissionStatusAndEnd)
{
    KMSFileTransmissionStatusMessage status;
    status.setFileData(bytes({0x00, 0xFF}));
    EXPECT_EQ(status.data(), bytes({
                                 0x03,       // protocol version
                                 0x29,       // type: file data
                                 0x00, 0x06, // length
                                 0x00, 0xFF, // chunk
                             }));
    KMSFileTransmissionEndMessage end;
    end.setFileName(QStringLiteral("é"));
    EXPECT_EQ(end.data(), bytes({
                              0x03,       // protocol version
                              0x2A,       // type: file end
                              0x00, 0x06, // length
                              0xC3, 0xA9, // name, UTF-8
                          }));
}

TEST(KMSMessageSerialize, EmptyPayloadKinds)
{
    const struct {
        std::shared_ptr<KMSMessage> message;
        unsigned char type;
    } cases[] = {
        {std::make_shared<KMSFileTransmissionFailedMessage>(), 43},
        {std::make_shared<KMSFileTransmissionSendCanceledMessage>(), 44},
        {std::make_shared<KMSFileTransmissionReceiveCanceledMessage>(), 45},
        {std::make_shared<KMSFileTransmissionReceiverReady>(), 46},
        {std::make_shared<KMSFileTransmissionIsReceiverReadyMessage>(), 47},
        {std::make_shared<KMSDisplayResolutionRequestMessage>(), 53},
        {std::make_shared<KMSDeviceNameRequestMessage>(), 54},
        {std::make_shared<KMSDataCommonRequestEndMessage>(), 102},
        {std::make_shared<KMSDataCommonResponseEndMessage>(), 105},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.message->data(), bytes({
                                         0x03,       // protocol version
                                         c.type,     // type
                                         0x00, 0x04, // length: header only
                                     }))
            << int(c.type);
    }
}

TEST(KMSMessageSerialize, DisplayResolutionAndDeviceName)
{
    KMSDisplayResolutionMessage resolution;
    resolution.setOrientation(KMSDisplayOrientationHorizontal);
    resolution.setWidth(1080);
    resolution.setHeight(1920);
    EXPECT_EQ(resolution.data(), bytes({
                                     0x03,                   // protocol version
                                     0x33,                   // type: display resolution
                                     0x00, 0x0D,             // length
                                     0x01,                   // orientation: horizontal
                                     0x00, 0x00, 0x04, 0x38, // width 1080
                                     0x00, 0x00, 0x07, 0x80, // height 1920
                                 }));
    KMSDeviceNameMessage name;
    name.setDeviceName(QStringLiteral("P1"));
    EXPECT_EQ(name.data(), bytes({
                               0x03,       // protocol version
                               0x34,       // type: device name
                               0x00, 0x06, // length
                               'P', '1',   // name, UTF-8
                           }));
}

TEST(KMSMessageSerialize, KeyExchangeAndEncrypted)
{
    KMSSecurityKeyExchangeMessage exchange;
    exchange.setSecurityKey(bytes({0x00, 0xAA}));
    EXPECT_EQ(exchange.data(), bytes({
                                   0x03,       // protocol version
                                   0x5A,       // type: key exchange
                                   0x00, 0x06, // length
                                   0x00, 0xAA, // security packet: kind 0, message
                               }));
    KMSEncryptedMessage encrypted;
    encrypted.setEncryptedData(bytes({0x17}));
    EXPECT_EQ(encrypted.data(), bytes({
                                    0x03,       // protocol version
                                    0x5B,       // type: encrypted
                                    0x00, 0x05, // length
                                    0x17,       // record
                                }));
}

TEST(KMSMessageSerialize, DataCommonStartAndBuffers)
{
    KMSDataCommonRequestStartMessage request;
    request.setRequestId(7);
    request.setDataLength(513);
    EXPECT_EQ(request.data(), bytes({
                                  0x03,                                           // protocol version
                                  0x64,                                           // type: request start
                                  0x00, 0x10,                                     // length
                                  0x00, 0x00, 0x00, 0x07,                         // request id
                                  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x01, // body length 513
                              }));
    KMSDataCommonResponseStartMessage response;
    response.setRequestId(8);
    response.setDataLength(2);
    EXPECT_EQ(response.data(), bytes({
                                   0x03,                                           // protocol version
                                   0x67,                                           // type: response start
                                   0x00, 0x10,                                     // length
                                   0x00, 0x00, 0x00, 0x08,                         // request id
                                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, // body length
                               }));
    KMSDataCommonResponseBufferMessage segment;
    segment.setCommonData("{}");
    EXPECT_EQ(segment.data(), bytes({
                                  0x03,       // protocol version
                                  0x68,       // type: response buffer
                                  0x00, 0x06, // length
                                  '{', '}',   // segment
                              }));
}
