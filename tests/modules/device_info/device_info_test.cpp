// Host identity: a fresh lower-case version 4 UUID text in a zero-filled field.
#include "modules/device_info/device_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

TEST(DeviceInfo, SuidIsAFreshUuidTextFollowedByZeros)
{
    // Two buffers, because the last check compares the texts of two separate calls. The first is
    // prefilled with 'x', so zeros found behind the text must come from the call.
    char first[64];
    char second[64];
    std::memset(first, 'x', sizeof first);
    ConnSvc_Suid_Generate(first, sizeof first);
    ConnSvc_Suid_Generate(second, sizeof second);
    // Built without a length, so the string stops at the first zero. A size of 36 therefore also
    // shows that byte 36 is zero.
    const std::string text(first);
    EXPECT_EQ(text.size(), 36u);
    EXPECT_TRUE(std::regex_match(text, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << text;
    for (size_t i = 36; i < sizeof first; ++i)
        EXPECT_EQ(first[i], 0) << i;
    EXPECT_NE(text, std::string(second));

    char small[12];
    std::memset(small, '#', sizeof small);
    ConnSvc_Suid_Generate(small, 10); // never writes past the length it was given
    // The length 8 is explicit because a text cut to 10 bytes need not end in a zero.
    EXPECT_TRUE(std::regex_match(std::string(small, 8), std::regex("[0-9a-f]{8}")));
    EXPECT_EQ(small[10], '#');
    EXPECT_EQ(small[11], '#');
}

TEST(DeviceInfo, LocalIdentityHasAnEmptyNameAndChecksItsArguments)
{
    char suid[64] = {};
    char name[64];
    std::memset(name, 'n', sizeof name);
    EXPECT_EQ(ConnSvc_DeviceInfo_Local(suid, sizeof suid, name, sizeof name), 0);
    EXPECT_EQ(std::strlen(suid), 36u);
    for (char c : name)
        EXPECT_EQ(c, 0);

    // Each of these calls spoils one argument, a null pointer or a zero size.
    EXPECT_EQ(ConnSvc_DeviceInfo_Local(nullptr, 64, name, 64), -4);
    EXPECT_EQ(ConnSvc_DeviceInfo_Local(suid, 0, name, 64), -4);
    EXPECT_EQ(ConnSvc_DeviceInfo_Local(suid, 64, nullptr, 64), -4);
    EXPECT_EQ(ConnSvc_DeviceInfo_Local(suid, 64, name, 0), -4);
}
