// The shortcuts the application keeps for itself: the user's mode switch and
// quit and preferences. Keys that are none of these may go to the phone.
#pragma once

#include <Qt>
#include <QtGlobal>

namespace platform {
class UserDefaults;
}

namespace ShortCutRecorder {

// Modifier bits by key position; Caps Lock never counts.
constexpr quint32 kShiftFlag = 0x20000;
constexpr quint32 kControlFlag = 0x40000;
constexpr quint32 kAltFlag = 0x80000;
constexpr quint32 kSuperFlag = 0x100000;
constexpr quint32 kModifierMask = 0x1E0000;

quint32 getFilteredModifierFromFlags(Qt::KeyboardModifiers modifiers);

// The user's mode switch ("ModeChangeKeyCode" and "ModeChangeKeyModifier",
// Ctrl+Tab while none is stored; a stored modifier of 0 registers nothing),
// Ctrl+Q and Ctrl+comma. keyCode is a virtual key code.
bool isRegisteredShortCut(const platform::UserDefaults& defaults, quint16 keyCode, quint32 modifier);
bool isRegisteredShortCut(quint16 keyCode, quint32 modifier);

} // namespace ShortCutRecorder
