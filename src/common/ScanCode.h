// Key-code tables: the application's virtual key codes and USB HID keyboard
// usages translated to the phone's key codes (Linux input event codes).
#pragma once

#include <cstdint>

class ScanCode {
public:
    // Phone code for a virtual key code; 0 when the key has none or the code is above 255.
    // F1-F12 give the function-key map of the user defaults "F1".."F12": a phone
    // code, or -1/-2 for the switches the callers act on themselves.
    static int32_t scanCodeWithKeyCode(unsigned keyCode);

    // Phone code for a usage of the HID keyboard/keypad page; 0 when none or above 255.
    static int32_t scanCodeWithUsage(unsigned usage);

    // Ctrl, Shift, Alt (left and right), Caps Lock and Fn; the Meta keys are not modifiers here.
    static bool isModifierScanCode(int32_t scanCode);

    // Builds both tables. The first lookup builds them once; a settings window
    // that stores a new function-key map calls this again so the keys follow it.
    static void load();
};
