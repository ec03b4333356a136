// FFmpeg as the outside peer on 127.0.0.1: its RTP and SRTP streams (PCMU,
// AMR) through our unprotect, parse and de-payload, checked against the AMR
// file it sent and against tshark; and our SRTP stream decoded by FFmpeg.
#include "G711Reference.h"
#include "InteropPrograms.h"
#include "VoiceProtoTestSupport.h"
#include "voice_engine/proto/AMRDePayloader.h"
#include "voice_engine/proto/SRTPSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

using namespace voice_interop;

namespace {


const Bytes kKey = [] {
    Bytes k(30);
    for (size_t i = 0; i < k.size(); ++i)
        k[i] = uint8_t(0x3A + 11 * i);
    return k;
}();

std::string loopbackUrl(const char* scheme, uint16_t port)
{
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + "?localaddr=127.0.0.1";
}

// Storage-format speech octets per frame type (RFC 4867, section 5.3).
int storageSpeechOctets(bool wide, int ft)
{
    static const int nb[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 0, 0, 0, 0, 0, 0, 0};
    static const int wb[16] = {17, 23, 32, 36, 40, 46, 50, 58, 60, 5, 0, 0, 0, 0, 0, 0};
    return (wide ? wb : nb)[ft];
}

// The frames of an AMR storage file: ToC octet and speech octets each.
std::vector<Bytes> amrFileFrames(const Bytes& file, bool wide)
{
    const size_t magic = wide ? 9 : 6;
    std::vector<Bytes> frames;
    for (size_t at = magic; at < file.size();) {
        const size_t size = 1 + size_t(storageSpeechOctets(wide, (file[at] >> 3) & 15));
        if (at + size > file.size())
            break;
        frames.emplace_back(file.begin() + long(at), file.begin() + long(at + size));
        at += size;
    }
    return frames;
}

// One receiving side of ours: unprotect when keyed, parse, de-payload.
struct OurReceiver {
    int rtp = -1;
    NAE_SRTP_Module* module = nullptr;
    NAE_SRTP_Session* session = nullptr;

    explicit OurReceiver(bool srtp)
    {
        rtp = __XAN_RTPInterface_InitRTP(-1);
        __XAN_RTPInterface_SetClockRate(rtp, 8000);
        if (srtp) {
            EXPECT_EQ(NAE_SRTP_InitModule(&module), 0);
            int error = -1;
            session = NAE_SRTP_OpenSession(module, 1, 0, kKey.data(), 30, 2, 2, &error);
            EXPECT_NE(session, nullptr);
        }
    }
    ~OurReceiver()
    {
        if (session)
            NAE_SRTP_CloseSession(session);
        if (module)
            NAE_SRTP_DeInitModule(&module);
    }

    // The plain datagram, or empty when unprotecting fails.
    Bytes unprotect(Bytes datagram) const
    {
        if (!session)
            return datagram;
        int length = int(datagram.size());
        if (NAE_SRTP_DecryptRtp(module, session, datagram.data(), &length, int(datagram.size())) != 0)
            return {};
        datagram.resize(size_t(length));
        return datagram;
    }
};

Bytes makeAmrFile(const std::string& ffmpeg, const ScratchDir& dir, bool wide)
{
    const std::string path = dir.file(wide ? "tw.amr" : "t.amr");
    std::vector<std::string> argv = {ffmpeg, "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                                     "-i", "sine=frequency=440:duration=1", "-ar", wide ? "16000" : "8000",
                                     "-ac", "1", "-c:a", wide ? "libvo_amrwbenc" : "libopencore_amrnb",
                                     "-b:a", wide ? "23.85k" : "12.2k", path};
    if (run(argv, dir.file("encode.log"), 120) != 0)
        return {};
    return readFile(path);
}

class FfmpegInterop : public ::testing::Test {
protected:
    void SetUp() override { scope_ = std::make_unique<voice_test::ProtoScope>(); }
    void TearDown() override { scope_.reset(); }

    // Runs an ffmpeg that sends to our RTP port and gives what arrived.
    std::vector<Bytes> receiveFrom(const std::vector<std::string>& argv, const LoopbackUdp& rtp)
    {
        EXPECT_EQ(run(argv, dir.file("send.log"), 120), 0) << readLog("send.log");
        return rtp.drain(1000);
    }

    std::string readLog(const char* name) const
    {
        Bytes log = readFile(dir.file(name));
        return std::string(log.begin(), log.end());
    }

