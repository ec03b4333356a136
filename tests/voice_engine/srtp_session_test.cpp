// SRTP sessions: profiles, trailer sizes, refusals, tampering and replay, the
// libsrtp output recomputed with OpenSSL, and modules side by side.
#include "SrtpReference.h"
#include "voice_engine/proto/SRTPSession.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
namespace ref = srtp_reference;

Bytes hex(const char* text)
{
    Bytes out;
    for (const char* p = text; p[0] && p[1]; p += 2)
        out.push_back(uint8_t(std::stoi(std::string(p, 2), nullptr, 16)));
    return out;
}

// RFC 3711, appendix B.3: master key then master salt.
const Bytes kMaster = hex("E1F97A0D3E018BE0D64FA32C06DE4139"
                          "0EC675AD498AFEEBB6960B3AABE6");

TEST(SrtpReference, MatchesRfc3711AppendixB)
{
    // B.2: AES-CM keystream.
    const Bytes counter = hex("F0F1F2F3F4F5F6F7F8F9FAFBFCFD0000");
    EXPECT_EQ(ref::keystream(hex("2B7E151628AED2A6ABF7158809CF4F3C"), counter, 48),
              hex("E03EAD0935C95E80E166B16DD92B4EB4"
                  "D23513162B02D0F72A43A2FE4A5F97AB"
                  "41E95B3BB0A2E8DD477901E4FCA894C0"));
    // B.3: key derivation.
    const Bytes key(kMaster.begin(), kMaster.begin() + 16);
    const Bytes salt(kMaster.begin() + 16, kMaster.end());
    EXPECT_EQ(ref::deriveKey(key, salt, 0, 16), hex("C61E7A93744F39EE10734AFE3FF7A087"));
    EXPECT_EQ(ref::deriveKey(key, salt, 2, 14), hex("30CBBC08863D8C85D49DB34A9AE1"));
    EXPECT_EQ(ref::deriveKey(key, salt, 1, 20), hex("CEBE321F6FF7716B6FD4AB49AF256A156D38BAA4"));
}

class SrtpSession : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(NAE_SRTP_InitModule(&module), 0); }
    void TearDown() override
    {
        for (NAE_SRTP_Session* s : sessions)
            NAE_SRTP_CloseSession(s);
        EXPECT_EQ(NAE_SRTP_DeInitModule(&module), 0);
        EXPECT_EQ(module, nullptr);
    }

    NAE_SRTP_Session* open(int profile, int direction, int rtcpDirection, const Bytes& key = kMaster)
    {
        int error = -1;
        NAE_SRTP_Session* s =
            NAE_SRTP_OpenSession(module, profile, 0, key.data(), int(key.size()), direction, rtcpDirection, &error);
        EXPECT_EQ(error, s ? 0 : error);
        if (s)
            sessions.push_back(s);
        return s;
    }

    // Protects in a buffer with room for libsrtp's trailer.
    Bytes protect(NAE_SRTP_Session* s, const Bytes& packet, bool rtcp = false)
    {
        Bytes buffer = packet;
        buffer.resize(packet.size() + 200);
        int length = int(packet.size());
        int status = rtcp ? NAE_SRTP_EncryptRtcp(module, s, buffer.data(), &length, int(buffer.size()))
                          : NAE_SRTP_EncryptRtp(module, s, buffer.data(), &length, int(buffer.size()));
        EXPECT_EQ(status, 0);
        buffer.resize(size_t(length));
        return buffer;
    }

    int unprotect(NAE_SRTP_Session* s, Bytes& packet, bool rtcp = false)
    {
        int length = int(packet.size());
        int status = rtcp ? NAE_SRTP_DecryptRtcp(module, s, packet.data(), &length, int(packet.size()))
                          : NAE_SRTP_DecryptRtp(module, s, packet.data(), &length, int(packet.size()));
        if (status == 0)
            packet.resize(size_t(length));
        return status;
    }

    NAE_SRTP_Module* module = nullptr;
    std::vector<NAE_SRTP_Session*> sessions;
};

