// Whole access units out of an H.264 byte stream cut anywhere.
#include "PSSClient/AnnexBSplitter.h"

#include <gtest/gtest.h>

namespace {

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

const QByteArray kSps = bytes({0x00, 0x00, 0x00, 0x01, 0x67, 0x42, 0x00, 0x1f}); // four-byte start code
const QByteArray kPps = bytes({0x00, 0x00, 0x01, 0x68, 0xce, 0x3c, 0x80});
const QByteArray kIdrFirst = bytes({0x00, 0x00, 0x01, 0x65, 0x88, 0x84, 0x21}); // first_mb_in_slice 0
const QByteArray kIdrSecond = bytes({0x00, 0x00, 0x01, 0x65, 0x44, 0x84, 0x21}); // a later slice
const QByteArray kPFirst = bytes({0x00, 0x00, 0x01, 0x41, 0x9a, 0x02, 0x03});
const QByteArray kPSecond = bytes({0x00, 0x00, 0x01, 0x41, 0x40, 0x02, 0x03});

const QByteArray kUnit1 = kSps + kPps + kIdrFirst + kIdrSecond;
const QByteArray kUnit2 = kPFirst + kPSecond;
const QByteArray kUnit3 = kPFirst;

QByteArray takeAll(AnnexBSplitter& s)
{
    QByteArray out;
    for (QByteArray u = s.takeAccessUnit(); !u.isEmpty(); u = s.takeAccessUnit())
        out += u + "|";
    return out;
}

TEST(AnnexBSplitter, UnitsCloseAtTheNextUnitWhateverTheCuts)
{
    const QByteArray stream = kUnit1 + kUnit2 + kUnit3;
    for (int cut = 1; cut < stream.size(); ++cut) {
        AnnexBSplitter s;
        QByteArray out;
        s.append(stream.constData(), cut);
        out += takeAll(s);
        s.append(stream.constData() + cut, stream.size() - cut);
        out += takeAll(s);
        EXPECT_EQ(out, kUnit1 + "|" + kUnit2 + "|") << "cut " << cut;
        EXPECT_EQ(s.takeTail(), kUnit3) << "cut " << cut;
        EXPECT_FALSE(s.takeDamaged()) << "cut " << cut;
    }
}

TEST(AnnexBSplitter, TailEndingInZeroOrWithoutASliceWaits)
{
    AnnexBSplitter s;
    QByteArray part = kSps + kPps;
    s.append(part.constData(), part.size());
    EXPECT_TRUE(takeAll(s).isEmpty());
    EXPECT_TRUE(s.takeTail().isEmpty()) << "parameter sets alone are no picture";
    part = kIdrFirst + bytes({0x00, 0x00});
    s.append(part.constData(), part.size());
    EXPECT_TRUE(takeAll(s).isEmpty());
    EXPECT_TRUE(s.takeTail().isEmpty()) << "no NAL unit ends in a zero byte";
    part = bytes({0x01}) + kPFirst.mid(3);
    s.append(part.constData(), part.size());
    EXPECT_EQ(takeAll(s), kSps + kPps + kIdrFirst + "|");
}

TEST(AnnexBSplitter, LaterSlicesOfATakenTailComeOutOnTheirOwn)
{
    AnnexBSplitter s;
    s.append(kUnit2.constData(), kPFirst.size()); // the picture's first slice only
    EXPECT_TRUE(takeAll(s).isEmpty());
    EXPECT_EQ(s.takeTail(), kPFirst);
    const QByteArray rest = kPSecond + kUnit1 + kUnit3;
    s.append(rest.constData(), rest.size());
    EXPECT_EQ(takeAll(s), kPSecond + "|" + kUnit1 + "|") << "the decoder finishes the picture with them";
    EXPECT_FALSE(s.takeDamaged());
}

TEST(AnnexBSplitter, ATailCutInsideItsLastNalUnitComesAgainWhole)
{
    AnnexBSplitter s;
    const QByteArray cut = kUnit2.left(kPFirst.size() + 5); // inside the second slice
    s.append(cut.constData(), cut.size());
    EXPECT_EQ(s.takeTail(), cut);
    const QByteArray rest = kUnit2.mid(cut.size()) + kUnit1;
    s.append(rest.constData(), rest.size());
    EXPECT_EQ(s.takeAccessUnit(), kPSecond) << "the second slice whole";
    EXPECT_TRUE(s.tookRepairedUnit());
    EXPECT_TRUE(s.takeAccessUnit().isEmpty());
    EXPECT_EQ(s.takeTail(), kUnit1);
    EXPECT_FALSE(s.tookRepairedUnit());
    EXPECT_FALSE(s.takeDamaged());
}

TEST(AnnexBSplitter, WhatFollowsAFinishedPictureMustOpenAUnit)
{
    const struct {
        const char* name;
        QByteArray following;
    } cases[] = {
        {"bytes without a start code", bytes({0x42, 0x43, 0x44})},
        {"a later slice", kPSecond},
    };
    for (const auto& c : cases) {
        AnnexBSplitter s;
        s.append(kUnit3.constData(), kUnit3.size());
        EXPECT_EQ(s.takeTail(), kUnit3);
        s.tailFinishedPicture();
        const QByteArray rest = c.following + kUnit1 + kUnit2;
        s.append(rest.constData(), rest.size());
        EXPECT_EQ(takeAll(s), kUnit1 + "|") << c.name;
        EXPECT_TRUE(s.takeDamaged()) << c.name;
    }
}

TEST(AnnexBSplitter, ZerosBetweenUnitsAfterATailAreFine)
{
    AnnexBSplitter s;
    s.append(kUnit3.constData(), kUnit3.size());
    EXPECT_EQ(s.takeTail(), kUnit3);
    const QByteArray next = bytes({0x00}) + kUnit1 + kUnit2;
    s.append(next.constData(), next.size());
    EXPECT_EQ(takeAll(s), bytes({0x00}).mid(1) + kUnit1 + "|");
    EXPECT_FALSE(s.takeDamaged());
}

TEST(AnnexBSplitter, DiscontinuityDropsTheUnitInProgress)
{
    AnnexBSplitter s;
    s.append(kUnit1.constData(), 12);
    s.markDiscontinuity();
    EXPECT_TRUE(s.takeDamaged());
    const QByteArray next = kIdrSecond + kUnit2 + kUnit3;
    s.append(next.constData(), next.size());
    EXPECT_EQ(takeAll(s), kUnit2 + "|");
}

TEST(AnnexBSplitter, GarbageWithoutStartCodeIsDropped)
{
    AnnexBSplitter s;
    const QByteArray junk(1000, char(0x5a));
    s.append(junk.constData(), junk.size());
    EXPECT_TRUE(takeAll(s).isEmpty());
    EXPECT_TRUE(s.takeTail().isEmpty());
    const QByteArray stream = kUnit1 + kUnit2;
    s.append(stream.constData(), stream.size());
    EXPECT_EQ(takeAll(s), kUnit1 + "|");
}

// What never ends is held only as long as a picture can be: past that it is
// dropped, the stream is marked broken, and the next unit comes out alone.
TEST(AnnexBSplitter, WhatNeverEndsIsDroppedPastAnyPicturesSize)
{
    struct Case {
        const char* what;
        QByteArray start;
        bool tailTaken;
        char restLast;
    };
    const Case cases[] = {
        // No start code follows, and the last byte is zero, so no tail is
        // taken either.
        {"a picture's first slice whose rest never ends", kIdrFirst, false, 0},
        // The slice's rest is held to finish the tail's picture.
        {"a tail cut inside its last slice, then bytes that never bring a start code",
         kUnit2.left(kPFirst.size() + 5), true, 0x5a},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnnexBSplitter s;
        s.append(c.start.constData(), c.start.size());
        if (c.tailTaken)
            ASSERT_EQ(s.takeTail(), c.start);
        QByteArray rest(1024 * 1024, char(0x5a));
        rest.back() = c.restLast;
        for (qsizetype fed = 0; fed <= AnnexBSplitter::MaxUnitBytes; fed += rest.size()) {
            s.append(rest.constData(), rest.size());
            EXPECT_TRUE(takeAll(s).isEmpty());
            EXPECT_TRUE(s.takeTail().isEmpty());
        }
        EXPECT_TRUE(s.takeDamaged());
        const QByteArray next = kUnit1 + kUnit2;
        s.append(next.constData(), next.size());
        const QByteArray out = takeAll(s);
        ASSERT_EQ(out.size(), kUnit1.size() + 1) << "what never ended came out as a unit: " << out.size() << " bytes";
        EXPECT_EQ(out, kUnit1 + "|");
        EXPECT_FALSE(s.tookRepairedUnit());
    }
}

TEST(AnnexBSplitter, WhatAUnitBeginsAndWhetherItsPictureIsIdr)
{
    struct Row {
        const char* what;
        QByteArray unit;
        bool opens;
        bool idr;
    };
    const Row rows[] = {
        {"parameter sets and an IDR picture", kUnit1, true, true},
        {"an IDR picture's first slice", kIdrFirst + kIdrSecond, true, true},
        {"an IDR picture's later slice", kIdrSecond, false, true},
        {"a P picture", kUnit2, true, false},
        {"a P picture's later slice", kPSecond, false, false},
        {"parameter sets alone", kSps + kPps, true, false},
        {"a start code cut short", bytes({0x00, 0x00, 0x01, 0x65}), false, true},
        {"no start code", bytes({0x65, 0x88, 0x84}), false, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(AnnexBSplitter::opensAccessUnit(row.unit), row.opens) << row.what;
        EXPECT_EQ(AnnexBSplitter::holdsIdrPicture(row.unit), row.idr) << row.what;
    }
}

} // namespace
