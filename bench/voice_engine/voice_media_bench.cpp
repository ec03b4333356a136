// voice_media_bench: SRTP protect and unprotect through the engine's wrappers
// against the same libsrtp calls made directly, measured in one run with the
// rounds interleaved and printed with their ratio (goal: at most 1.1), then
// the cost of one received packet (unprotect, RTP parse, AMR de-payload).
//   voice_media_bench [--packets N] [--rounds R]
#include "voice_engine/proto/AMRDePayloader.h"
#include "voice_engine/proto/RTPInterface.h"
#include "voice_engine/proto/SRTPSession.h"

#include <srtp2/srtp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Packet = std::vector<uint8_t>;
constexpr int kBuffer = 5000;

uint8_t kKey[30];

// A 20 ms packet: 12-octet header and the payload.
Packet plainPacket(uint16_t sequence, size_t payload)
{
    Packet p = {0x80, 0x00, uint8_t(sequence >> 8), uint8_t(sequence), 0, 0, 0, 0, 0x12, 0x34, 0x56, 0x78};
    for (size_t i = 0; i < payload; ++i)
        p.push_back(uint8_t(i * 13));
    return p;
}

srtp_t directSession(bool outbound)
{
    srtp_policy_t policy;
    std::memset(&policy, 0, sizeof policy);
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtp);
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtcp);
    policy.ssrc.type = outbound ? ssrc_any_outbound : ssrc_any_inbound;
    policy.key = kKey;
    srtp_t session = nullptr;
    if (srtp_create(&session, &policy) != srtp_err_status_ok)
        std::abort();
    return session;
}

struct Engine {
    NAE_SRTP_Module* module = nullptr;
    NAE_SRTP_Session* open(int direction)
    {
        int error = 0;
        NAE_SRTP_Session* s = NAE_SRTP_OpenSession(module, 1, 0, kKey, 30, direction, direction, &error);
        if (!s)
            std::abort();
        return s;
    }
};

// ns per packet of one timed pass.
double timed(int packets, const std::function<void(int)>& one)
{
    const auto start = Clock::now();
    for (int i = 0; i < packets; ++i)
        one(i);
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / packets;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void report(const char* what, const std::vector<double>& ours, const std::vector<double>& direct)
{
    const double o = median(ours), d = median(direct);
    std::printf("%-34s %9.1f ns  %9.1f ns  %6.3f\n", what, o, d, o / d);
}

} // namespace

