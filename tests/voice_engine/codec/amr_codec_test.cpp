// The AMR adapters: our storage frames decode with FFmpeg's own AMR decoders
// and correlate with the source; the NB decoder takes only the header bytes
// it should; the WB adapter round-trips through the opencore decoder.
#include "voice_engine/codec/AmrCodecs.h"
#include "voice_engine/proto/AMRPayloadTables.h"

#include "CodecTestSupport.h"
#include "InteropPrograms.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using codec_test::Pcm;
using voice_interop::Bytes;

struct Variant {
    const char* name;
    bool wide;
    int rate, frameSamples, modes;
    const char* magic;   // the storage file's first bytes (RFC 4867 section 5)
    const char* decoder; // FFmpeg's native decoder
    const int16_t* sizes;
};

const Variant kNb{"AMR-NB", false, 8000, kAmrNbFrameSamples, 8, "#!AMR\n", "amrnb", tab_size};
const Variant kWb{"AMR-WB", true, 16000, kAmrWbFrameSamples, 9, "#!AMR-WB\n", "amrwb", tab_size_wide};

// Our encoder's frames for the whole signal, one storage file.
Bytes encodeFile(const Variant& v, const Pcm& pcm, int mode, std::vector<Bytes>* frames = nullptr)
{
    AmrEncParam p;
    p.mode = int16_t(mode);
    void* enc = v.wide ? sAMRWBCreateEnc(p) : sAMR_NBCreateEnc(p);
    Bytes file(v.magic, v.magic + std::string(v.magic).size());
    uint8_t out[kAmrWbMaxFrameBytes + 8];
    for (size_t at = 0; at + size_t(v.frameSamples) <= pcm.size(); at += size_t(v.frameSamples)) {
        p.speech = pcm.data() + at;
        p.out = out;
        const int n = v.wide ? sAMRWBEncFrame(enc, p) : sAMR_NBEncFrame(enc, p);
        EXPECT_GT(n, 0);
        file.insert(file.end(), out, out + n);
        if (frames)
            frames->emplace_back(out, out + n);
    }
    if (v.wide)
        sAMRWBDeleteEnc(enc);
    else
        sAMR_NBDeleteEnc(enc);
    return file;
}

Pcm decodeWithFfmpeg(const std::string& ffmpeg, const Variant& v, const Bytes& file,
                     const voice_interop::ScratchDir& dir)
{
    const std::string in = dir.file(std::string(v.name) + ".amr"), out = dir.file("decoded.raw");
    codec_test::writeBytes(in, file);
    const int rc = voice_interop::run({ffmpeg, "-hide_banner", "-loglevel", "error", "-y", "-c:a", v.decoder, "-i",
                                       in, "-f", "s16le", "-ac", "1", out},
                                      dir.file("ffmpeg.log"), 60);
    EXPECT_EQ(rc, 0) << "ffmpeg failed on our " << v.name << " file";
    return codec_test::readPcm(out);
}

TEST(AmrCodec, FramesCarryTheStorageHeaderAndSizeOfTheirMode)
{
    for (const Variant* v : {&kNb, &kWb}) {
        const Pcm pcm = codec_test::sweep(v->rate, 0.2);
        for (int mode = 0; mode < v->modes; ++mode) {
            SCOPED_TRACE(testing::Message() << v->name << " mode " << mode);
            std::vector<Bytes> frames;
            encodeFile(*v, pcm, mode, &frames);
            ASSERT_FALSE(frames.empty());
            for (const Bytes& f : frames) {
                EXPECT_EQ(f[0], uint8_t(mode << 3 | 0x04)); // F 0, frame type, Q 1, padding 00
                EXPECT_EQ(int(f.size()), v->sizes[mode] - 1);
            }
        }
    }
}

TEST(AmrCodec, OurFramesDecodeWithFfmpegAndCorrelateWithTheSource)
{
    VQ_REQUIRE_PROGRAM(ffmpeg, "ffmpeg");
    voice_interop::ScratchDir dir;
    struct Case {
        const Variant* v;
        int mode;
        bool speech;
        double threshold;
    };
    for (const Case& c : {Case{&kNb, 7, false, 0.8}, Case{&kNb, 0, false, 0.5}, Case{&kWb, 8, false, 0.8},
                          Case{&kWb, 2, false, 0.5}, Case{&kNb, 7, true, 0.8}, Case{&kWb, 8, true, 0.8}}) {
        SCOPED_TRACE(testing::Message() << c.v->name << " mode " << c.mode << (c.speech ? " speech" : " sweep"));
        Pcm source = c.speech ? codec_test::speech(c.v->rate) : codec_test::sweep(c.v->rate, 1.0);
        if (source.empty()) {
            std::printf("espeak-ng or sox is missing: %s speech left out\n", c.v->name);
            continue;
        }
        const Pcm decoded = decodeWithFfmpeg(ffmpeg, *c.v, encodeFile(*c.v, source, c.mode), dir);
        ASSERT_GE(decoded.size() + size_t(c.v->frameSamples), source.size());
        EXPECT_GT(codec_test::bestCorrelation(source, decoded, c.v->rate / 50), c.threshold);
    }
}

TEST(AmrCodec, NbDecoderTakesOnlyHeadersWithFZeroQOneAndZeroPadding)
{
    const Pcm pcm = codec_test::sweep(8000, 0.04);
    std::vector<Bytes> frames;
    encodeFile(kNb, pcm, 7, &frames);
    Bytes frame = frames.back();
    ASSERT_EQ(frame[0], 0x3C);

    void* dec = sAMR_NBCreateDec(AmrDecParam{});
    int decodable = 0;
    for (int header = 0; header < 256; ++header) {
        frame[0] = uint8_t(header);
        int16_t out[kAmrNbFrameSamples];
        std::fill(std::begin(out), std::end(out), int16_t(0x5A5A));
        const int rc = sAMR_NBDecFrame(dec, AmrDecParam{frame.data(), out, 0});
        const bool expected = (header & 0x87) == 0x04; // 4, 12, .. 124
        EXPECT_EQ(rc, expected ? 0 : -1) << "header " << header;
        if (!expected) {
            EXPECT_EQ(out[0], 0x5A5A) << "header " << header << " decoded anyway";
        }
        decodable += expected;
    }
    EXPECT_EQ(decodable, 16);
    sAMR_NBDeleteDec(dec);
}

TEST(AmrCodec, WbFramesRoundTripThroughOurDecoder)
{
    const Pcm source = codec_test::sweep(16000, 1.0);
    std::vector<Bytes> frames;
    encodeFile(kWb, source, 8, &frames);
    void* dec = sAMRWBCreateDec(AmrDecParam{});
    Pcm decoded;
    for (const Bytes& f : frames) {
        int16_t out[kAmrWbFrameSamples];
        EXPECT_EQ(sAMRWBDecFrame(dec, AmrDecParam{f.data(), out, 0}), 0);
        decoded.insert(decoded.end(), out, out + kAmrWbFrameSamples);
    }
    EXPECT_EQ(sAMRWBDeleteDec(dec), 0);
    EXPECT_GT(codec_test::bestCorrelation(source, decoded, 320), 0.8);
}

} // namespace