Bytes rtpPacket(uint16_t sequence, size_t payload = 160)
{
    Bytes p = {0x80, 0x00, uint8_t(sequence >> 8), uint8_t(sequence), 0x00, 0x00, 0x12, 0x34, 0xDE, 0xAD, 0xBE, 0xEF};
    for (size_t i = 0; i < payload; ++i)
        p.push_back(uint8_t(i * 3 + sequence));
    return p;
}

Bytes rtcpPacket()
{
    // An SR without blocks.
    Bytes p = {0x80, 0xC8, 0x00, 0x06, 0xDE, 0xAD, 0xBE, 0xEF};
    for (int i = 0; i < 20; ++i)
        p.push_back(uint8_t(0x40 + i));
    return p;
}

uint32_t srtcpIndex(const Bytes& protectedPacket, size_t plainLength)
{
    const uint8_t* p = protectedPacket.data() + plainLength;
    return (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]) & 0x7FFFFFFFu;
}

TEST_F(SrtpSession, OnlyProfilesOneTwoAndFiveOpen)
{
    for (int profile : {0, 3, 4, 6}) {
        int error = -1;
        EXPECT_EQ(NAE_SRTP_OpenSession(module, profile, 0, kMaster.data(), 30, 1, 1, &error), nullptr) << profile;
        EXPECT_EQ(error, 1) << profile;
    }
    int error = -1;
    EXPECT_EQ(NAE_SRTP_OpenSession(nullptr, 1, 0, kMaster.data(), 30, 1, 1, &error), nullptr);
    EXPECT_EQ(error, 1);
    EXPECT_EQ(NAE_SRTP_OpenSession(module, 1, 0, kMaster.data(), 29, 1, 1, &error), nullptr);
    EXPECT_EQ(error, 2);
    EXPECT_EQ(NAE_SRTP_OpenSession(module, 1, 0, nullptr, 30, 1, 1, &error), nullptr);
    EXPECT_EQ(error, 2);
}

TEST_F(SrtpSession, ProtectedPacketsEqualTheReference)
{
    NAE_SRTP_Session* tx = open(1, 1, 1);
    NAE_SRTP_Session* tx32 = open(2, 1, 1);
    NAE_SRTP_Session* rx = open(1, 2, 2);
    ASSERT_TRUE(tx && tx32 && rx);
    for (uint16_t seq = 1; seq <= 3; ++seq) {
        const Bytes plain = rtpPacket(seq);
        const Bytes wire = protect(tx, plain);
        EXPECT_EQ(wire.size(), plain.size() + 10);
        EXPECT_EQ(wire, ref::protectRtp(kMaster, plain, {true, 10})) << seq;
        Bytes back = wire;
        ASSERT_EQ(unprotect(rx, back), 0);
        EXPECT_EQ(back, plain);

        const Bytes short32 = protect(tx32, plain);
        EXPECT_EQ(short32.size(), plain.size() + 4);
        EXPECT_EQ(short32, ref::protectRtp(kMaster, plain, {true, 4}));
    }

    const Bytes plain = rtcpPacket();
    const Bytes wire = protect(tx, plain, true);
    ASSERT_EQ(wire.size(), plain.size() + 4 + 10);
    EXPECT_EQ(wire, ref::protectRtcp(kMaster, plain, srtcpIndex(wire, plain.size()), {true, 10}));
    Bytes back = wire;
    ASSERT_EQ(unprotect(rx, back, true), 0);
    EXPECT_EQ(back, plain);
}