    ScratchDir dir;

private:
    std::unique_ptr<voice_test::ProtoScope> scope_;
};

TEST_F(FfmpegInterop, AmrFramesEqualTheFileFfmpegSent)
{
    VQ_REQUIRE_PROGRAM(ffmpeg, "ffmpeg");
    for (bool wide : {false, true}) {
        const Bytes file = makeAmrFile(ffmpeg, dir, wide);
        ASSERT_FALSE(file.empty()) << (wide ? "AMR-WB" : "AMR-NB") << " encoder missing (libavcodec-extra)";
        const std::vector<Bytes> expected = amrFileFrames(file, wide);
        ASSERT_GT(expected.size(), 40u);

        for (int framesPerPacket : {1, 3}) {
            SCOPED_TRACE(std::string(wide ? "AMR-WB" : "AMR-NB") + " x" + std::to_string(framesPerPacket));
            const uint16_t port = freePortPair();
            LoopbackUdp rtp(port), rtcp(uint16_t(port + 1));
            const std::vector<Bytes> datagrams = receiveFrom(
                {ffmpeg, "-hide_banner", "-loglevel", "error", "-i", dir.file(wide ? "tw.amr" : "t.amr"), "-c:a",
                 "copy", "-max_delay", std::to_string(framesPerPacket * 20000), "-f", "rtp", loopbackUrl("rtp", port)},
                rtp);
            ASSERT_FALSE(datagrams.empty());

            OurReceiver rx(false);
            std::vector<Bytes> got;
            for (size_t i = 0; i < datagrams.size(); ++i) {
                RTP_PacketDesc desc;
                ASSERT_EQ(voice_test::strip(rx.rtp, datagrams[i], &desc), 0) << i;
                RTP_Packet packet;
                packet.payload = desc.payload;
                packet.payloadLength = uint32_t(desc.payloadLength);
                mult_pkt_t frames;
                uint8_t cmr = 0;
                const int n = AMR_OtectAlignedDePayloader(packet, frames, wide ? "AMR-WB" : "AMR-NB", &cmr);
                ASSERT_GT(n, 0) << "packet " << i;
                if (i + 1 < datagrams.size()) {
                    EXPECT_EQ(n, framesPerPacket) << "packet " << i;
                }
                for (int f = 0; f < n; ++f)
                    got.emplace_back(frames.frame[f] + 1, frames.frame[f] + frames.frameLength[f]);
            }
            for (size_t f = 0; f < std::min(got.size(), expected.size()); ++f)
                ASSERT_EQ(hexOf(got[f]), hexOf(expected[f])) << "frame " << f;
            // FFmpeg's packetizer keeps the frames of its last, unfilled
            // packet; everything it sent is the file from its start.
            EXPECT_LE(got.size(), expected.size());
            EXPECT_GE(got.size() + size_t(framesPerPacket), expected.size());
        }
    }
}

struct StreamCase {
    const char* name;
    bool amr;
    bool srtp;
};

class FfmpegStreams : public FfmpegInterop, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(FfmpegStreams, OurParseAgreesWithTshark)
{
    VQ_REQUIRE_PROGRAM(ffmpeg, "ffmpeg");
    VQ_REQUIRE_PROGRAM(tshark, "tshark");
    const StreamCase c = GetParam();
    const uint16_t port = freePortPair();
    LoopbackUdp rtp(port), rtcp(uint16_t(port + 1));

