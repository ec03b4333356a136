// Turns Linux key events into the virtual key codes the application works with
// (positional codes of the original desktop platform: A is 0, Return 36, F1 122).
#pragma once

#include <QtGlobal>
#include <qnamespace.h>

#include <optional>
#include <span>

class QKeyEvent;

namespace platform {

// One row of the key map: a Linux input event code and the virtual key code of
// the key at the same position.
struct EvdevKeyMapping {
    quint16 evdevCode;
    quint16 macKeyCode;
};

// Every key the map knows, in evdev order. Some virtual key codes have two
// evdev sources (Insert and Help both give Help, JIS keys from PC and HID boards).
std::span<const EvdevKeyMapping> evdevKeyMap();

std::optional<quint16> macKeyCodeForEvdev(unsigned evdevCode);

// X11 and XKB keycodes are the evdev codes plus 8; codes below 8 do not exist.
std::optional<quint16> macKeyCodeForX11Keycode(unsigned x11Keycode);

// For events that carry no native scan code (offscreen platform, synthesized
// events): letters, digits, Return, Enter, Tab, Space, Escape, Backspace,
// arrows, Home, End, Page Up/Down, forward Delete and F1-F12.
std::optional<quint16> macKeyCodeForQtKey(int qtKey);

// Prefers the native scan code (an XKB keycode on xcb and Wayland) and falls
// back to the Qt key when there is none or it is not in the map.
std::optional<quint16> macKeyCodeForEvent(const QKeyEvent& event);

// Modifier bits by key position, as shortcuts are stored: Shift, Control,
// Alt (the Option position) and Super (the Command position). Caps Lock,
// keypad and function bits never take part.
inline constexpr quint32 kShiftKeyMask = 0x20000;
inline constexpr quint32 kControlKeyMask = 0x40000;
inline constexpr quint32 kAlternateKeyMask = 0x80000;
inline constexpr quint32 kCommandKeyMask = 0x100000;
inline constexpr quint32 kDeviceIndependentModifierMask = 0x1E0000;
quint32 modifierFlagsForModifiers(Qt::KeyboardModifiers modifiers);

} // namespace platform
