// Texture-coordinate sets and the picture's turn in the video view.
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

// The framed stream's picture fills the view, turned only when its long side
// lies across the view's: with the window when the window is turned from the
// device's natural shape, the other way when the device itself is turned.
TEST(PSSViewGeometry, FramedStreamPicturesLieAlongTheView)
{
    const QSizeF wide(640, 296), tall(296, 640);
    const struct {
        const char* name;
        QSizeF view;
        int width, height;
        bool naturallyWide;
        int turns;
    } cases[] = {
        {"upright phone, upright window", tall, 720, 1560, false, 0},
        {"turned phone, turned window", wide, 1560, 720, false, 0},
        {"upright phone in a window the user turned", wide, 720, 1560, false, 1},
        {"turned phone in an upright window", tall, 1560, 720, false, -1},
        {"wide tablet, upright", wide, 2560, 1600, true, 0},
        {"wide tablet in a window the user turned", tall, 2560, 1600, true, 1},
        {"wide tablet turned in an upright window", wide, 1600, 2560, true, -1},
    };
    for (const auto& c : cases) {
        const PSSViewGeometry g = pssViewGeometry(2, 0, c.width, c.height, PSSQuad{}, c.view, c.naturallyWide);
        EXPECT_EQ(g.vertices, PSSFullQuad) << c.name;
        EXPECT_EQ(g.quarterTurns, c.turns) << c.name;
        EXPECT_EQ(g.texcoord, c.turns == 0  ? pssTexcoordPowerSave(0)
                              : c.turns == 1 ? pssTexcoord(0)
                                             : pssTexcoordPowerSave(1))
            << c.name;
    }
    // Before the view has a size, the rotation tells its shape.
    EXPECT_EQ(pssViewGeometry(2, 1, 1560, 720, PSSQuad{}).quarterTurns, 0);
    EXPECT_EQ(pssViewGeometry(2, 0, 1560, 720, PSSQuad{}).quarterTurns, -1);
}

TEST(PSSViewGeometry, OtherTransportsKeepTheirVertices)
{
    const PSSQuad current{-0.5f, -1, 0.5f, -1, -0.5f, 1, 0.5f, 1};
    const PSSViewGeometry g = pssViewGeometry(1, 0, 1920, 1080, current, QSizeF(320, 640));
    EXPECT_EQ(g.vertices, current);
    EXPECT_EQ(g.texcoord, pssTexcoord(0));
    EXPECT_EQ(g.quarterTurns, 1);
}

} // namespace
