// The engine's trace line: its time prefix and the cut at 1023 characters.
#include "voice_engine/dal/ZTrace.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace {

std::string format(uint32_t elapsedMs, const char* fmt, ...)
{
    char line[kZTraceLineMax + 1];
    va_list args;
    va_start(args, fmt);
    size_t length = ZTraceFormatLine(line, elapsedMs, fmt, args);
    va_end(args);
    EXPECT_EQ(length, std::string(line).size());
    return line;
}

TEST(ZTrace, PrefixIsTheTimeSinceStartUp)
{
    // 1 h 2 min 3.004 s, and a day later the hours wrap.
    EXPECT_EQ(format(3723004, "RTP STRIP return %d \n", -1), "[NAE] 01:02:03.004 RTP STRIP return -1 \n");
    EXPECT_EQ(format(86400000 + 5, "x"), "[NAE] 00:00:00.005 x");
}

// A line is stamped with the time since the base the engine took at its
// start; the subtraction is modulo 2^32, so a base taken just before the
// 32-bit wall clock wrapped still gives the elapsed time.
TEST(ZTrace, StampCountsFromTheTimeBase)
{
    const uint32_t elapsed = 3723004; // 1 h 2 min 3.004 s
    ZTraceSetTimeBase(ZTraceWallClockMs() - elapsed);
    const uint32_t stamp = ZTraceStampMs();
    EXPECT_GE(stamp, elapsed);
    EXPECT_LT(stamp, elapsed + 5000);
    ZTraceSetTimeBase(0);
}

TEST(ZTrace, LongMessagesAreCutAt1023Characters)
{
    const std::string text(2000, 'a');
    std::string line = format(0, "%s", text.c_str());
    EXPECT_EQ(line.size(), kZTraceLineMax);
    EXPECT_EQ(line.substr(0, 19), "[NAE] 00:00:00.000 ");
}

TEST(ZTrace, PercentSignsInArgumentsPassUnchanged)
{
    EXPECT_EQ(format(0, "%s", "100% %d"), "[NAE] 00:00:00.000 100% %d");
    _ZTrace("%s", "100% %d %s %n"); // reaches syslog as a plain message
}

// The engine traces from the program's main thread and its audio threads: a
// system log, or the console it falls back to, that takes nothing must not
// hold the tracing thread. Here standard error, where every line is echoed, is
// a pipe that is full and never read.
TEST(ZTraceDeathTest, ALineReturnsWhileItsDestinationTakesNothing)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int ends[2];
            if (pipe(ends) != 0)
                std::_Exit(2);
            fcntl(ends[1], F_SETFL, O_NONBLOCK);
            const char block[4096] = {};
            for (int i = 0; i < 1024 && write(ends[1], block, sizeof block) > 0; ++i) {
            }
            fcntl(ends[1], F_SETFL, 0);
            dup2(ends[1], STDERR_FILENO);
            alarm(10); // a held caller ends here, by the signal
            _ZTrace("%s\n", "a line nobody reads");
            _exit(0); // the writer still holds its line: no exit hook waits for it
        },
        ::testing::ExitedWithCode(0), "");
}

// Lines still on their way to the log when the program exits are written, in
// the order they were traced (standard error's copy shows them).
TEST(ZTraceDeathTest, LinesTracedJustBeforeExitAreAllWritten)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            for (int i = 0; i < 20; ++i)
                _ZTrace("burst line %d\n", i);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "burst line 0\n.*burst line 1\n.*burst line 18\n.*burst line 19\n");
}

} // namespace
