// Received binary messages: the class chosen by type, the fields read back,
// and the short, long and garbage payloads; the frame reader over cut streams.
#include "KMS/KMSFraming.h"
#include "KMS/KMSMessages.h"

#include <gtest/gtest.h>

namespace {

QByteArray bytes(std::initializer_list<unsigned char> list)
{
    return QByteArray(reinterpret_cast<const char*>(std::data(list)), qsizetype(list.size()));
}

template <class T> std::shared_ptr<T> parsed(const QByteArray& data)
{
    return std::dynamic_pointer_cast<T>(KMSMessage::kmsMessageWithData(data));
}

} // namespace

TEST(KMSMessageParse, DisplayResolution)
{
    const auto message = parsed<KMSDisplayResolutionMessage>(bytes({
        0x07,                   // version, not checked
        0x33,                   // type: display resolution
        0x00, 0x0D,             // length
        0x01,                   // orientation: horizontal
        0x00, 0x00, 0x04, 0x38, // width 1080
        0x00, 0x00, 0x07, 0x80, // height 1920
    }));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->orientation(), KMSDisplayOrientationHorizontal);
    EXPECT_EQ(message->width(), 1080);
    EXPECT_EQ(message->height(), 1920);
    EXPECT_EQ(message->protocolVersion(), 7);
    EXPECT_EQ(message->length(), 13);
}

TEST(KMSMessageParse, MouseCoordinatesAreSignedAndUnknownCodesHaveNoEvent)
{
    const auto message = parsed<KMSMouseMessage>(bytes({
        0x03, 0x14, 0x00, 0x0E, // header: mouse
        0x00,                   // reserved
        0x05,                   // event code 5: unused
        0xFF, 0xFF, 0xFF, 0xFE, // x = -2
        0x00, 0x00, 0x00, 0x01, // y = 1
    }));
    ASSERT_TRUE(message);
    EXPECT_FALSE(message->eventType());
    EXPECT_EQ(message->x(), -2);
    EXPECT_EQ(message->y(), 1);
}

TEST(KMSMessageParse, KeyboardAndFileStart)
{
    const auto key = parsed<KMSKeyboardMessage>(bytes({
        0x03, 0x15, 0x00, 0x0B, // header: keyboard
        0x00,                   // reserved
        0x01,                   // action: up
        0x02,                   // encoding: ASCII
        0x2A, 0x01, 0x00, 0x00, // key code 298, little-endian
    }));
    ASSERT_TRUE(key);
    EXPECT_EQ(key->actionType(), KMSKeyboardActionTypeUp);
    EXPECT_EQ(key->encodeType(), KMSKeyboardEncodeTypeASCII);
    EXPECT_EQ(key->keyCode(), 298);

    const auto start = parsed<KMSFileTransmissionStartMessage>(bytes({
        0x03, 0x28, 0x00, 0x16,                         // header: file start
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, // file length 256
        0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x11, 0x22, // reserved, ignored
        'x', '/',                                       // name
    }));
    ASSERT_TRUE(start);
    EXPECT_EQ(start->fileLength(), 256u);
    EXPECT_EQ(start->fileName(), "x/");
}

TEST(KMSMessageParse, UnregisteredTypesBecomeBaseMessages)
{
    for (unsigned char type : {31, 200, 0, 2}) {
        const QByteArray data = bytes({0x03, type, 0x00, 0x08, 0x00, 0x00, 0x00, 0x01});
        const KMSMessage::Ptr message = KMSMessage::kmsMessageWithData(data);
        ASSERT_TRUE(message) << int(type);
        EXPECT_STREQ(message->className(), "KMSMessage") << int(type);
        EXPECT_EQ(message->messageType(), type);
        EXPECT_EQ(message->originalData(), data);
    }
}

TEST(KMSMessageParse, HeaderOnlyMessagesAndLongPayloads)
{
    EXPECT_TRUE(parsed<KMSClipboardEndMessage>(bytes({0x03, 0x22, 0x00, 0x04})));
    // Trailing bytes beyond the fixed fields are left unread.
    const auto start = parsed<KMSClipboardStartMessage>(bytes({0x03, 0x20, 0x00, 0x09, 0x00, 0x00, 0x00, 0x03, 0x99}));
    ASSERT_TRUE(start);
    EXPECT_EQ(start->clipboardDataLength(), 3u);
    // The length field is the reader's business, not the parser's.
    EXPECT_TRUE(parsed<KMSHeartBeatMessage>(bytes({0x03, 0x01, 0x00, 0x63, 0x01})));
}

