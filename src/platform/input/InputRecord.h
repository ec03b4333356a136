// One captured input event as the capture thread hands it to the main thread:
// raw deltas (the device's own motion, also at a screen edge or under a grab)
// with the pointer's global location at the time.
#pragma once

#include <QPointF>

#include <cstdint>

namespace platform {

enum class InputRecordType : uint8_t {
    MouseMoved,      // no button held
    LeftDragged,
    RightDragged,
    OtherDragged,
    LeftDown,
    LeftUp,
    RightDown,
    RightUp,
    OtherDown,
    OtherUp,
    ScrollWheel,
    KeyDown,
    KeyUp,
};

struct InputRecord {
    InputRecordType type = InputRecordType::MouseMoved;
    QPointF location;        // global, top-left origin, y down
    int dx = 0;              // raw motion, moves and drags only
    int dy = 0;
    int scrollDelta = 0;     // wheel: > 0 up, < 0 down
    uint16_t keyCode = 0;    // virtual key code (KeyMap), keys only
    uint16_t nativeKeyCode = 0;  // X11 key code (evdev + 8), keys only
    uint32_t modifiers = 0;  // shortcut modifier flags (kShortCutModifierMask), keys only

    bool isKey() const { return type == InputRecordType::KeyDown || type == InputRecordType::KeyUp; }
};

// Modifier flags of shortcut checks, as the settings keep them.
inline constexpr uint32_t kModifierShift = 0x20000;
inline constexpr uint32_t kModifierControl = 0x40000;
inline constexpr uint32_t kModifierOption = 0x80000;
inline constexpr uint32_t kModifierCommand = 0x100000;
inline constexpr uint32_t kShortCutModifierMask = 0x1E0000;

}  // namespace platform
