// Lock keys over XKB on the display named by DISPLAY.
#include "platform/KeyboardLocks.h"

#include "platform/Log.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <memory>

namespace platform {

namespace {

constexpr const char* kTag = "KeyboardLocks";
// Modifiers that, besides Caps Lock, count as held; Num Lock (Mod2) does not.
constexpr unsigned kOtherModifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

DisplayPtr openDisplay()
{
    DisplayPtr display(XOpenDisplay(nullptr));
    if (!display)
        VQ_LOG_INFO(kTag) << "No X display: the lock keys are left as they are";
    return display;
}

} // namespace

bool KeyboardLocks::isCapsLockTheOnlyModifier()
{
    const DisplayPtr display = openDisplay();
    if (!display)
        return false;
    XkbStateRec state{};
    if (XkbGetState(display.get(), XkbUseCoreKbd, &state) != Success) {
        VQ_LOG_WARN(kTag) << "The keyboard state could not be read";
        return false;
    }
    return (state.locked_mods & LockMask) && !(state.mods & kOtherModifiers);
}

bool KeyboardLocks::turnCapsLockOff()
{
    const DisplayPtr display = openDisplay();
    if (!display)
        return false;
    const bool sent = XkbLockModifiers(display.get(), XkbUseCoreKbd, LockMask, 0);
    XSync(display.get(), False);
    if (!sent)
        VQ_LOG_WARN(kTag) << "Caps Lock could not be turned off";
    return sent;
}

unsigned long KeyboardLocks::modifierFlags()
{
    const DisplayPtr display = openDisplay();
    if (!display)
        return 0;
    XkbStateRec state{};
    if (XkbGetState(display.get(), XkbUseCoreKbd, &state) != Success)
        return 0;
    const unsigned mods = state.mods | state.locked_mods;
    unsigned long flags = 0;
    if (mods & LockMask)
        flags |= 1ul << 16;
    if (mods & ShiftMask)
        flags |= 1ul << 17;
    if (mods & ControlMask)
        flags |= 1ul << 18;
    if (mods & Mod1Mask)
        flags |= 1ul << 19;
    if (mods & Mod4Mask)
        flags |= 1ul << 20;
    return flags;
}

} // namespace platform
