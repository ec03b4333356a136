/*
 * Checks how key codes and usage numbers are turned into the phone's scan codes, with 0 standing
 * for a key that has none. Function keys are the variable part: their codes are read from the
 * stored defaults when ScanCode::load() runs, so a changed default counts only after a load. The
 * fixture therefore clears them and reloads around each test. The last test joins this table to
 * the Linux key map and checks the pair in both directions.
 */
#include "common/ScanCode.h"

#include "platform/KeyMap.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// Starts and leaves each test with no function key stored, so neither the machine's settings nor
// an earlier test decides a result.
class ScanCodeTest : public ::testing::Test {
protected:
    void SetUp() override { clearFunctionKeys(); }
    void TearDown() override { clearFunctionKeys(); }

    static void clearFunctionKeys()
    {
        for (int i = 1; i <= 12; ++i)
            platform::UserDefaults::standardUserDefaults().removeObject(QStringLiteral("F%1").arg(i));
        // Removing the defaults does not change the table already built; the reload does.
        ScanCode::load();
    }
};

TEST_F(ScanCodeTest, KeyCodeTable)
{
    // Two keys may share a phone code, as 26 and 89 both give 8. The rows 255, 256 and 300 cover
    // the end of the table and numbers beyond it, which give 0.
    const std::pair<unsigned, int32_t> cases[] = {
        {0, 30},   {36, 28}, {63, 464}, {26, 8},   {89, 8},   {82, 11},  {65, 52},  {42, 86},
        {71, 69},  {115, 71}, {119, 107}, {117, 111}, {51, 14}, {59, 29},  {62, 97},  {126, 103},
        {55, 0},   {54, 0},  {10, 0},   {121, 0},  {114, 0},  {52, 0},   {255, 0},  {256, 0},
        {300, 0},
    };
    for (const auto& [key, phone] : cases)
        EXPECT_EQ(ScanCode::scanCodeWithKeyCode(key), phone) << "key code " << key;
}

TEST_F(ScanCodeTest, UsageTable)
{
    // Several rows sit on the edges of the mapped ranges: 3 and 4, 99 and 100, 223 and 224, 231
    // and 232. Numbers far outside, such as 100000, give 0 as well.
    const std::pair<unsigned, int32_t> cases[] = {
        {4, 30},  {29, 44},  {30, 2},   {38, 10},  {39, 11},  {58, 59},  {67, 68},  {68, 87},
        {69, 88}, {74, 65},  {77, 107}, {49, 43},  {227, 29}, {231, 97}, {224, 29}, {99, 83},
        {0, 0},   {3, 0},    {50, 0},   {70, 0},   {72, 0},   {100, 0},  {223, 0},  {232, 0},
        {255, 0}, {256, 0},  {100000, 0},
    };
    for (const auto& [usage, phone] : cases)
        EXPECT_EQ(ScanCode::scanCodeWithUsage(usage), phone) << "usage " << usage;

    EXPECT_EQ(ScanCode::scanCodeWithUsage(77), ScanCode::scanCodeWithKeyCode(119)); // End both ways
    EXPECT_TRUE(ScanCode::isModifierScanCode(ScanCode::scanCodeWithUsage(227)));
}

TEST_F(ScanCodeTest, ModifierCodes)
{
    for (int32_t code : {29, 42, 54, 56, 58, 97, 100, 464})
        EXPECT_TRUE(ScanCode::isModifierScanCode(code)) << code;
    // Includes the neighbour of 464, and the negative values that a function key may be mapped to,
    // which must not count as modifiers.
    for (int32_t code : {125, 126, 0, 28, 30, 57, -1, -2, 463})
        EXPECT_FALSE(ScanCode::isModifierScanCode(code)) << code;
}

TEST_F(ScanCodeTest, FunctionKeysFollowTheStoredMapAfterLoad)
{
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    // F5 is key code 96, F1 is 122 and F12 is 111. Negative codes must come through unchanged.
    defaults.setInteger("F5", 172);
    defaults.setInteger("F1", -1);
    defaults.setObject("F12", QStringLiteral("-2")); // as text, the way an INI file reads back
    ScanCode::load();
    EXPECT_EQ(ScanCode::scanCodeWithKeyCode(96), 172);
    EXPECT_EQ(ScanCode::scanCodeWithKeyCode(122), -1);
    EXPECT_EQ(ScanCode::scanCodeWithKeyCode(111), -2);
    EXPECT_EQ(ScanCode::scanCodeWithKeyCode(120), 0); // F2 absent
    EXPECT_EQ(ScanCode::scanCodeWithKeyCode(0), 30);  // fixed entries survive a rebuild

    defaults.removeObject("F5");
    ScanCode::load();
    EXPECT_EQ(ScanCode::scanCodeWithKeyCode(96), 0);
}

// The Linux key map feeds the key-code table: a key typed on a Linux keyboard
// must reach the phone as its own code, apart from the table's known differences.
TEST_F(ScanCodeTest, LinuxKeysReachThePhoneAsTheirOwnCodes)
{
    // Keyed by the Linux code, with the phone code expected instead. The Linux code 79, for
    // example, must arrive as 2.
    const std::map<unsigned, int32_t> differences = {
        {43, 86},                                                            // backslash
        {82, 11}, {79, 2}, {80, 3}, {81, 4}, {75, 5}, {76, 6}, {77, 7}, {71, 8}, {72, 9}, {73, 10}, // keypad digits
        {83, 52},                                                            // keypad period
        {102, 71},                                                           // Home
    };
    // Keyed by the virtual key code, unlike the map above.
    const std::set<quint16> noPhoneCode = {
        10, 54, 55, 114, 121, 72, 73, 74, 64, 79, 80, 90, 105, 106, 107, 113, 93, 94, 95, 102, 104,
        122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111, // function keys with no stored map
    };
    std::set<quint16> reached;
    for (const auto& row : platform::evdevKeyMap()) {
        int32_t expected = row.evdevCode;
        if (auto it = differences.find(row.evdevCode); it != differences.end())
            expected = it->second;
        // Checked last, so a key without a phone code expects 0 whatever was chosen before.
        if (noPhoneCode.count(row.macKeyCode))
            expected = 0;
        EXPECT_EQ(ScanCode::scanCodeWithKeyCode(row.macKeyCode), expected) << "evdev " << row.evdevCode;
        reached.insert(row.macKeyCode);
    }
    // The other direction: a virtual key that has a phone code must be produced by some row of the
    // Linux map, or it could not be typed there.
    for (unsigned key = 0; key < 256; ++key) {
        if (ScanCode::scanCodeWithKeyCode(key) != 0) {
            EXPECT_TRUE(reached.count(key)) << "no Linux key gives virtual key " << key;
        }
    }
}

} // namespace
