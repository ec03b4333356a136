// The keyboard's lock keys on the desktop: whether Caps Lock is the only
// modifier in effect, and turning it off. X11 through XKB; without an X
// display both do nothing and say so in the log.
#pragma once

namespace platform {

class KeyboardLocks {
public:
    // Caps Lock is locked and no Shift, Control, Alt or Super is in effect.
    static bool isCapsLockTheOnlyModifier();
    // Unlocks Caps Lock; answers whether the display took the request.
    static bool turnCapsLockOff();
    // The keyboard's modifier flags in the desktop-independent bits the
    // sharing channel works with: Caps Lock 1 << 16, Shift 1 << 17, Control
    // 1 << 18, Alt 1 << 19, Super 1 << 20 (Num Lock is no modifier here).
    // 0 without a display.
    static unsigned long modifierFlags();
};

} // namespace platform
