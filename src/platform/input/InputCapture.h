// Capture of the desktop's pointer and keys for keyboard and mouse sharing:
// a capture thread watches every device without taking input from anyone
// until the pointer goes to the phone, when pointer and keys are grabbed and
// the cursor hidden and frozen.
#pragma once

#include "platform/input/InputRecord.h"

#include <QPointF>

#include <functional>
#include <memory>

namespace platform {

class InputCapture {
public:
    struct Handlers {
        // Main thread, one call per event, in order.
        std::function<void(const InputRecord&)> onRecord;
        // Capture thread: keys it accepts reach the desktop even while grabbed
        // and are not handed over.
        std::function<bool(uint16_t keyCode, uint32_t modifiers)> isShortCut;
        // Main thread: the grabs were dropped because the main thread stopped
        // taking events; capture stays off until the next start.
        std::function<void()> onCaptureLost;
    };

    virtual ~InputCapture() = default;

    // False (logged) when there is no display to capture from.
    virtual bool start(Handlers handlers) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    // Takes pointer and keys for the phone; the cursor is hidden and stays at location.
    virtual void grabForPhone(QPointF location) = 0;
    // Gives pointer and keys back and puts the pointer at location (the cursor stays hidden).
    virtual void releaseToDesktop(QPointF location) = 0;
    virtual bool isGrabbed() const = 0;

    virtual bool hideCursor() = 0;
    virtual bool showCursor() = 0;
    virtual bool isCursorVisible() const = 0;
    virtual QPointF cursorLocation() const = 0;
};

// The capture of this session's display: X11 when there is one, else a
// capture whose start fails.
std::unique_ptr<InputCapture> makeInputCapture();

}  // namespace platform