TEST_F(SrtpSession, AuthenticationOnlyKeepsThePayloadClear)
{
    // Profile 5, and RTCP of a session whose RTCP direction differs.
    NAE_SRTP_Session* tx = open(5, 1, 1);
    NAE_SRTP_Session* rx = open(5, 2, 2);
    NAE_SRTP_Session* txRtcpClear = open(1, 1, 0);
    NAE_SRTP_Session* rxRtcpClear = open(1, 2, 0);
    ASSERT_TRUE(tx && rx && txRtcpClear && rxRtcpClear);

    const Bytes plain = rtpPacket(7);
    Bytes wire = protect(tx, plain);
    EXPECT_EQ(Bytes(wire.begin(), wire.begin() + long(plain.size())), plain);
    EXPECT_EQ(wire, ref::protectRtp(kMaster, plain, {false, 10}));
    Bytes tampered = wire;
    tampered[20] ^= 0x01;
    EXPECT_NE(unprotect(rx, tampered), 0);
    ASSERT_EQ(unprotect(rx, wire), 0);

    const Bytes report = rtcpPacket();
    Bytes rtcpWire = protect(txRtcpClear, report, true);
    EXPECT_EQ(Bytes(rtcpWire.begin(), rtcpWire.begin() + long(report.size())), report);
    EXPECT_EQ(rtcpWire, ref::protectRtcp(kMaster, report, srtcpIndex(rtcpWire, report.size()), {false, 10}));
    Bytes rtcpTampered = rtcpWire;
    rtcpTampered[10] ^= 0x80;
    EXPECT_NE(unprotect(rxRtcpClear, rtcpTampered, true), 0);
    EXPECT_EQ(unprotect(rxRtcpClear, rtcpWire, true), 0);
}

TEST_F(SrtpSession, TamperingAndReplayFail)
{
    NAE_SRTP_Session* tx = open(1, 1, 1);
    NAE_SRTP_Session* rx = open(1, 2, 2);
    ASSERT_TRUE(tx && rx);
    const Bytes wire = protect(tx, rtpPacket(1));
    for (size_t bit : {size_t(3 * 8), size_t(20 * 8 + 5), (wire.size() - 1) * 8}) {
        Bytes flipped = wire;
        flipped[bit / 8] ^= uint8_t(1 << (bit % 8));
        EXPECT_NE(unprotect(rx, flipped), 0) << bit;
    }
    Bytes first = wire;
    ASSERT_EQ(unprotect(rx, first), 0);
    Bytes replay = wire;
    EXPECT_NE(unprotect(rx, replay), 0);

    Bytes otherKey = kMaster;
    otherKey[0] ^= 1;
    NAE_SRTP_Session* stranger = open(1, 2, 2, otherKey);
    Bytes fresh = protect(tx, rtpPacket(2));
    EXPECT_NE(unprotect(stranger, fresh), 0);
}

TEST_F(SrtpSession, RefusalsNeverLeavePlaintext)
{
    NAE_SRTP_Session* tx = open(1, 1, 1);
    ASSERT_NE(tx, nullptr);
    Bytes packet = rtpPacket(1);
    const Bytes plain = packet;
    int length = int(packet.size());
    // No room for the trailer.
    EXPECT_EQ(NAE_SRTP_EncryptRtp(module, tx, packet.data(), &length, int(packet.size())), 2);
    EXPECT_EQ(NAE_SRTP_EncryptRtcp(module, tx, packet.data(), &length, length + NAE_SRTP_RtpTrailerRoom()), 2);
    EXPECT_EQ(NAE_SRTP_EncryptRtp(module, nullptr, packet.data(), &length, 4096), 2);
    EXPECT_EQ(NAE_SRTP_DecryptRtp(module, nullptr, packet.data(), &length, 4096), 2);
    EXPECT_EQ(NAE_SRTP_EncryptRtcp(nullptr, tx, packet.data(), &length, 4096), 2);
    EXPECT_EQ(length, int(plain.size()));
    EXPECT_EQ(packet, plain);

    EXPECT_EQ(NAE_SRTP_CloseSession(nullptr), 2);
    NAE_SRTP_Module* empty = nullptr;
    EXPECT_EQ(NAE_SRTP_DeInitModule(&empty), 1);
    EXPECT_EQ(NAE_SRTP_DeInitModule(nullptr), 1);
    EXPECT_EQ(NAE_SRTP_InitModule(nullptr), 1);
}

