// The adapters as the jitter buffer calls them: G.711 and AMR decode as the
// adapters do, a frame shorter than its type is never read past, and a frame
// the NB adapter refuses leaves the output alone.
#include "voice_engine/codec/AmrCodecs.h"
#include "voice_engine/codec/G711.h"
#include "voice_engine/codec/JitterBufferCodecs.h"
#include "voice_engine/jbcplc/JbcCodec.h"

#include "CodecTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using codec_test::Pcm;

std::vector<uint8_t> nbFrame(int mode)
{
    AmrEncParam p;
    p.mode = int16_t(mode);
    void* enc = sAMR_NBCreateEnc(p);
    const Pcm pcm = codec_test::sweep(8000, 0.06);
    uint8_t out[kAmrNbMaxFrameBytes];
    int n = 0;
    for (size_t at = 0; at + kAmrNbFrameSamples <= pcm.size(); at += kAmrNbFrameSamples) {
        p.speech = pcm.data() + at;
        p.out = out;
        n = sAMR_NBEncFrame(enc, p);
    }
    sAMR_NBDeleteEnc(enc);
    return {out, out + n};
}

class JitterBufferCodecs : public testing::Test {
protected:
    void SetUp() override { VoiceCodecs_RegisterWithJitterBuffer(); }
    void TearDown() override { JBC_SetCodecAdapters(JbcCodecAdapters{}); }
    const JbcCodecAdapters& a = JBC_CodecAdapters();
};

TEST_F(JitterBufferCodecs, G711ExpandsAsTheAdapters)
{
    uint8_t codes[256];
    for (int c = 0; c < 256; ++c)
        codes[c] = uint8_t(c);
    int16_t viaBuffer[256], direct[256];
    a.ulaw_expand(256, codes, viaBuffer);
    ulaw_expand(G711Param{256, direct, codes});
    EXPECT_TRUE(std::equal(viaBuffer, viaBuffer + 256, direct));
    a.alaw_expand(256, codes, viaBuffer);
    alaw_expand(G711Param{256, direct, codes});
    EXPECT_TRUE(std::equal(viaBuffer, viaBuffer + 256, direct));
}

TEST_F(JitterBufferCodecs, AmrFramesDecodeAndShortOnesAreNeverReadPast)
{
    const std::vector<uint8_t> frame = nbFrame(7);
    ASSERT_EQ(frame.size(), 32u);
    void* one = sAMR_NBCreateDec(AmrDecParam{});
    void* two = sAMR_NBCreateDec(AmrDecParam{});
    int16_t viaBuffer[160], direct[160];
    a.sAMR_NBDecFrame(one, frame.data(), int(frame.size()), viaBuffer, 0);
    ASSERT_EQ(sAMR_NBDecFrame(two, AmrDecParam{frame.data(), direct, 0}), 0);
    EXPECT_TRUE(std::equal(viaBuffer, viaBuffer + 160, direct));

    // A cut frame on the heap, exactly as long as it claims: ASan sees any
    // read past it; the decode equals that of the zero-padded frame.
    auto cut = std::make_unique<uint8_t[]>(10);
    std::copy(frame.begin(), frame.begin() + 10, cut.get());
    std::vector<uint8_t> padded(frame.begin(), frame.begin() + 10);
    padded.resize(32, 0);
    a.sAMR_NBDecFrame(one, cut.get(), 10, viaBuffer, 0);
    sAMR_NBDecFrame(two, AmrDecParam{padded.data(), direct, 0});
    EXPECT_TRUE(std::equal(viaBuffer, viaBuffer + 160, direct));

    // F bit set: refused, the output stays as it was.
    std::vector<uint8_t> flagged = frame;
    flagged[0] |= 0x80;
    std::fill(std::begin(viaBuffer), std::end(viaBuffer), int16_t(77));
    a.sAMR_NBDecFrame(one, flagged.data(), int(flagged.size()), viaBuffer, 0);
    EXPECT_EQ(viaBuffer[0], 77);
    sAMR_NBDeleteDec(one);
    sAMR_NBDeleteDec(two);

    // Only the header byte: the wide adapter decodes zero-padded speech bits.
    void* wide = sAMRWBCreateDec(AmrDecParam{});
    int16_t wideOut[320];
    const uint8_t header = 8 << 3 | 0x04;
    a.sAMRWBDecFrame(wide, &header, 1, wideOut, 0);
    sAMRWBDeleteDec(wide);
}

} // namespace
