// What the session's input mapping asks of the mirroring window, the
// application and the connection controller beyond their present interfaces.
// The application hands in its implementation; a session without one answers
// as if no mirroring window existed (no turn, horizontal display, the
// application active, the mirroring window not key) and drops the rest.
#pragma once

#include <cstdint>

class PSSInputServices {
public:
    virtual ~PSSInputServices() = default;
    // The mirroring window shows the phone upright: framed-stream pointer axes swap.
    virtual bool isVerticalDisplay() const = 0;
    // The window's turn: 0, or 1 for 90 degrees.
    virtual int currentRotateDegree() const = 0;
    virtual bool isApplicationActive() const = 0;
    // The mirroring window or its full-screen window is the key window.
    virtual bool isMirroringWindowKey() const = 0;
    // The mirroring window is loaded for the user (shown since it was made or
    // last closed). Any thread: the key tap asks on its capture thread.
    virtual bool isMirroringWindowLoaded() const = 0;
    // The connection controller's Control state and the sharing channel's key-up.
    virtual void setIsPressedCtrl(bool pressed) = 0;
    virtual void shouldSendKeyUpMessageWithScanCode(std::int32_t scanCode) = 0;
    // A zoom gesture's last touch has been written.
    virtual void setIsZooming(bool zooming) = 0;
};
