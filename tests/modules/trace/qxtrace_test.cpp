// Trace output: filtering, the line layout, the area labels of each build,
// the cut at 2047 characters and hex dumps. Built once per build of the trace.
#include "modules/trace/qxtrace.h"

#include <gtest/gtest.h>

#include <string>
#include <syslog.h>
#include <vector>

namespace {

// Captures trace messages through a sink and compares them as whole lines, so the area label, the
// project, the function and the tab after the line number are checked together with the text.
// SetUp names the project CSSVC and passes zeros, which select the defaults, before it installs
// the sink. TearDown undoes both, because the settings and the sink are shared by the whole
// process.
class Trace : public ::testing::Test {
protected:
    void SetUp() override
    {
        DlSetDebugParameter("CSSVC", nullptr, nullptr, 0, 0, 0);
        DbgSetSink([this](int priority, const std::string& message) {
            priorities.push_back(priority);
            lines.push_back(message);
        });
    }
    void TearDown() override
    {
        DbgSetSink({});
        DlSetDebugParameter(nullptr, nullptr, nullptr, 0, 0, 0);
    }

    std::vector<std::string> lines;
    std::vector<int> priorities;
};

#ifdef QXTRACE_TEST_LIBRARY_BUILD
// The builds label the same bits differently: Service is area 64 here and area 8 in the other
// build, Socket is 256 here and 32 there.
constexpr const char* kArea8 = "All : ";
constexpr const char* kArea64 = "Service : ";
constexpr const char* kArea256 = "Socket : ";
constexpr const char* kArea32 = "All : ";
#else
constexpr const char* kArea8 = "Service : ";
constexpr const char* kArea64 = "All : ";
constexpr const char* kArea256 = "All : ";
constexpr const char* kArea32 = "Socket : ";
#endif

} // namespace

TEST_F(Trace, DefaultsLetLevelsOneAndTwoThroughWithTheBuildsLabels)
{
    // Level 3 is above the default limit of 2, so seven calls give six lines and lines[0] comes
    // from the second call.
    DbgOut(64, 3, "Connsvc_USB_Init", 10, false, "hidden %d", 1);
    DbgOut(64, 2, "Connsvc_USB_Init", 11, true, "shown %d", 2);
    DbgOut(8, 1, "Fn", 12, false, "x");
    DbgOut(256, 1, "Fn", 13, false, "y");
    DbgOut(32, 1, "Fn", 14, false, "z");
    DbgOut(1, 1, "Fn", 15, false, "g");
    DbgOut(16, 1, "Fn", 16, false, "s");
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], std::string(kArea64) + "[CSSVC][Connsvc_USB_Init:11\t] shown 2");
    EXPECT_EQ(lines[1], std::string(kArea8) + "[CSSVC][Fn:12\t] x");
    EXPECT_EQ(lines[2], std::string(kArea256) + "[CSSVC][Fn:13\t] y");
    EXPECT_EQ(lines[3], std::string(kArea32) + "[CSSVC][Fn:14\t] z");
    EXPECT_EQ(lines[4], "General : [CSSVC][Fn:15\t] g");
    EXPECT_EQ(priorities[0], LOG_ERR);
}

TEST_F(Trace, ZeroAreaAndLevelSelectDefaultsAndAnEmptyProjectDropsItsBrackets)
{
    DlSetDebugParameter("", nullptr, nullptr, 2, 5, 0);
    // Level 5 is within the limit, but area 1 shares no bit with the mask 2, so the call is
    // dropped.
    DbgOut(1, 5, "Fn", 1, false, "masked out");
    DbgOut(2, 5, "Fn", 2, false, "verbose");
    EXPECT_EQ(lines, std::vector<std::string>{"All : [Fn:2\t] verbose"});

    DlSetDebugParameter("CSLIB", nullptr, nullptr, 0, 0, 0);
    const DbgParameters p = DbgGetParameters();
    EXPECT_EQ(p.Area, 0xFFFFFFFFu);
    EXPECT_EQ(p.Level, 2u);
    EXPECT_EQ(p.Limit, 0x500000u);
    EXPECT_EQ(p.LogDir, "Nortavo\\Zolvx");
#ifdef QXTRACE_TEST_LIBRARY_BUILD
    EXPECT_EQ(p.LogName, "connlib");
#else
    EXPECT_EQ(p.LogName, "connsvc");
#endif
    // A null project brings back the default name, while the empty one above stayed empty.
    DlSetDebugParameter(nullptr, nullptr, nullptr, 0, 0, 0);
    EXPECT_EQ(DbgGetParameters().Project, "Zolvx");
}

TEST_F(Trace, FormattedTextIsCutAt2047Characters)
{
    const std::string longText(3000, 'a');
    DbgOut(1, 1, "Fn", 1, false, "%s", longText.c_str());
    ASSERT_EQ(lines.size(), 1u);
    // Only the formatted text counts towards the limit: 3000 characters become 2047 and the prefix
    // is added whole.
    EXPECT_EQ(lines[0], "General : [CSSVC][Fn:1\t] " + std::string(2047, 'a'));
}

TEST_F(Trace, HexDumpWritesThirtyTwoBytesALine)
{
    DlSetDebugParameter("CSSVC", nullptr, nullptr, 0, 5, 0);
    // 40 bytes make a full line of 32 and a rest of 8, so three lines with the header.
    std::vector<unsigned char> data(40);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(0x20 + i);
    // These three show their real value in the hex column but a dot in the text column; 0x7F lies
    // just past '~'.
    data[5] = '%';
    data[6] = '\\';
    data[7] = 0x7F;
    HexDump("Caller", 77, data.data(), int(data.size()));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "General : [CSSVC][HexDump:77\t] Caller():00077line [40]");

    std::string first = "00000000 | ";
    std::string firstText;
    for (int i = 0; i < 32; ++i) {
        static const char* hex = "0123456789abcdef";
        first += hex[data[i] >> 4];
        first += hex[data[i] & 0xF];
        first += (i == 15 || i == 31) ? "  " : " ";
        const unsigned char c = data[i];
        firstText += (c >= ' ' && c <= '~' && c != '%' && c != '\\') ? char(c) : '.';
        if (i == 15 || i == 31)
            firstText += ' ';
    }
    EXPECT_EQ(lines[1], "General : [CSSVC][HexDumpLine:77\t] " + first + " | " + firstText);

    // The offset is in hex, so byte 32 is 00000020 and holds 0x20 + 32 = 0x40, '@'. The 24 absent
    // bytes are filled with blanks to keep the text column in place.
    std::string second = "00000020 | 40 41 42 43 44 45 46 47 ";
    for (int i = 8; i < 32; ++i)
        second += (i == 15 || i == 31) ? "    " : "   ";
    EXPECT_EQ(lines[2], "General : [CSSVC][HexDumpLine:77\t] " + second + " | @ABCDEFG");

    lines.clear();
    // An empty buffer still gets its header line, but no dump lines.
    HexDump("Caller", 78, data.data(), 0);
    EXPECT_EQ(lines.size(), 1u);
}
