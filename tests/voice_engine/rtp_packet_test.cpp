// RTP packets: the whole byte image of built packets, and one parsed packet
// with CSRCs, an extension and padding read back field by field.
#include "VoiceProtoTestSupport.h"
#include "voice_engine/proto/RTPInstances.h"

#include <gtest/gtest.h>

using voice_test::Bytes;

namespace {

Bytes build(int index, uint32_t timestamp)
{
    uint8_t payload[] = {0xDE, 0xAD, 0xBE, 0xEF};
    RTP_PacketDesc desc;
    desc.payload = payload;
    desc.payloadLength = sizeof payload;
    desc.timestamp = timestamp;
    int32_t length = -1;
    uint8_t* packet = __XAN_RTPInterface_MakeRTP(index, &desc, &length);
    EXPECT_NE(packet, nullptr);
    EXPECT_EQ(desc.ssrc, 0x11223344u);
    return packet ? Bytes(packet, packet + length) : Bytes();
}

TEST(RtpBuild, SequenceStartsAtOneAndWrapsToZero)
{
    voice_test::ProtoScope scope;
    int tx = __XAN_RTPInterface_InitRTP(0x11223344);
    ASSERT_EQ(__XAN_RTPInterface_SetPT(tx, 8), 0);

    const Bytes first = {
        0x80,                   // V=2, P=0, X=0, CC=0
        0x08,                   // M=0, PT=8 (PCMA)
        0x00, 0x01,             // sequence number 1
        0x00, 0x00, 0x00, 0xA0, // timestamp 160
        0x11, 0x22, 0x33, 0x44, // SSRC
        0xDE, 0xAD, 0xBE, 0xEF, // payload
    };
    EXPECT_EQ(build(tx, 160), first);

    const Bytes second = {
        0x80,                   // V=2, P=0, X=0, CC=0
        0x08,                   // M=0, PT=8
        0x00, 0x02,             // sequence number 2
        0x00, 0x00, 0x01, 0x40, // timestamp 320
        0x11, 0x22, 0x33, 0x44, // SSRC
        0xDE, 0xAD, 0xBE, 0xEF, // payload
    };
    EXPECT_EQ(build(tx, 320), second);

    for (int i = 3; i <= 65535; ++i)
        build(tx, 0);
    const Bytes wrapped = {
        0x80,                   // V=2, P=0, X=0, CC=0
        0x08,                   // M=0, PT=8
        0x00, 0x00,             // sequence number 0: the 65535th after the first
        0xFF, 0xFF, 0xFF, 0xF0, // timestamp 0xFFFFFFF0
        0x11, 0x22, 0x33, 0x44, // SSRC
        0xDE, 0xAD, 0xBE, 0xEF, // payload
    };
    EXPECT_EQ(build(tx, 0xFFFFFFF0u), wrapped);
    EXPECT_EQ(rtp_global[size_t(tx)]->packetCount, 65536u);
    EXPECT_EQ(rtp_global[size_t(tx)]->octetCount, 65536 * 4);
}

TEST(RtpBuild, PayloadMustFitBehindTheHeader)
{
    voice_test::ProtoScope scope;
    int tx = __XAN_RTPInterface_InitRTP(1);
    static uint8_t payload[4989];
    RTP_PacketDesc desc;
    desc.payload = payload;
    int32_t length = -1;

    desc.payloadLength = 4988;
    ASSERT_NE(__XAN_RTPInterface_MakeRTP(tx, &desc, &length), nullptr);
    EXPECT_EQ(length, 5000);

    desc.payloadLength = 4989;
    EXPECT_EQ(__XAN_RTPInterface_MakeRTP(tx, &desc, &length), nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(__XAN_RTPInterface_GetLastError(tx), RTP_ERR_BUILD);
}

TEST(RtpParse, HeaderWithCsrcsExtensionAndPadding)
{
    voice_test::ProtoScope scope;
    int rx = __XAN_RTPInterface_InitRTP(-1);
    const Bytes datagram = {
        0xB2,                   // V=2, P=1, X=1, CC=2
        0xE1,                   // M=1, PT=97
        0x12, 0x34,             // sequence number 0x1234
        0x00, 0x01, 0xE2, 0x40, // timestamp 123456
        0xCA, 0xFE, 0xBA, 0xBE, // SSRC
        0x00, 0x00, 0x00, 0x0A, // CSRC 1
        0x00, 0x00, 0x00, 0x0B, // CSRC 2
        0xBE, 0xDE,             // extension profile octets
        0x00, 0x01,             // extension length: 1 word
        0x10, 0x20, 0x30, 0x40, // extension data
        0x3C, 0x55,             // payload
        0x00, 0x02,             // padding, count 2, left in the payload
    };
    RTP_PacketDesc desc;
    ASSERT_EQ(voice_test::strip(rx, datagram, &desc), 0);
    EXPECT_EQ(desc.marker, 1);
    EXPECT_EQ(desc.payloadType, 97);
    EXPECT_EQ(desc.sequenceNumber, 0x1234);
    EXPECT_EQ(desc.timestamp, 123456u);
    EXPECT_EQ(desc.ssrc, 0xCAFEBABEu);
    ASSERT_EQ(desc.payloadLength, 4);
    EXPECT_EQ(Bytes(desc.payload, desc.payload + 4), (Bytes{0x3C, 0x55, 0x00, 0x02}));

    const RTP_Instance& in = *rtp_global[size_t(rx)];
    EXPECT_EQ(in.padding, 1);
    EXPECT_EQ(in.csrcCount, 2);
    EXPECT_EQ(in.csrc[0], 0x0Au);
    EXPECT_EQ(in.csrc[1], 0x0Bu);
    EXPECT_EQ(in.extensionProfile[0], 0xBE);
    EXPECT_EQ(in.extensionLength, 4);
    EXPECT_EQ(in.octetCount, int32_t(datagram.size()));
    EXPECT_EQ(in.baseSequence, 0x1234);
}

} // namespace