TEST(KMSMessageParse, MalformedPayloadsAreDropped)
{
    const QByteArray cases[] = {
        bytes({0x03, 0x14}),                                           // shorter than a header
        bytes({0x03, 0x14, 0x00, 0x0D, 0, 0, 0, 0, 0, 1, 0, 0, 0}),    // mouse one byte short
        bytes({0x03, 0x15, 0x00, 0x0A, 0, 0, 0, 1, 0, 0}),             // keyboard short
        bytes({0x03, 0x15, 0x00, 0x0B, 0, 2, 0, 1, 0, 0, 0}),          // action outside its table
        bytes({0x03, 0x15, 0x00, 0x0B, 0, 0, 3, 1, 0, 0, 0}),          // encoding outside its table
        bytes({0x03, 0x03, 0x00, 0x05, 0x02}),                         // working device outside
        bytes({0x03, 0x03, 0x00, 0x04}),                               // working device missing
        bytes({0x03, 0x33, 0x00, 0x0D, 2, 0, 0, 0, 1, 0, 0, 0, 1}),    // orientation outside
        bytes({0x03, 0x33, 0x00, 0x0C, 1, 0, 0, 0, 1, 0, 0, 0}),       // resolution short
        bytes({0x03, 0x28, 0x00, 0x13, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}), // file start short
        bytes({0x03, 0x28, 0x00, 0x15, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0xC3}), // name not UTF-8
        bytes({0x03, 0x2A, 0x00, 0x06, 0xFF, 0xFE}),                   // end name not UTF-8
        bytes({0x03, 0x34, 0x00, 0x05, 0x80}),                         // device name not UTF-8
        bytes({0x03, 0x20, 0x00, 0x07, 0, 0, 1}),                      // clipboard start short
        bytes({0x03, 0x64, 0x00, 0x0F, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}), // data-common start short
        bytes({0x03, 0x1E, 0x00, 0x07, 0, 0, 1}),                      // data-common request short
    };
    for (const QByteArray& data : cases)
        EXPECT_FALSE(KMSMessage::kmsMessageWithData(data)) << data.toHex().constData();
}

TEST(KMSMessageParse, LogFilter)
{
    const struct {
        std::shared_ptr<KMSMessage> message;
        bool logged;
    } cases[] = {
        {std::make_shared<KMSEncryptedMessage>(), false},
        {std::make_shared<KMSMouseMessage>(), false},
        {std::make_shared<KMSHeartBeatMessage>(), false},
        {std::make_shared<KMSHeartBeatResponseMessage>(), false},
        {std::make_shared<KMSDataCommonRequestStartMessage>(), false},
        {std::make_shared<KMSDataCommonResponseStartMessage>(), false},
        {std::make_shared<KMSDataCommonRequestBufferMessage>(), false},
        {std::make_shared<KMSDataCommonResponseBufferMessage>(), false},
        {std::make_shared<KMSDataCommonRequestEndMessage>(), false},
        {std::make_shared<KMSDataCommonResponseEndMessage>(), false},
        {std::make_shared<KMSClipboardBufferMessage>(), false},
        {std::make_shared<KMSFileTransmissionStatusMessage>(), false},
        {std::make_shared<KMSKeyboardMessage>(), false}, // typed keys may be passwords
        {std::make_shared<KMSConfirmConnectedMessage>(), true},
        {std::make_shared<KMSSecurityKeyExchangeMessage>(), true},
        {std::make_shared<KMSClipboardStartMessage>(), true},
        {std::make_shared<KMSFileTransmissionStartMessage>(), true},
        {std::make_shared<KMSMessage>(), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.message->shouldLogMessage(), c.logged) << c.message->className();
}

TEST(KMSMessageParse, DescriptionHasObjectBytesAndFields)
{
    KMSDisplayResolutionMessage message;
    message.setWidth(5);
    const QStringList lines = message.description().split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("<KMSDisplayResolutionMessage: 0x"));
    EXPECT_EQ(lines[1], "03 33 00 0d 00 00 00 00 05 00 00 00 00");
    EXPECT_TRUE(lines[2].contains("width")) << lines[2].toStdString();
}

TEST(KMSFrameReader, CutsStreamsIntoWholeMessagesWithExactReads)
{
    const QByteArray stream = bytes({
        0x03, 0x01, 0x00, 0x05, 0x01, // heartbeat
        0x03, 0x22, 0x00, 0x04,       // clipboard end, header only
        0x03, 0x21, 0x00, 0x07, 'a', 'b', 'c', // clipboard buffer
    });
    for (qsizetype chunk : {qsizetype(1), qsizetype(3), stream.size()}) {
        KMSFrameReader reader;
        QList<QByteArray> messages;
        QByteArray pending = stream;
        while (!pending.isEmpty()) {
            // A socket hands over at most what arrived, never more than wanted.
            const QByteArray piece = pending.left(qMin(chunk, reader.bytesWanted()));
            pending.remove(0, piece.size());
            const KMSFrameReader::Result result = reader.take(piece);
            ASSERT_NE(result, KMSFrameReader::Result::BadHeader);
            if (result == KMSFrameReader::Result::MessageComplete)
                messages << reader.takeMessage();
        }
        ASSERT_EQ(messages.size(), 3) << chunk;
        EXPECT_EQ(messages[0], stream.mid(0, 5));
        EXPECT_EQ(messages[1], stream.mid(5, 4));
        EXPECT_EQ(messages[2], stream.mid(9));
        EXPECT_EQ(reader.bytesWanted(), 4);
    }
}

TEST(KMSFrameReader, LengthBelowTheHeaderIsFatal)
{
    for (unsigned char length : {0, 1, 3}) {
        KMSFrameReader reader;
        EXPECT_EQ(reader.take(bytes({0x03, 0x01, 0x00, length})), KMSFrameReader::Result::BadHeader);
    }
}
