// A call's media between our engine layers and the simulated phone's media
// side (FFmpeg's libraries), both ways over SRTP on 127.0.0.1.
#include "G711Reference.h"
#include "InteropSupport.h"
#include "VoiceMediaPeer.h"
#include "VoiceProtoTestSupport.h"
#include "voice_engine/proto/AMRDePayloader.h"
#include "voice_engine/proto/SRTPSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

using namespace voice_interop;
using phonesim::VoiceMediaConfig;
using phonesim::VoiceMediaPeer;

namespace {

const Bytes kKey = [] {
    Bytes k(30);
    for (size_t i = 0; i < k.size(); ++i)
        k[i] = uint8_t(0xC5 ^ (17 * i));
    return k;
}();

std::vector<int16_t> tone(int samples)
{
    std::vector<int16_t> pcm;
    for (int i = 0; i < samples; ++i)
        pcm.push_back(int16_t(std::lrint(8000.0 * std::sin(2.0 * M_PI * 440.0 * i / 8000.0))));
    return pcm;
}

class PhonePeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(NAE_SRTP_InitModule(&module), 0);
        int error = -1;
        rx = NAE_SRTP_OpenSession(module, 1, 0, kKey.data(), 30, 2, 2, &error);
        tx = NAE_SRTP_OpenSession(module, 1, 0, kKey.data(), 30, 1, 1, &error);
        ASSERT_TRUE(rx && tx);
    }
    void TearDown() override
    {
        NAE_SRTP_CloseSession(rx);
        NAE_SRTP_CloseSession(tx);
        NAE_SRTP_DeInitModule(&module);
    }

    // The phone sends the PCM file; we unprotect and parse every datagram.
    std::vector<Bytes> payloadsFromPhone(const VoiceMediaConfig& config, const std::vector<int16_t>& pcm)
    {
        const std::string file = dir.file("phone.pcm");
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(pcm.size() * 2));
        const uint16_t port = freePortPair();
        LoopbackUdp rtp(port), rtcp(uint16_t(port + 1));
        std::string error;
        EXPECT_TRUE(VoiceMediaPeer::sendPcmFile(config, file, port, &error)) << error;

        const int instance = __XAN_RTPInterface_InitRTP(-1);
        std::vector<Bytes> payloads;
        for (Bytes d : rtp.drain(1000)) {
            int length = int(d.size());
            EXPECT_EQ(NAE_SRTP_DecryptRtp(module, rx, d.data(), &length, int(d.size())), 0);
            d.resize(size_t(length));
            RTP_PacketDesc desc;
            EXPECT_EQ(voice_test::strip(instance, d, &desc), 0);
            payloads.emplace_back(desc.payload, desc.payload + desc.payloadLength);
        }
        return payloads;
    }

    voice_test::ProtoScope scope;
    ScratchDir dir;
    NAE_SRTP_Module* module = nullptr;
    NAE_SRTP_Session* rx = nullptr;
    NAE_SRTP_Session* tx = nullptr;
};

TEST_F(PhonePeer, PhonePcmuReachesUs)
{
    const std::vector<int16_t> pcm = tone(8000);
    const std::vector<Bytes> payloads = payloadsFromPhone({VoiceMediaConfig::Codec::Pcmu, base64(kKey), 1}, pcm);
    ASSERT_FALSE(payloads.empty());
    std::vector<int16_t> heard;
    for (const Bytes& p : payloads)
        for (uint8_t code : p)
            heard.push_back(ulawExpand(code));
    ASSERT_EQ(heard.size(), pcm.size());
    for (size_t i = 0; i < pcm.size(); ++i)
        ASSERT_LE(std::abs(heard[i] - pcm[i]), std::abs(pcm[i]) / 16 + 16) << "sample " << i;
}

TEST_F(PhonePeer, PhoneAmrReachesUsThreeFramesAPacket)
{
    const std::vector<Bytes> payloads =
        payloadsFromPhone({VoiceMediaConfig::Codec::AmrNb, base64(kKey), 3}, tone(8000));
    ASSERT_GT(payloads.size(), 10u);
    int frames = 0;
    for (size_t i = 0; i < payloads.size(); ++i) {
        RTP_Packet packet;
        packet.payload = payloads[i].data();
        packet.payloadLength = uint32_t(payloads[i].size());
        mult_pkt_t out;
        uint8_t cmr = 0;
        const int n = AMR_OtectAlignedDePayloader(packet, out, "AMR-NB", &cmr);
        ASSERT_GT(n, 0) << "packet " << i;
        for (int f = 0; f < n; ++f) {
            EXPECT_EQ(out.frame[f][1], 0x3C); // 12.2 kbit/s, good frame
            EXPECT_EQ(out.frameLength[f], 33);
        }
        frames += n;
    }
    // 50 frames; the phone's packetizer may keep its last unfilled packet.
    EXPECT_GE(frames, 47);
    EXPECT_LE(frames, 50);
}

TEST_F(PhonePeer, OurPcmuDecodesOnThePhone)
{
    const uint16_t port = freePortPair();
    VoiceMediaPeer::Receiver phone;
    std::string error;
    ASSERT_TRUE(phone.open({VoiceMediaConfig::Codec::Pcmu, base64(kKey), 1}, port, dir.path(), &error)) << error;

    const int rtp = __XAN_RTPInterface_InitRTP(0x0BADCAFE);
    __XAN_RTPInterface_SetPT(rtp, 0);
    LoopbackUdp sender;
    std::vector<int16_t> expected;
    for (int packet = 0; packet < 50; ++packet) {
        uint8_t payload[160];
        for (int i = 0; i < 160; ++i)
            payload[i] = uint8_t(0x80 + ((packet * 13 + i * 5) & 0x7F));
        for (uint8_t code : payload)
            expected.push_back(ulawExpand(code));
        RTP_PacketDesc desc;
        desc.payload = payload;
        desc.payloadLength = sizeof payload;
        desc.timestamp = uint32_t(packet) * 160;
        int32_t length = 0;
        uint8_t* built = __XAN_RTPInterface_MakeRTP(rtp, &desc, &length);
        ASSERT_NE(built, nullptr);
        ASSERT_EQ(NAE_SRTP_EncryptRtp(module, tx, built, &length, RTP_PACKET_BUFFER), 0);
        ASSERT_TRUE(sender.sendTo(port, Bytes(built, built + length)));
    }
    const std::vector<int16_t> decoded = phone.decode(1.0, 5.0);
    ASSERT_EQ(decoded.size(), expected.size());
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), expected.begin()));
}

} // namespace