TEST(SrtpModules, TwoModulesCoexist)
{
    NAE_SRTP_Module* first = nullptr;
    NAE_SRTP_Module* second = nullptr;
    ASSERT_EQ(NAE_SRTP_InitModule(&first), 0);
    ASSERT_EQ(NAE_SRTP_InitModule(&second), 0);
    EXPECT_EQ(NAE_SRTP_InitModule(&first), 0); // again on a set handle

    int error = -1;
    NAE_SRTP_Session* tx = NAE_SRTP_OpenSession(second, 1, 0, kMaster.data(), 30, 1, 1, &error);
    NAE_SRTP_Session* rx = NAE_SRTP_OpenSession(second, 1, 0, kMaster.data(), 30, 2, 2, &error);
    ASSERT_TRUE(tx && rx);
    ASSERT_EQ(NAE_SRTP_DeInitModule(&first), 0);

    Bytes packet = rtpPacket(1);
    const Bytes plain = packet;
    packet.resize(plain.size() + NAE_SRTP_RtpTrailerRoom());
    int length = int(plain.size());
    ASSERT_EQ(NAE_SRTP_EncryptRtp(second, tx, packet.data(), &length, int(packet.size())), 0);
    ASSERT_EQ(NAE_SRTP_DecryptRtp(second, rx, packet.data(), &length, int(packet.size())), 0);
    EXPECT_EQ(Bytes(packet.begin(), packet.begin() + length), plain);

    EXPECT_EQ(NAE_SRTP_CloseSession(rx), 0);
    EXPECT_EQ(NAE_SRTP_CloseSession(tx), 0);
    EXPECT_EQ(NAE_SRTP_DeInitModule(&second), 0);

    // The kernel comes back for a later engine.
    ASSERT_EQ(NAE_SRTP_InitModule(&first), 0);
    EXPECT_EQ(NAE_SRTP_DeInitModule(&first), 0);
}

// The program keeps the kernel up from a worker while a call's engine may be
// starting its own module; engines that come and go after it find a working
// kernel, the last one's leaving does not take it down.
TEST(SrtpModules, AKeptKernelServesEnginesStartedBesideAndAfterIt)
{
    NAE_SRTP_Module* beside = nullptr;
    std::thread keeper(NAE_SRTP_KeepKernelUp);
    ASSERT_EQ(NAE_SRTP_InitModule(&beside), 0);
    keeper.join();
    ASSERT_EQ(NAE_SRTP_DeInitModule(&beside), 0);
    NAE_SRTP_KeepKernelUp(); // a second call changes nothing

    for (int engine = 0; engine < 2; ++engine) {
        NAE_SRTP_Module* module = nullptr;
        ASSERT_EQ(NAE_SRTP_InitModule(&module), 0);
        int error = -1;
        NAE_SRTP_Session* tx = NAE_SRTP_OpenSession(module, 1, 0, kMaster.data(), 30, 1, 1, &error);
        NAE_SRTP_Session* rx = NAE_SRTP_OpenSession(module, 1, 0, kMaster.data(), 30, 2, 2, &error);
        ASSERT_TRUE(tx && rx) << "engine " << engine << ", error " << error;
        Bytes packet = rtpPacket(uint16_t(engine + 1));
        const Bytes plain = packet;
        packet.resize(plain.size() + NAE_SRTP_RtpTrailerRoom());
        int length = int(plain.size());
        EXPECT_EQ(NAE_SRTP_EncryptRtp(module, tx, packet.data(), &length, int(packet.size())), 0);
        EXPECT_EQ(NAE_SRTP_DecryptRtp(module, rx, packet.data(), &length, int(packet.size())), 0);
        EXPECT_EQ(Bytes(packet.begin(), packet.begin() + length), plain);
        EXPECT_EQ(NAE_SRTP_CloseSession(rx), 0);
        EXPECT_EQ(NAE_SRTP_CloseSession(tx), 0);
        EXPECT_EQ(NAE_SRTP_DeInitModule(&module), 0);
    }
}

} // namespace
