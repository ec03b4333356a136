#include "platform/QtLog.h"

#include <gtest/gtest.h>

using namespace platform::log;

TEST(Log, LinesCarryTheirTagAndRespectTheThreshold)
{
    std::vector<std::string> lines;
    setSink([&](Level, std::string_view tag, std::string_view msg) {
        lines.push_back(std::string(tag) + "|" + std::string(msg));
    });
    const Level old = threshold();
    setThreshold(Level::Info);
    VQ_LOG_INFO("ZROperator") << "started " << 3;
    VQ_LOG_DEBUG("ZROperator") << "hidden";
    write(Level::Error, "MC", QStringLiteral("text"));
    setThreshold(old);
    setSink({});
    EXPECT_EQ(lines, (std::vector<std::string>{"ZROperator|started 3", "MC|text"}));
}

TEST(Log, TheEnvironmentsLevelNames)
{
    EXPECT_EQ(levelNamed("debug"), Level::Debug);
    EXPECT_EQ(levelNamed("error"), Level::Error);
    EXPECT_EQ(levelNamed("verbose"), Level::Verbose);
    EXPECT_EQ(levelNamed("DEBUG"), std::nullopt);
    EXPECT_EQ(levelNamed(""), std::nullopt);
    EXPECT_EQ(levelNamed(nullptr), std::nullopt);
}
