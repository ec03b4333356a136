// Linux key codes to the application's virtual key codes. The map is positional:
// a PC key gives the code of the key at the same place on the original keyboard.
#include "platform/KeyMap.h"

#include <QKeyEvent>

#include <array>

namespace platform {

namespace {

constexpr EvdevKeyMapping kEvdevKeyMap[] = {
    {1, 53},    // Escape
    {2, 18},    // 1
    {3, 19},    // 2
    {4, 20},    // 3
    {5, 21},    // 4
    {6, 23},    // 5
    {7, 22},    // 6
    {8, 26},    // 7
    {9, 28},    // 8
    {10, 25},   // 9
    {11, 29},   // 0
    {12, 27},   // -
    {13, 24},   // =
    {14, 51},   // Backspace (Delete)
    {15, 48},   // Tab
    {16, 12},   // Q
    {17, 13},   // W
    {18, 14},   // E
    {19, 15},   // R
    {20, 17},   // T
    {21, 16},   // Y
    {22, 32},   // U
    {23, 34},   // I
    {24, 31},   // O
    {25, 35},   // P
    {26, 33},   // [
    {27, 30},   // ]
    {28, 36},   // Enter (Return)
    {29, 59},   // left Ctrl (Control)
    {30, 0},    // A
    {31, 1},    // S
    {32, 2},    // D
    {33, 3},    // F
    {34, 5},    // G
    {35, 4},    // H
    {36, 38},   // J
    {37, 40},   // K
    {38, 37},   // L
    {39, 41},   // ;
    {40, 39},   // '
    {41, 50},   // `
    {42, 56},   // left Shift
    {43, 42},   // backslash
    {44, 6},    // Z
    {45, 7},    // X
    {46, 8},    // C
    {47, 9},    // V
    {48, 11},   // B
    {49, 45},   // N
    {50, 46},   // M
    {51, 43},   // ,
    {52, 47},   // .
    {53, 44},   // /
    {54, 60},   // right Shift
    {55, 67},   // keypad *
    {56, 58},   // left Alt (Option)
    {57, 49},   // Space
    {58, 57},   // Caps Lock
    {59, 122},  // F1
    {60, 120},  // F2
    {61, 99},   // F3
    {62, 118},  // F4
    {63, 96},   // F5
    {64, 97},   // F6
    {65, 98},   // F7
    {66, 100},  // F8
    {67, 101},  // F9
    {68, 109},  // F10
    {69, 71},   // Num Lock sits where keypad Clear is
    {71, 89},   // keypad 7
    {72, 91},   // keypad 8
    {73, 92},   // keypad 9
    {74, 78},   // keypad -
    {75, 86},   // keypad 4
    {76, 87},   // keypad 5
    {77, 88},   // keypad 6
    {78, 69},   // keypad +
    {79, 83},   // keypad 1
    {80, 84},   // keypad 2
    {81, 85},   // keypad 3
    {82, 82},   // keypad 0
    {83, 65},   // keypad .
    {86, 10},   // ISO key beside left Shift (section key)
    {87, 103},  // F11
    {88, 111},  // F12
    {89, 94},   // JIS Ro (underscore)
    {92, 104},  // JIS Henkan sits where Kana is
    {94, 102},  // JIS Muhenkan sits where Eisu is
    {95, 95},   // JIS keypad comma
    {96, 76},   // keypad Enter
    {97, 62},   // right Ctrl
    {98, 75},   // keypad /
    {100, 61},  // right Alt (right Option)
    {102, 115}, // Home
    {103, 126}, // up arrow
    {104, 116}, // Page Up
    {105, 123}, // left arrow
    {106, 124}, // right arrow
    {107, 119}, // End
    {108, 125}, // down arrow
    {109, 121}, // Page Down
    {110, 114}, // Insert sits where Help is
    {111, 117}, // forward Delete
    {113, 74},  // mute
    {114, 73},  // volume down
    {115, 72},  // volume up
    {117, 81},  // keypad =
    {121, 95},  // keypad comma (HID boards)
    {122, 104}, // Kana (HID LANG1)
    {123, 102}, // Eisu (HID LANG2)
    {124, 93},  // JIS Yen
    {125, 55},  // left Meta (Command)
    {126, 54},  // right Meta (right Command)
    {138, 114}, // Help
    {183, 105}, // F13
    {184, 107}, // F14
    {185, 113}, // F15
    {186, 106}, // F16
    {187, 64},  // F17
    {188, 79},  // F18
    {189, 80},  // F19
    {190, 90},  // F20
    {464, 63},  // Fn
};

constexpr unsigned kMaxEvdevCode = 464;

constexpr auto kByEvdev = [] {
    std::array<qint16, kMaxEvdevCode + 1> table{};
    table.fill(-1);
    for (const EvdevKeyMapping& m : kEvdevKeyMap)
        table[m.evdevCode] = static_cast<qint16>(m.macKeyCode);
    return table;
}();

constexpr quint16 kLetterKeyCodes[26] = {
    0, 11, 8, 2, 14, 3, 5, 4, 34, 38, 40, 37, 46, // A-M
    45, 31, 35, 12, 15, 1, 17, 32, 9, 13, 7, 16, 6, // N-Z
};
constexpr quint16 kDigitKeyCodes[10] = {29, 18, 19, 20, 21, 23, 22, 26, 28, 25}; // 0-9
constexpr quint16 kFunctionKeyCodes[12] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111};

} // namespace

