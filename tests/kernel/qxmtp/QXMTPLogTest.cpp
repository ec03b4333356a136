// The driver log: level test, line prefix, hex dump layout and the settings.
#include "DriverFixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace qxmtp::test {
namespace {

// The text after the "[file][function()][line]" prefix.
std::string afterPrefix(const std::string& line)
{
    static const std::regex prefix(R"(^\[[^\]]+\]\[[A-Za-z_0-9]+\(\)\]\[\d{5}\])");
    std::smatch match;
    EXPECT_TRUE(std::regex_search(line, match, prefix)) << line;
    return line.substr(std::size_t(match.length()));
}

TEST(QXMTPLog, HexDumpOfTwentyBytesIsHeaderTwoLinesAndTrailer)
{
    LogCapture log;
    setLogLevel(7);
    std::vector<std::uint8_t> data = bytesOf({0x00, 0x41, 0x42, 0x7E, 0x7F, 0x20, 0x1F, 0xFF, 0x30, 0x31, 0x32, 0x33,
                                              0x34, 0x35, 0x36, 0x37, 0x61, 0x62, 0x0A, 0x63});
    HexDump(7, "com_nortavo_driver_QXMTP", "SyncRead", 123, "BLK IN", data.data(), int(data.size()));
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(afterPrefix(lines[0]), "com_nortavo_driver_QXMTP : SyncRead():00123line [BLK IN]");
    EXPECT_EQ(afterPrefix(lines[1]), "00000000 | "
                                     "00 41 42 7e 7f 20 1f ff  30 31 32 33 34 35 36 37  | "
                                     ".AB~. .. 01234567");
    // Twelve missing bytes leave their columns blank: 12 x 3 blanks and the middle gap.
    EXPECT_EQ(afterPrefix(lines[2]), "00000010 | 61 62 0a 63 " + std::string(37, ' ') + " | ab.c");
    EXPECT_EQ(afterPrefix(lines[3]), "0x00000014");
    EXPECT_NE(lines[0].find("[HexDump()]"), std::string::npos);
    EXPECT_NE(lines[1].find("[HexDumpLine()]"), std::string::npos);
}

TEST(QXMTPLog, HexDumpOfNothingIsHeaderAndTrailer)
{
    LogCapture log;
    setLogLevel(7);
    HexDump(7, "com_nortavo_driver_QXMTP", "Write", 7, "BLK OUT", nullptr, 0);
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(afterPrefix(lines[0]), "com_nortavo_driver_QXMTP : Write():00007line [BLK OUT]");
    EXPECT_EQ(afterPrefix(lines[1]), "0x00000000");
}

TEST(QXMTPLog, LevelsNinetyNineAndZeroSilenceLeveledLinesOnly)
{
    struct Case {
        int level;
        bool errorShown;
        bool verboseShown;
        bool dumpShown;
    };
    for (const Case& c : {Case{99, false, false, false}, Case{0, false, false, false}, Case{-1, false, false, false},
                          Case{2, true, false, false}, Case{6, true, true, false}, Case{8, true, true, true}}) {
        LogCapture log;
        setLogLevel(c.level);
        QXLOG_ERRO("failure %d", 1);
        QXLOG_VERB("Enter");
        std::uint8_t byte = 1;
        QXHEXDUMP(7, "owner", "title", &byte, 1);
        QXIOLog("MTP Driver Started (Addr %p)\n", static_cast<void*>(nullptr));
        EXPECT_EQ(log.has("[ERRO] failure 1"), c.errorShown) << c.level;
        EXPECT_EQ(log.has("[VERB] Enter"), c.verboseShown) << c.level;
        EXPECT_EQ(log.has("0x00000001"), c.dumpShown) << c.level;
        EXPECT_TRUE(log.has("MTP Driver Started (Addr (nil))")) << c.level;
    }
}

TEST(QXMTPLog, LinesCarryFileFunctionAndLine)
{
    LogCapture log;
    setLogLevel(6);
    QXLOG_WARN("suspicious %s", "state");
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\[QXMTPLogTest\.cpp\]\[TestBody\(\)\]\[\d{5}\]\[WARN\] suspicious state)")))
        << lines[0];
}

TEST(QXMTPLog, SetPropertiesChangesTheLevelBeforeTheType)
{
    LogCapture log;
    std::shared_ptr<QXMTPDriver> driver = QXMTPDriver::create(testConfig());
    setLogLevel(2);
    setLogType(1);
    QXPropertyDictionary both{{kQXLogLevelKey, std::int64_t(6)}, {kQXLogTypeKey, std::int64_t(2)}};
    EXPECT_EQ(driver->setProperties(&both), kIOReturnSuccess);
    EXPECT_EQ(logLevel(), 6);
    EXPECT_EQ(logType(), 1);
    EXPECT_TRUE(log.has("Level Changed to 6"));

    QXPropertyDictionary type{{kQXLogTypeKey, std::int64_t(2)}};
    EXPECT_EQ(driver->setProperties(&type), kIOReturnSuccess);
    EXPECT_EQ(logType(), 2);
    setLogType(1);

    QXPropertyDictionary text{{kQXLogLevelKey, std::string("7")}};
    EXPECT_EQ(driver->setProperties(&text), kIOReturnUnsupported);
    EXPECT_EQ(driver->setProperties(nullptr), kIOReturnUnsupported);
    EXPECT_TRUE(log.has("propDict NULL"));
}

// With the syslog sink, leveled lines leave standard error, the
// unconditional ones stay on it.
TEST(QXMTPLog, UnconditionalLinesStayOnStandardErrorWithTheSyslogSink)
{
    setLogWriter({});
    const std::string path = ::testing::TempDir() + "qxmtp-stderr-" + std::to_string(::getpid());
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int file = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ASSERT_GE(file, 0);
    ::dup2(file, 2);
    ::close(file);
    setLogLevel(2);
    setLogType(2);
    QXIOLog("unconditional %s\n", "marker");
    QXIOLOG_ERRO("unconditional with prefix");
    QXLOG_ERRO("leveled %s", "marker");
    setLogType(1);
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::stringstream written;
    written << std::ifstream(path).rdbuf();
    std::remove(path.c_str());
    EXPECT_NE(written.str().find("unconditional marker"), std::string::npos) << written.str();
    EXPECT_NE(written.str().find("[ERRO] unconditional with prefix"), std::string::npos) << written.str();
    EXPECT_EQ(written.str().find("leveled marker"), std::string::npos) << written.str();
}

} // namespace
} // namespace qxmtp::test