    std::vector<std::string> argv = {ffmpeg, "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                     "sine=frequency=440:duration=1", "-ar", "8000", "-ac", "1"};
    if (c.amr)
        argv.insert(argv.end(), {"-c:a", "libopencore_amrnb", "-b:a", "12.2k", "-max_delay", "40000"});
    else
        argv.insert(argv.end(), {"-c:a", "pcm_mulaw"});
    if (c.srtp)
        argv.insert(argv.end(), {"-srtp_out_suite", "AES_CM_128_HMAC_SHA1_80", "-srtp_out_params", base64(kKey)});
    argv.insert(argv.end(), {"-f", "rtp", loopbackUrl(c.srtp ? "srtp" : "rtp", port)});
    const std::vector<Bytes> datagrams = receiveFrom(argv, rtp);
    ASSERT_GT(datagrams.size(), 10u);

    OurReceiver rx(c.srtp);
    std::vector<Bytes> plain;
    std::vector<RTP_PacketDesc> parsed;
    std::vector<Bytes> payloads;
    for (size_t i = 0; i < datagrams.size(); ++i) {
        Bytes d = rx.unprotect(datagrams[i]);
        ASSERT_FALSE(d.empty()) << "unprotect failed on packet " << i;
        if (c.srtp) {
            EXPECT_EQ(d.size() + 10, datagrams[i].size());
        }
        RTP_PacketDesc desc;
        ASSERT_EQ(voice_test::strip(rx.rtp, d, &desc), 0) << i;
        payloads.emplace_back(desc.payload, desc.payload + desc.payloadLength);
        if (c.amr) {
            RTP_Packet packet;
            packet.payload = desc.payload;
            packet.payloadLength = uint32_t(desc.payloadLength);
            mult_pkt_t frames;
            uint8_t cmr = 0;
            EXPECT_GT(AMR_OtectAlignedDePayloader(packet, frames, "AMR-NB", &cmr), 0) << i;
        }
        parsed.push_back(desc);
        plain.push_back(d);
    }

    const std::string pcap = dir.file("rtp.pcap");
    ASSERT_TRUE(writePcap(pcap, plain, 40000, port));
    const auto rows = tsharkFields(tshark, pcap, "udp.port==" + std::to_string(port) + ",rtp",
                                   {"rtp.version", "rtp.marker", "rtp.p_type", "rtp.seq", "rtp.timestamp", "rtp.ssrc",
                                    "rtp.payload"},
                                   dir.path());
    ASSERT_EQ(rows.size(), parsed.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("packet " + std::to_string(i));
        EXPECT_EQ(tsharkNumber(rows[i][0]), 2u);
        EXPECT_EQ(tsharkNumber(rows[i][1]), parsed[i].marker);
        EXPECT_EQ(tsharkNumber(rows[i][2]), parsed[i].payloadType);
        EXPECT_EQ(tsharkNumber(rows[i][3]), parsed[i].sequenceNumber);
        EXPECT_EQ(tsharkNumber(rows[i][4]), parsed[i].timestamp);
        EXPECT_EQ(tsharkNumber(rows[i][5]), parsed[i].ssrc);
        EXPECT_EQ(tsharkBytes(rows[i][6]), hexOf(payloads[i]));
    }
}

INSTANTIATE_TEST_SUITE_P(Peer, FfmpegStreams,
                         ::testing::Values(StreamCase{"PcmuPlain", false, false}, StreamCase{"PcmuSrtp", false, true},
                                           StreamCase{"AmrPlain", true, false}, StreamCase{"AmrSrtp", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The data chunk of a 16-bit PCM WAV file.
std::vector<int16_t> wavSamples(const Bytes& wav)
{
    std::vector<int16_t> samples;
    for (size_t at = 12; at + 8 <= wav.size();) {
        const uint32_t size = uint32_t(wav[at + 4]) | uint32_t(wav[at + 5]) << 8 | uint32_t(wav[at + 6]) << 16
                              | uint32_t(wav[at + 7]) << 24;
        if (std::string(wav.begin() + long(at), wav.begin() + long(at + 4)) == "data") {
            for (size_t i = at + 8; i + 1 < wav.size() && i + 1 < at + 8 + size; i += 2)
                samples.push_back(int16_t(wav[i] | wav[i + 1] << 8));
            break;
        }
        at += 8 + size + (size & 1);
    }
    return samples;
}

TEST_F(FfmpegInterop, OurSrtpStreamDecodesInFfmpeg)
{
    VQ_REQUIRE_PROGRAM(ffmpeg, "ffmpeg");
    const uint16_t port = freePortPair();
    const std::string sdp = dir.file("call.sdp");
    std::ofstream(sdp) << "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=call\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                       << "m=audio " << port << " RTP/SAVP 0\r\na=rtpmap:0 PCMU/8000\r\n"
                       << "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" << base64(kKey) << "\r\n";
    const std::string wav = dir.file("call.wav");
    Child decoder({ffmpeg, "-hide_banner", "-loglevel", "error", "-localaddr", "127.0.0.1", "-protocol_whitelist",
                   "file,udp,rtp,srtp,crypto", "-i", sdp, "-t", "1", "-c:a", "pcm_s16le", "-y", wav},
                  dir.file("decode.log"));
    ASSERT_TRUE(waitUdpBound(port, 60)) << "ffmpeg did not open its RTP port";

    NAE_SRTP_Module* module = nullptr;
    ASSERT_EQ(NAE_SRTP_InitModule(&module), 0);
    int error = -1;
    NAE_SRTP_Session* tx = NAE_SRTP_OpenSession(module, 1, 0, kKey.data(), 30, 1, 1, &error);
    ASSERT_NE(tx, nullptr);
    const int rtp = __XAN_RTPInterface_InitRTP(0x5EED1234);
    __XAN_RTPInterface_SetPT(rtp, 0);

    LoopbackUdp sender;
    std::vector<int16_t> expected;
    uint32_t timestamp = 0;
    for (int packet = 0; packet < 75; ++packet, timestamp += 160) {
        uint8_t payload[160];
        for (int i = 0; i < 160; ++i)
            payload[i] = uint8_t((packet * 160 + i) * 7 + (i >> 3));
        for (uint8_t code : payload)
            expected.push_back(ulawExpand(code));
        RTP_PacketDesc desc;
        desc.payload = payload;
        desc.payloadLength = sizeof payload;
        desc.timestamp = timestamp;
        int32_t length = 0;
        uint8_t* built = __XAN_RTPInterface_MakeRTP(rtp, &desc, &length);
        ASSERT_NE(built, nullptr);
        int protectedLength = length;
        ASSERT_EQ(NAE_SRTP_EncryptRtp(module, tx, built, &protectedLength, RTP_PACKET_BUFFER), 0);
        ASSERT_EQ(protectedLength, length + 10);
        ASSERT_TRUE(sender.sendTo(port, Bytes(built, built + protectedLength)));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const int status = decoder.wait(60);
    NAE_SRTP_CloseSession(tx);
    NAE_SRTP_DeInitModule(&module);
    ASSERT_EQ(status, 0) << readLog("decode.log");

    const std::vector<int16_t> samples = wavSamples(readFile(wav));
    // At least the second asked for; ffmpeg ends on a packet boundary.
    ASSERT_GE(samples.size(), 8000u);
    ASSERT_LE(samples.size(), expected.size());
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), expected.begin()));
}

} // namespace