int main(int argc, char** argv)
{
    int packets = 20000;
    int rounds = 15;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--packets")
            packets = std::max(1, std::min(60000, std::atoi(argv[i + 1])));
        else if (std::string(argv[i]) == "--rounds")
            rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    for (int i = 0; i < 30; ++i)
        kKey[i] = uint8_t(i * 7 + 3);

    Engine engine;
    if (NAE_SRTP_InitModule(&engine.module) != 0)
        return 1;
    std::vector<Packet> plain;
    for (int i = 0; i < packets; ++i)
        plain.push_back(plainPacket(uint16_t(i + 1), 160));

    // The protected packets every unprotect pass starts from.
    std::vector<Packet> wire;
    {
        NAE_SRTP_Session* tx = engine.open(1);
        std::vector<uint8_t> buffer(kBuffer);
        for (const Packet& p : plain) {
            std::memcpy(buffer.data(), p.data(), p.size());
            int length = int(p.size());
            NAE_SRTP_EncryptRtp(engine.module, tx, buffer.data(), &length, kBuffer);
            wire.emplace_back(buffer.begin(), buffer.begin() + length);
        }
        NAE_SRTP_CloseSession(tx);
    }

    std::vector<double> protectOurs, protectDirect, unprotectOurs, unprotectDirect;
    std::vector<uint8_t> buffer(kBuffer);
    for (int round = 0; round < rounds; ++round) {
        // Fresh sessions each round: the replay window takes each packet once.
        NAE_SRTP_Session* tx = engine.open(1);
        NAE_SRTP_Session* rx = engine.open(2);
        srtp_t directTx = directSession(true);
        srtp_t directRx = directSession(false);

        protectOurs.push_back(timed(packets, [&](int i) {
            std::memcpy(buffer.data(), plain[size_t(i)].data(), plain[size_t(i)].size());
            int length = int(plain[size_t(i)].size());
            NAE_SRTP_EncryptRtp(engine.module, tx, buffer.data(), &length, kBuffer);
        }));
        protectDirect.push_back(timed(packets, [&](int i) {
            std::memcpy(buffer.data(), plain[size_t(i)].data(), plain[size_t(i)].size());
            int length = int(plain[size_t(i)].size());
            srtp_protect(directTx, buffer.data(), &length);
        }));
        unprotectOurs.push_back(timed(packets, [&](int i) {
            std::memcpy(buffer.data(), wire[size_t(i)].data(), wire[size_t(i)].size());
            int length = int(wire[size_t(i)].size());
            if (NAE_SRTP_DecryptRtp(engine.module, rx, buffer.data(), &length, kBuffer) != 0)
                std::abort();
        }));
        unprotectDirect.push_back(timed(packets, [&](int i) {
            std::memcpy(buffer.data(), wire[size_t(i)].data(), wire[size_t(i)].size());
            int length = int(wire[size_t(i)].size());
            if (srtp_unprotect(directRx, buffer.data(), &length) != srtp_err_status_ok)
                std::abort();
        }));

        NAE_SRTP_CloseSession(tx);
        NAE_SRTP_CloseSession(rx);
        srtp_dealloc(directTx);
        srtp_dealloc(directRx);
    }

    std::printf("%d packets of 172 octets (PCMU, 20 ms), AES-CM-128 + HMAC-SHA1-80, median of %d rounds\n",
                packets, rounds);
    std::printf("%-34s %12s  %12s  %6s\n", "", "wrapper", "libsrtp", "ratio");
    report("protect", protectOurs, protectDirect);
    report("unprotect", unprotectOurs, unprotectDirect);

    // One received AMR-NB 12.2 packet end to end: unprotect, parse into the
    // engine's 1024-octet buffer, de-payload into the frame record.
    __XAN_RTPInterface_Init();
    std::vector<Packet> amrWire;
    {
        NAE_SRTP_Session* tx = engine.open(1);
        const int rtp = __XAN_RTPInterface_InitRTP(0x12345678);
        __XAN_RTPInterface_SetPT(rtp, 97);
        uint8_t payload[33] = {0xF0, 0x3C};
        for (int i = 2; i < 33; ++i)
            payload[i] = uint8_t(i * 29);
        for (int i = 0; i < packets; ++i) {
            RTP_PacketDesc desc;
            desc.payload = payload;
            desc.payloadLength = sizeof payload;
            desc.timestamp = uint32_t(i) * 160;
            int32_t length = 0;
            uint8_t* p = __XAN_RTPInterface_MakeRTP(rtp, &desc, &length);
            NAE_SRTP_EncryptRtp(engine.module, tx, p, &length, kBuffer);
            amrWire.emplace_back(p, p + length);
        }
        NAE_SRTP_CloseSession(tx);
    }
    // The same packets with and without the unprotect step, so that the
    // parse and de-payload share shows apart from libsrtp's.
    std::vector<Packet> amrPlain;
    {
        NAE_SRTP_Session* rx = engine.open(2);
        for (const Packet& p : amrWire) {
            std::memcpy(buffer.data(), p.data(), p.size());
            int length = int(p.size());
            NAE_SRTP_DecryptRtp(engine.module, rx, buffer.data(), &length, kBuffer);
            amrPlain.emplace_back(buffer.begin(), buffer.begin() + length);
        }
        NAE_SRTP_CloseSession(rx);
    }
    std::vector<double> received, parsed;
    static uint8_t payloadBuffer[1024];
    static mult_pkt_t frames;
    auto parseAndSplit = [&](int rtp, int length) {
        RTP_PacketDesc desc;
        desc.payload = payloadBuffer;
        desc.payloadLength = sizeof payloadBuffer;
        if (__XAN_RTPInterface_stripRTP(rtp, buffer.data(), length, &desc) != 0)
            std::abort();
        RTP_Packet packet;
        packet.payload = desc.payload;
        packet.payloadLength = uint32_t(desc.payloadLength);
        uint8_t cmr = 0;
        if (AMR_OtectAlignedDePayloader(packet, frames, "AMR-NB", &cmr) != 1)
            std::abort();
    };
    for (int round = 0; round < rounds; ++round) {
        NAE_SRTP_Session* rx = engine.open(2);
        int rtp = __XAN_RTPInterface_InitRTP(-1);
        __XAN_RTPInterface_SetClockRate(rtp, 8000);
        received.push_back(timed(packets, [&](int i) {
            std::memcpy(buffer.data(), amrWire[size_t(i)].data(), amrWire[size_t(i)].size());
            int length = int(amrWire[size_t(i)].size());
            if (NAE_SRTP_DecryptRtp(engine.module, rx, buffer.data(), &length, kBuffer) != 0)
                std::abort();
            parseAndSplit(rtp, length);
        }));
        __XAN_RTPInterface_DeInitRTP(rtp);
        NAE_SRTP_CloseSession(rx);

        rtp = __XAN_RTPInterface_InitRTP(-1);
        __XAN_RTPInterface_SetClockRate(rtp, 8000);
        parsed.push_back(timed(packets, [&](int i) {
            std::memcpy(buffer.data(), amrPlain[size_t(i)].data(), amrPlain[size_t(i)].size());
            parseAndSplit(rtp, int(amrPlain[size_t(i)].size()));
        }));
        __XAN_RTPInterface_DeInitRTP(rtp);
    }
    std::printf("%-34s %9.1f ns\n", "received AMR packet (all steps)", median(received));
    std::printf("%-34s %9.1f ns\n", "  of which parse and de-payload", median(parsed));
    __XAN_RTPInterface_UnInit();
    NAE_SRTP_DeInitModule(&engine.module);
    return 0;
}