std::span<const EvdevKeyMapping> evdevKeyMap() { return kEvdevKeyMap; }

std::optional<quint16> macKeyCodeForEvdev(unsigned evdevCode)
{
    if (evdevCode > kMaxEvdevCode || kByEvdev[evdevCode] < 0)
        return std::nullopt;
    return static_cast<quint16>(kByEvdev[evdevCode]);
}

std::optional<quint16> macKeyCodeForX11Keycode(unsigned x11Keycode)
{
    if (x11Keycode < 8)
        return std::nullopt;
    return macKeyCodeForEvdev(x11Keycode - 8);
}

std::optional<quint16> macKeyCodeForQtKey(int qtKey)
{
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return kLetterKeyCodes[qtKey - Qt::Key_A];
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return kDigitKeyCodes[qtKey - Qt::Key_0];
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12)
        return kFunctionKeyCodes[qtKey - Qt::Key_F1];
    switch (qtKey) {
    case Qt::Key_Return: return 36;
    case Qt::Key_Enter: return 76;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 48; // Shift+Tab arrives as Backtab
    case Qt::Key_Space: return 49;
    case Qt::Key_Escape: return 53;
    case Qt::Key_Backspace: return 51;
    case Qt::Key_Left: return 123;
    case Qt::Key_Right: return 124;
    case Qt::Key_Down: return 125;
    case Qt::Key_Up: return 126;
    case Qt::Key_Home: return 115;
    case Qt::Key_End: return 119;
    case Qt::Key_PageUp: return 116;
    case Qt::Key_PageDown: return 121;
    case Qt::Key_Delete: return 117;
    default: return std::nullopt;
    }
}

std::optional<quint16> macKeyCodeForEvent(const QKeyEvent& event)
{
    if (event.nativeScanCode() != 0) {
        if (auto code = macKeyCodeForX11Keycode(event.nativeScanCode()))
            return code;
    }
    return macKeyCodeForQtKey(event.key());
}

quint32 modifierFlagsForModifiers(Qt::KeyboardModifiers modifiers)
{
    quint32 flags = 0;
    if (modifiers & Qt::ShiftModifier)
        flags |= kShiftKeyMask;
    if (modifiers & Qt::ControlModifier)
        flags |= kControlKeyMask;
    if (modifiers & Qt::AltModifier)
        flags |= kAlternateKeyMask;
    if (modifiers & Qt::MetaModifier)
        flags |= kCommandKeyMask;
    return flags;
}

} // namespace platform
