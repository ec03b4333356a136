// XTest input on one shared Xlib connection, opened on first use and kept
// for the process; calls may come from any thread.
#include "platform/XTestInput.h"

#include "platform/Log.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <deque>
#include <mutex>

namespace platform {
namespace {

std::mutex connectionMutex;

// Key events this process posted, until a listener has recognised them.
struct OwnKeyEvent {
    unsigned keyCode;
    bool down;
    std::chrono::steady_clock::time_point posted;
};
// Long enough for every listener to see the event, short enough that a real
// press of the same key soon after is not taken for it.
constexpr std::chrono::milliseconds kOwnKeyEventLifetime{500};
std::mutex ownKeysMutex;
std::deque<OwnKeyEvent> ownKeys;

void rememberOwnKeyEvent(unsigned keyCode, bool down)
{
    std::lock_guard lock(ownKeysMutex);
    ownKeys.push_back({keyCode, down, std::chrono::steady_clock::now()});
}

// Answers the connection, or nullptr without a display or XTest. Holds
// connectionMutex.
Display* connection()
{
    static Display* display = [] {
        Display* opened = XOpenDisplay(nullptr);
        if (!opened) {
            VQ_LOG_INFO("XTestInput") << "No X display: synthetic input is not posted";
            return static_cast<Display*>(nullptr);
        }
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(opened, &event, &error, &major, &minor)) {
            VQ_LOG_INFO("XTestInput") << "The X server has no XTest: synthetic input is not posted";
            XCloseDisplay(opened);
            return static_cast<Display*>(nullptr);
        }
        return opened;
    }();
    return display;
}

template <typename Post>
bool withConnection(Post post)
{
    std::lock_guard lock(connectionMutex);
    Display* display = connection();
    if (!display)
        return false;
    const bool posted = post(display);
    XFlush(display);
    return posted;
}

bool moveOn(Display* display, QPoint position)
{
    return XTestFakeMotionEvent(display, -1, position.x(), position.y(), CurrentTime) != 0;
}

bool keyOn(Display* display, unsigned long keySymbol, bool down)
{
    const KeyCode code = XKeysymToKeycode(display, KeySym(keySymbol));
    if (code == 0)
        return false;
    rememberOwnKeyEvent(code, down);
    return XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime) != 0;
}

} // namespace

bool XTestInput::isAvailable()
{
    return withConnection([](Display*) { return true; });
}

bool XTestInput::isLeftButtonDown()
{
    return withConnection([](Display* display) {
        Window root = None, child = None;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned int mask = 0;
        XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &mask);
        return (mask & Button1Mask) != 0;
    });
}

bool XTestInput::movePointer(QPoint globalPosition)
{
    return withConnection([&](Display* display) { return moveOn(display, globalPosition); });
}

bool XTestInput::pressLeftButton(QPoint globalPosition)
{
    return withConnection([&](Display* display) {
        return moveOn(display, globalPosition) && XTestFakeButtonEvent(display, Button1, True, CurrentTime) != 0;
    });
}

bool XTestInput::releaseLeftButton(QPoint globalPosition)
{
    return withConnection([&](Display* display) {
        return moveOn(display, globalPosition) && XTestFakeButtonEvent(display, Button1, False, CurrentTime) != 0;
    });
}

bool XTestInput::releaseLeftButton()
{
    return withConnection(
        [](Display* display) { return XTestFakeButtonEvent(display, Button1, False, CurrentTime) != 0; });
}

bool XTestInput::pressKey(unsigned long keySymbol)
{
    return withConnection([&](Display* display) { return keyOn(display, keySymbol, true); });
}

bool XTestInput::releaseKey(unsigned long keySymbol)
{
    return withConnection([&](Display* display) { return keyOn(display, keySymbol, false); });
}

bool XTestInput::tapKey(unsigned long keySymbol)
{
    return withConnection([&](Display* display) {
        return keyOn(display, keySymbol, true) && keyOn(display, keySymbol, false);
    });
}

bool XTestInput::isOwnKeyEvent(unsigned keyCode, bool down)
{
    std::lock_guard lock(ownKeysMutex);
    const auto now = std::chrono::steady_clock::now();
    while (!ownKeys.empty() && now - ownKeys.front().posted > kOwnKeyEventLifetime)
        ownKeys.pop_front();
    // Not used up: every listener (each capture has its own connection) sees the event.
    for (const OwnKeyEvent& own : ownKeys)
        if (own.keyCode == keyCode && own.down == down)
            return true;
    return false;
}

} // namespace platform
