// Texture-coordinate sets and the band of the video view.
#include "PSSClient/ScreenView/PSSViewGeometry.h"

#include <gtest/gtest.h>

namespace {

TEST(PSSViewGeometry, TexcoordTables)
{
    // bottom-left, bottom-right, top-left, top-right as (s, t)
    EXPECT_EQ(pssTexcoord(0), (PSSQuad{1, 1, 1, 0, 0, 1, 0, 0}));
    EXPECT_EQ(pssTexcoord(1), (PSSQuad{0, 1, 1, 1, 0, 0, 1, 0}));
    EXPECT_EQ(pssTexcoord(3), pssTexcoord(0)) << "other rotations count as 0";
    EXPECT_EQ(pssTexcoordPowerSave(0), (PSSQuad{0, 1, 1, 1, 0, 0, 1, 0}));
    EXPECT_EQ(pssTexcoordPowerSave(1), (PSSQuad{0, 0, 0, 1, 1, 0, 1, 1}));
}

TEST(PSSViewGeometry, FramedStreamCases)
{
    const PSSQuad band = [] {
        const float k = 1080.0f * 1080.0f / (1920.0f * 1920.0f);
        return PSSQuad{-1, -k, 1, -k, -1, k, 1, k};
    }();
    const struct {
        const char* name;
        int rotation;
        bool vertical;
        PSSQuad vertices;
        PSSQuad texcoord;
    } cases[] = {
        {"upright", 0, false, PSSFullQuad, pssTexcoordPowerSave(0)},
        {"upright on a vertical display", 0, true, PSSFullQuad, pssTexcoordPowerSave(0)},
        {"turned", 1, false, PSSFullQuad, pssTexcoordPowerSave(1)},
        {"turned on a vertical display: upright band", 1, true, band, pssTexcoord(1)},
    };
    for (const auto& c : cases) {
        const PSSViewGeometry g = pssViewGeometry(2, c.rotation, c.vertical, 1920, 1080, PSSQuad{});
        EXPECT_EQ(g.vertices, c.vertices) << c.name;
        EXPECT_EQ(g.texcoord, c.texcoord) << c.name;
        EXPECT_EQ(g.landscape, c.rotation) << c.name;
    }
    EXPECT_NEAR(band[5], 0.316f, 0.001f);
}

TEST(PSSViewGeometry, OtherTransportsKeepTheirVertices)
{
    const PSSQuad current{-0.5f, -1, 0.5f, -1, -0.5f, 1, 0.5f, 1};
    const PSSViewGeometry g = pssViewGeometry(1, 0, true, 1920, 1080, current);
    EXPECT_EQ(g.vertices, current);
    EXPECT_EQ(g.texcoord, pssTexcoord(0));
}

} // namespace
