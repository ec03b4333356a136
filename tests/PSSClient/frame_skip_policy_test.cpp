// Which decoded pictures are shown, by policy.
#include "PSSClient/FrameSkipPolicy.h"

#include <gtest/gtest.h>

namespace {

// A state past the start phase, the last picture numbered 10.
FrameSkipState started()
{
    FrameSkipState s;
    s.countedAtStart = FrameSkipStartPhasePictures;
    s.previousCodedPictureNumber = 10;
    return s;
}

TEST(FrameSkipPolicy, StartPhaseCountsFivePicturesAndHidesAfterAMissingOne)
{
    FrameSkipState s;
    EXPECT_FALSE(applyFrameSkipRule(s, 0, true, FrameSkipPictureI, 0));
    EXPECT_TRUE(applyFrameSkipRule(s, 0, false, 0, 0)) << "no picture sets the flag";
    EXPECT_EQ(s.countedAtStart, 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(applyFrameSkipRule(s, 0, true, FrameSkipPictureP, i + 1)) << "the flag stays in the start phase";
    EXPECT_EQ(s.countedAtStart, 5);
    EXPECT_FALSE(applyFrameSkipRule(s, 0, true, FrameSkipPictureI, 6)) << "an I picture shows again";
}

TEST(FrameSkipPolicy, UntilIFrameHidesFromADamagedUnitToTheNextI)
{
    FrameSkipState s = started();
    QString line;
    EXPECT_FALSE(applyFrameSkipRule(s, FrameSkipPolicyUntilIFrame, true, FrameSkipPictureP, 11));
    EXPECT_TRUE(applyFrameSkipRule(s, FrameSkipPolicyUntilIFrame, true, FrameSkipPictureNone, 12, &line));
    EXPECT_TRUE(line.contains(QStringLiteral("ignore until next I-frame")));
    EXPECT_TRUE(applyFrameSkipRule(s, FrameSkipPolicyUntilIFrame, true, FrameSkipPictureP, 13));
    EXPECT_TRUE(applyFrameSkipRule(s, FrameSkipPolicyUntilIFrame, true, 3 /* B */, 14));
    line.clear();
    EXPECT_FALSE(applyFrameSkipRule(s, FrameSkipPolicyUntilIFrame, true, FrameSkipPictureI, 15, &line));
    EXPECT_TRUE(line.contains(QStringLiteral("I-frame received")));
}

TEST(FrameSkipPolicy, CodedPictureGapTable)
{
    const struct {
        const char* name;
        int type;
        int number;
        bool initiallySkipping;
        bool hidden;
    } cases[] = {
        {"P 10 -> 16 hidden", FrameSkipPictureP, 16, false, true},
        {"P 10 -> 14 shown", FrameSkipPictureP, 14, true, false},
        {"P 10 -> 15 hidden", FrameSkipPictureP, 15, false, true},
        {"I shown", FrameSkipPictureI, 40, true, false},
        {"none hidden", FrameSkipPictureNone, 11, false, true},
        {"B leaves a set flag", 3, 11, true, true},
        {"B leaves a clear flag", 3, 30, false, false},
    };
    for (const auto& c : cases) {
        FrameSkipState s = started();
        s.skip = c.initiallySkipping;
        EXPECT_EQ(applyFrameSkipRule(s, FrameSkipPolicyCodedPictureGap, true, c.type, c.number), c.hidden) << c.name;
        EXPECT_EQ(s.previousCodedPictureNumber, c.number) << c.name;
    }
}

// The jump is logged with the decoder's result and both numbers.
TEST(FrameSkipPolicy, CodedPictureGapLineNamesTheUnitAndBothNumbers)
{
    FrameSkipState s = started();
    QString line;
    applyFrameSkipRule(s, FrameSkipPolicyCodedPictureGap, true, FrameSkipPictureP, 16, &line, 1316);
    EXPECT_EQ(line, QStringLiteral("ret: 1316, got_frame: 1, cpn: 16, 10, skip use"));
}

TEST(FrameSkipPolicy, ShowAllAndUnknownPolicies)
{
    FrameSkipState s = started();
    s.skip = true;
    EXPECT_FALSE(applyFrameSkipRule(s, FrameSkipPolicyShowAll, true, FrameSkipPictureNone, 11));
    s.skip = true;
    EXPECT_TRUE(applyFrameSkipRule(s, 7, true, FrameSkipPictureI, 12)) << "an unknown policy leaves the flag";
}

} // namespace
