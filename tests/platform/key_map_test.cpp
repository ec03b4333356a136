#include "platform/KeyMap.h"

#include <QKeyEvent>
#include <gtest/gtest.h>

#include <optional>

using platform::macKeyCodeForEvdev;
using platform::macKeyCodeForEvent;
using platform::macKeyCodeForQtKey;
using platform::macKeyCodeForX11Keycode;

TEST(KeyMap, EvdevCodesGiveTheKeyAtTheSamePosition)
{
    struct Case {
        unsigned evdev;
        std::optional<quint16> mac;
    };
    const Case cases[] = {
        {30, 0},    {28, 36},   {8, 26},    {71, 89},   {82, 82},   {83, 65},   {43, 42},   {86, 10},
        {69, 71},   {102, 115}, {107, 119}, {104, 116}, {109, 121}, {110, 114}, {138, 114}, {111, 117},
        {125, 55},  {126, 54},  {29, 59},   {97, 62},   {56, 58},   {100, 61},  {464, 63},  {113, 74},
        {114, 73},  {115, 72},  {183, 105}, {187, 64},  {190, 90},  {124, 93},  {89, 94},   {96, 76},
        {59, 122},  {60, 120},  {61, 99},   {62, 118},  {63, 96},   {64, 97},   {65, 98},   {66, 100},
        {67, 101},  {68, 109},  {87, 103},  {88, 111},
        {0, std::nullopt}, {84, std::nullopt}, {127, std::nullopt}, {465, std::nullopt}, {100000, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(macKeyCodeForEvdev(c.evdev), c.mac) << "evdev " << c.evdev;

    // One row per evdev code: a repeated code would silently shadow the other row.
    unsigned previous = 0;
    for (const auto& row : platform::evdevKeyMap()) {
        EXPECT_GT(row.evdevCode, previous);
        previous = row.evdevCode;
    }
}

TEST(KeyMap, X11KeycodesAreEvdevPlusEight)
{
    EXPECT_EQ(macKeyCodeForX11Keycode(38), 0);   // A
    EXPECT_EQ(macKeyCodeForX11Keycode(36), 36);  // Return
    EXPECT_EQ(macKeyCodeForX11Keycode(8), std::nullopt);
    EXPECT_EQ(macKeyCodeForX11Keycode(7), std::nullopt);
    EXPECT_EQ(macKeyCodeForX11Keycode(0), std::nullopt);
}

TEST(KeyMap, QtKeysWithoutScanCode)
{
    const std::pair<int, std::optional<quint16>> cases[] = {
        {Qt::Key_A, 0},        {Qt::Key_Z, 6},          {Qt::Key_Q, 12},        {Qt::Key_M, 46},
        {Qt::Key_0, 29},       {Qt::Key_7, 26},         {Qt::Key_9, 25},        {Qt::Key_Return, 36},
        {Qt::Key_Tab, 48},     {Qt::Key_Backtab, 48},   {Qt::Key_Space, 49},    {Qt::Key_Escape, 53},
        {Qt::Key_Backspace, 51}, {Qt::Key_Left, 123},   {Qt::Key_Right, 124},   {Qt::Key_Down, 125},
        {Qt::Key_Up, 126},     {Qt::Key_Home, 115},     {Qt::Key_End, 119},     {Qt::Key_PageUp, 116},
        {Qt::Key_PageDown, 121}, {Qt::Key_Delete, 117}, {Qt::Key_F1, 122},      {Qt::Key_F5, 96},
        {Qt::Key_F12, 111},    {Qt::Key_F13, std::nullopt}, {Qt::Key_Exclam, std::nullopt},
        {Qt::Key_unknown, std::nullopt},
    };
    for (const auto& [key, mac] : cases)
        EXPECT_EQ(macKeyCodeForQtKey(key), mac) << "Qt key " << std::hex << key;
}

TEST(KeyMap, EventPrefersTheScanCode)
{
    // The key at A's place gives A's code whatever the layout calls it.
    const QKeyEvent azerty(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier, 38, 0, 0);
    EXPECT_EQ(macKeyCodeForEvent(azerty), 0);

    const QKeyEvent offscreen(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(macKeyCodeForEvent(offscreen), 12);

    const QKeyEvent unmappedScanCode(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 84 + 8, 0, 0);
    EXPECT_EQ(macKeyCodeForEvent(unmappedScanCode), 0);

    const QKeyEvent nothing(QEvent::KeyPress, Qt::Key_Exclam, Qt::NoModifier);
    EXPECT_EQ(macKeyCodeForEvent(nothing), std::nullopt);
}
