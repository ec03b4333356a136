// The engine's trace line: its time prefix and the cut at 1023 characters.
#include "voice_engine/dal/ZTrace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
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

TEST(ZTrace, PrefixIsTheTimeOfDay)
{
    // 1 h 2 min 3.004 s, and a day later the hours wrap.
    EXPECT_EQ(format(3723004, "RTP STRIP return %d \n", -1), "[NAE] 01:02:03.004 RTP STRIP return -1 \n");
    EXPECT_EQ(format(86400000 + 5, "x"), "[NAE] 00:00:00.005 x");
}

// The stamp is the local clock, in a zone half an hour off whole hours from
// UTC too, and not epoch milliseconds cut to 32 bits (hours off the clock).
TEST(ZTrace, StampIsTheLocalClock)
{
    const char* saved = std::getenv("TZ");
    const std::string before = saved ? saved : "";
    for (const char* zone : {"UTC0", "IST-5:30", "NST3:30"}) {
        setenv("TZ", zone, 1);
        tzset();
        for (int attempt = 0; attempt < 3; ++attempt) {
            const time_t now = time(nullptr);
            tm local{};
            localtime_r(&now, &local);
            const uint32_t stamp = ZTraceLocalTimeOfDayMs();
            if (time(nullptr) != now)
                continue; // a second turned between the two readings
            EXPECT_EQ(stamp / 1000u, uint32_t(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec)) << zone;
            break;
        }
    }
    if (saved)
        setenv("TZ", before.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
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

} // namespace
