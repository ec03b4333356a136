// Dotted version comparison: the phone app's version check and the platform
// version check read numbers, never text order.
#include "common/DottedVersion.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* text;
    const char* reference;
    int order; // sign of compare(text, reference)
};

TEST(DottedVersion, ComparesPieceByPiece)
{
    const Case cases[] = {
        {"4.1.1.2", "4.1.1.2", 0},
        {"4.1.1.3", "4.1.1.2", 1},
        {"5", "4.1.1.2", 1},
        {"10.0", "4.1.1.2", 1},  // text order would put it first
        {"4.1.1", "4.1.1.2", -1}, // a missing piece is 0
        {"10", "7.0", 1},
        {"6.0.1", "7.0", -1},
        {"7", "7.0", 0},
        {"7.0.0", "7.0", 0},
        {"4.1.10.0", "4.1.9.9", 1},
        {"3beta.2", "3.2", 0}, // leading digits of a piece
        {"x", "0", 0},         // no digits count as 0
        {" 8 . 1", "8.1", 0},
        {"99999999999999999999", "1", 1}, // saturates, still after
    };
    for (const Case& c : cases) {
        const int order = DottedVersion::compare(QString::fromLatin1(c.text), QString::fromLatin1(c.reference));
        EXPECT_EQ((order > 0) - (order < 0), c.order) << c.text << " vs " << c.reference;
    }
}

TEST(DottedVersion, AbsentTextIsNeitherAfterNorBefore)
{
    EXPECT_FALSE(DottedVersion::isAfter(QString(), QStringLiteral("4.1.1.2")));
    EXPECT_FALSE(DottedVersion::isAfter(QStringLiteral(""), QStringLiteral("0")));
    EXPECT_FALSE(DottedVersion::isBefore(QString(), QStringLiteral("7.0")));
    EXPECT_TRUE(DottedVersion::isAfter(QStringLiteral("4.1.1.3"), QStringLiteral("4.1.1.2")));
    EXPECT_FALSE(DottedVersion::isAfter(QStringLiteral("4.1.1.2"), QStringLiteral("4.1.1.2")));
    EXPECT_TRUE(DottedVersion::isBefore(QStringLiteral("6.0"), QStringLiteral("7.0")));
    EXPECT_FALSE(DottedVersion::isBefore(QStringLiteral("10"), QStringLiteral("7.0")));
}

} // namespace
