// The framed stream's headers and the reader, over bytes alone.
#include "PSSClient/NewPSSFraming.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

std::vector<NewPSSStreamReader::Packet> readAll(NewPSSStreamReader& reader)
{
    std::vector<NewPSSStreamReader::Packet> packets;
    NewPSSStreamReader::Packet p;
    while (reader.next(p) == NewPSSStreamReader::Result::Packet)
        packets.push_back(p);
    return packets;
}

TEST(NewPSSFraming, VideoHeaderImage)
{
    const QByteArray expected = bytes({
        0x00, 0x00, 0x00, 0x00, // type 0: H.264 video chunk
        0x10, 0x27, 0x00, 0x00, // length 10000
    });
    EXPECT_EQ(encodeNewPSSPacketHeader({NewPSSPacketTypeVideo, 10000}), expected);
}

TEST(NewPSSFraming, AudioPacketImage)
{
    const QByteArray expected = bytes({
        0x80, 0x00, 0x00, 0x00, // type 128: PCM audio
        0x04, 0x00, 0x00, 0x00, // length 4
        0x01, 0x02, 0x03, 0x04, // one stereo frame
    });
    EXPECT_EQ(encodeNewPSSPacket(NewPSSPacketTypeAudio, bytes({1, 2, 3, 4})), expected);
}

TEST(NewPSSFraming, HeaderFieldsAreSignedLittleEndian)
{
    const QByteArray image = bytes({
        0xff, 0xff, 0xff, 0xff, // type -1
        0x00, 0x00, 0x00, 0x80, // length INT32_MIN
    });
    const NewPSSPacketHeader h = decodeNewPSSPacketHeader(image.constData());
    EXPECT_EQ(h.type, -1);
    EXPECT_EQ(h.length, INT32_MIN);
}

TEST(NewPSSFraming, ReaderJoinsAPacketSplitAnywhere)
{
    const QByteArray stream = bytes({
        0x00, 0x00, 0x00, 0x00, // type 0
        0x05, 0x00, 0x00, 0x00, // length 5
        0x00, 0x00, 0x01, 0x65, 0x88, // payload
    });
    for (int cut = 1; cut < stream.size(); ++cut) {
        NewPSSStreamReader reader;
        reader.append(stream.left(cut));
        EXPECT_TRUE(readAll(reader).empty()) << "cut " << cut;
        reader.append(stream.mid(cut));
        const auto packets = readAll(reader);
        ASSERT_EQ(packets.size(), 1u) << "cut " << cut;
        EXPECT_EQ(packets[0].type, 0);
        EXPECT_EQ(packets[0].payload, stream.mid(8));
        EXPECT_EQ(reader.bufferedBytes(), 0);
    }
}

TEST(NewPSSFraming, ReaderSplitsCoalescedPacketsInOrder)
{
    const QByteArray stream = bytes({
        0x80, 0x00, 0x00, 0x00, // type 128
        0x04, 0x00, 0x00, 0x00, // length 4
        0x0a, 0x0b, 0x0c, 0x0d, // PCM
        0x00, 0x00, 0x00, 0x00, // type 0
        0x00, 0x00, 0x00, 0x00, // length 0
        0x07, 0x00, 0x00, 0x00, // type 7 (unknown: left to the client)
        0x01, 0x00, 0x00, 0x00, // length 1
        0x42,                   // payload
        0x00, 0x00, 0x00,       // the next header's first bytes
    });
    NewPSSStreamReader reader;
    reader.append(stream);
    const auto packets = readAll(reader);
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[0].type, 128);
    EXPECT_EQ(packets[0].payload, bytes({0x0a, 0x0b, 0x0c, 0x0d}));
    EXPECT_EQ(packets[1].type, 0);
    EXPECT_TRUE(packets[1].payload.isEmpty());
    EXPECT_EQ(packets[2].type, 7);
    EXPECT_EQ(packets[2].payload, bytes({0x42}));
    EXPECT_EQ(reader.bufferedBytes(), 3);
}

TEST(NewPSSFraming, BadLengthsEndTheStream)
{
    const struct {
        const char* name;
        QByteArray header;
    } cases[] = {
        {"negative", bytes({0x00, 0x00, 0x00, 0x00, /* type 0 */ 0xff, 0xff, 0xff, 0xff /* length -1 */})},
        {"over 16 MiB", bytes({0x80, 0x00, 0x00, 0x00, /* type 128 */ 0x01, 0x00, 0x00, 0x01 /* 16 MiB + 1 */})},
    };
    for (const auto& c : cases) {
        NewPSSStreamReader reader;
        reader.append(c.header + QByteArray(16, 'x'));
        NewPSSStreamReader::Packet p;
        EXPECT_EQ(reader.next(p), NewPSSStreamReader::Result::BadHeader) << c.name;
        EXPECT_FALSE(reader.errorDescription().isEmpty()) << c.name;
        reader.append(encodeNewPSSPacket(0, "ok"));
        EXPECT_EQ(reader.next(p), NewPSSStreamReader::Result::BadHeader) << c.name << ": stays ended";
    }
}

TEST(NewPSSFraming, LargestLengthIsTaken)
{
    NewPSSStreamReader reader;
    reader.append(encodeNewPSSPacketHeader({0, NewPSSMaxPayloadLength}));
    NewPSSStreamReader::Packet p;
    EXPECT_EQ(reader.next(p), NewPSSStreamReader::Result::NeedMore);
}

} // namespace
