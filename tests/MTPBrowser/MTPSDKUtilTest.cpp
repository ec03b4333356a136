// Status names in both formats and the file-extension test.
#include "MTPBrowser/MTPCore/MTPSDKUtil.h"

#include <gtest/gtest.h>

namespace {

// Checks the text a status code turns into and the match of a file name against a list of
// extensions. Neither test needs a phone: they call two functions of MTPSDKUtil directly. The
// status test walks a table of codes and exact strings, and the extension test states its cases
// one by one.
TEST(MTPSDKUtilTest, StatusNames)
{
    struct Row {
        std::uint32_t status;
        const char* text;
    };
    // The separator is part of the expected text: 0x13000003 is joined with a dash, 0x13000004
    // with two spaces. The number is padded to eight lower-case digits, so 0x1310000A ends as
    // 0x1310000a. A code without a name keeps its number after UNKNOWN.
    for (const Row& row : {
             Row{0x00000000, "QXSTATUS_SUCCESS - 0x00000000"},
             Row{0x00000003, "QXSTATUS_NO_DATA - 0x00000003"},
             Row{0x10000005, "QXSTATUS_NODE_FILE_DUPNAME_EXISTED - 0x10000005"},
             Row{0x10000007, "QXSTATUS_IO_CANCEL - 0x10000007"},
             Row{0x1000000C, "QXSTATUS_INVALID_SIGNATURE - 0x1000000c"},
             Row{0x11000005, "QXSTATUS_FILE_INVALID_CHAR - 0x11000005"},
             Row{0x12000003, "QXSTATUS_DEVICE_OPEN_FAILED - 0x12000003"},
             Row{0x13000003, "QXSTATUS_INTERNAL_GETOBJECTPROPVALUE_FAILED - 0x13000003"},
             Row{0x13000004, "QXSTATUS_INTERNAL_GETOBJECTPROPLIST_FAILED  0x13000004"},
             Row{0x13000009, "QXSTATUS_INTERNAL_DRIVER_READ_ERROR  0x13000009"},
             Row{0x13100000, "QXSTATUS_INTERNAL_GENERALERROR  0x13100000"},
             Row{0x1310000A, "QXSTATUS_INTERNAL_STOREFULL  0x1310000a"},
             Row{0x13100024, "QXSTATUS_INTERNAL_OBJECTTOOLARGE  0x13100024"},
             Row{0x14000003, "QXSTATUS_NOT_SUPPORT_FORMAT - 0x14000003"},
             Row{0x15000002, "QXSTATUS_NO_MORE_ELEMENT - 0x15000002"},
             Row{0x10000014, "UNKNOWN - 0x10000014"},
             Row{0x13100025, "UNKNOWN - 0x13100025"},
             Row{0x23000001, "UNKNOWN - 0x23000001"},
         })
        EXPECT_EQ(MTPSDKUtil::statusString(std::int32_t(row.status)).toStdString(), row.text);
}

TEST(MTPSDKUtilTest, FileExtensions)
{
    const QStringList audio{QStringLiteral("mp3"), QStringLiteral("wav")};
    EXPECT_TRUE(MTPSDKUtil::isIncludeFileExtension(QStringLiteral("song.MP3"), audio));
    // The dot in the folder b.c must not count: the extension is what follows the last dot, wav.
    EXPECT_TRUE(MTPSDKUtil::isIncludeFileExtension(QStringLiteral("/a/b.c/take.wav"), audio));
    EXPECT_FALSE(MTPSDKUtil::isIncludeFileExtension(QStringLiteral("song.mp4"), audio));
    EXPECT_FALSE(MTPSDKUtil::isIncludeFileExtension(QStringLiteral("README"), audio));
    EXPECT_TRUE(MTPSDKUtil::isIncludeFileExtension(QStringLiteral("README"), QStringList{QString()}));
    EXPECT_FALSE(MTPSDKUtil::isIncludeFileExtension(QString(), audio));
    EXPECT_FALSE(MTPSDKUtil::isIncludeFileExtension(QStringLiteral("a.mp3"), {}));
}

} // namespace
