// The two 256-entry key tables and their function-key entries, which follow the
// user's function-key map in the user defaults.
#include "common/ScanCode.h"

#include "platform/UserDefaults.h"

#include <QString>

#include <array>

namespace {

struct Entry {
    uint8_t from;
    int32_t to;
};

// Virtual key code -> phone code. Mostly the Linux code of the same key; the
// keypad digits and period give the main-row codes, backslash gives 86,
// keypad Clear gives Num Lock and Home gives 71. The Command keys, Page Down,
// Help, F13-F20, the volume and JIS keys have no phone code.
constexpr Entry kKeyCodeEntries[] = {
    {0, 30},   {1, 31},   {2, 32},   {3, 33},   {4, 35},   {5, 34},   {6, 44},   {7, 45},
    {8, 46},   {9, 47},   {11, 48},  {12, 16},  {13, 17},  {14, 18},  {15, 19},  {16, 21},
    {17, 20},  {18, 2},   {19, 3},   {20, 4},   {21, 5},   {22, 7},   {23, 6},   {24, 13},
    {25, 10},  {26, 8},   {27, 12},  {28, 9},   {29, 11},  {30, 27},  {31, 24},  {32, 22},
    {33, 26},  {34, 23},  {35, 25},  {36, 28},  {37, 38},  {38, 36},  {39, 40},  {40, 37},
    {41, 39},  {42, 86},  {43, 51},  {44, 53},  {45, 49},  {46, 50},  {47, 52},  {48, 15},
    {49, 57},  {50, 41},  {51, 14},  {53, 1},   {56, 42},  {57, 58},  {58, 56},  {59, 29},
    {60, 54},  {61, 100}, {62, 97},  {63, 464}, {65, 52},  {67, 55},  {69, 78},  {71, 69},
    {75, 98},  {76, 96},  {78, 74},  {81, 117}, {82, 11},  {83, 2},   {84, 3},   {85, 4},
    {86, 5},   {87, 6},   {88, 7},   {89, 8},   {91, 9},   {92, 10},  {115, 71}, {116, 104},
    {117, 111}, {119, 107}, {123, 105}, {124, 106}, {125, 108}, {126, 103},
};

// Virtual key codes of F1..F12, whose entries hold the function-key map.
constexpr uint8_t kFunctionKeyCodes[12] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111};

// HID usage -> phone code. The GUI (Command) keys give Ctrl so that Command
// held on this side acts as Ctrl on the phone; Home (74) gives 65.
constexpr Entry kUsageEntries[] = {
    {4, 30},   {5, 48},   {6, 46},   {7, 32},   {8, 18},   {9, 33},   {10, 34},  {11, 35},
    {12, 23},  {13, 36},  {14, 37},  {15, 38},  {16, 50},  {17, 49},  {18, 24},  {19, 25},
    {20, 16},  {21, 19},  {22, 31},  {23, 20},  {24, 22},  {25, 47},  {26, 17},  {27, 45},
    {28, 21},  {29, 44},  {40, 28},  {41, 1},   {42, 14},  {43, 15},  {44, 57},  {45, 12},
    {46, 13},  {47, 26},  {48, 27},  {49, 43},  {51, 39},  {52, 40},  {53, 41},  {54, 51},
    {55, 52},  {56, 53},  {57, 58},  {68, 87},  {69, 88},  {71, 70},  {73, 110}, {74, 65},
    {75, 104}, {76, 111}, {77, 107}, {78, 109}, {79, 106}, {80, 105}, {81, 108}, {82, 103},
    {83, 69},  {84, 98},  {85, 55},  {86, 74},  {87, 78},  {88, 96},  {89, 79},  {90, 80},
    {91, 81},  {92, 75},  {93, 76},  {94, 77},  {95, 71},  {96, 72},  {97, 73},  {98, 82},
    {99, 83},  {224, 29}, {225, 42}, {226, 56}, {227, 29}, {228, 97}, {229, 54}, {230, 100},
    {231, 97},
};

std::array<int32_t, 256> keyCodeMappingTable{};
std::array<int32_t, 256> usageMappingTable{};

void ensureLoaded()
{
    static const bool loaded = (ScanCode::load(), true);
    (void)loaded;
}

} // namespace

void ScanCode::load()
{
    for (const Entry& e : kKeyCodeEntries)
        keyCodeMappingTable[e.from] = e.to;

    auto& defaults = platform::UserDefaults::standardUserDefaults();
    for (int i = 0; i < 12; ++i) {
        const QString key = QStringLiteral("F%1").arg(i + 1);
        keyCodeMappingTable[kFunctionKeyCodes[i]] = static_cast<int32_t>(defaults.integerForKey(key));
    }

    for (const Entry& e : kUsageEntries)
        usageMappingTable[e.from] = e.to;
    for (int usage = 30; usage <= 39; ++usage) // digits 1..9, 0
        usageMappingTable[usage] = usage - 28;
    for (int usage = 58; usage <= 67; ++usage) // F1..F10
        usageMappingTable[usage] = usage + 1;
}

int32_t ScanCode::scanCodeWithKeyCode(unsigned keyCode)
{
    ensureLoaded();
    return keyCode < keyCodeMappingTable.size() ? keyCodeMappingTable[keyCode] : 0;
}

int32_t ScanCode::scanCodeWithUsage(unsigned usage)
{
    ensureLoaded();
    return usage < usageMappingTable.size() ? usageMappingTable[usage] : 0;
}

bool ScanCode::isModifierScanCode(int32_t scanCode)
{
    switch (scanCode) {
    case 29:  // left Ctrl
    case 42:  // left Shift
    case 54:  // right Shift
    case 56:  // left Alt
    case 58:  // Caps Lock
    case 97:  // right Ctrl
    case 100: // right Alt
    case 464: // Fn
        return true;
    default:
        return false;
    }
}
