// Synthetic pointer and key input through the X server's XTest extension.
// The events reach every client as if the real devices made them; listeners
// that must not see them tell them apart by their source device.
#pragma once

#include <QPoint>

namespace platform {

class XTestInput {
public:
    // The display is reachable and offers XTest.
    static bool isAvailable();
    // The left button is held now, by any device.
    static bool isLeftButtonDown();

    // Global positions in the X screen's pixels (origin top left, y down).
    static bool movePointer(QPoint globalPosition);
    static bool pressLeftButton(QPoint globalPosition);
    static bool releaseLeftButton(QPoint globalPosition);
    // Where the pointer is, without moving it.
    static bool releaseLeftButton();

    // X key symbols (XK_Escape...); a tap is a press followed by its release,
    // so no key is left held down on the server.
    static bool pressKey(unsigned long keySymbol);
    static bool releaseKey(unsigned long keySymbol);
    static bool tapKey(unsigned long keySymbol);

    // Whether a key event of this X key code is one this process posted (in
    // the last half second), which the input listeners leave alone.
    static bool isOwnKeyEvent(unsigned keyCode, bool down);
};

} // namespace platform
