// The probe client and the xdotool runner of the capture tests.
#include "XProbe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>

XProbe::XProbe()
{
    m_display = XOpenDisplay(nullptr);
    if (!m_display)
        return;
    const int screen = DefaultScreen(m_display);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = PointerMotionMask | ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask;
    m_window = XCreateWindow(m_display, RootWindow(m_display, screen), 0, 0, DisplayWidth(m_display, screen),
                             DisplayHeight(m_display, screen), 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWOverrideRedirect | CWEventMask, &attributes);
    XMapRaised(m_display, m_window);
    XSync(m_display, False);
    for (int i = 0; i < 100; ++i) {
        XWindowAttributes a;
        XGetWindowAttributes(m_display, m_window, &a);
        if (a.map_state == IsViewable)
            break;
    }
    XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
    XSync(m_display, False);
}

XProbe::~XProbe()
{
    if (m_display)
        XCloseDisplay(m_display);
}

void XProbe::drain()
{
    XSync(m_display, False);
    while (XPending(m_display)) {
        XEvent e;
        XNextEvent(m_display, &e);
        switch (e.type) {
        case MotionNotify: ++m_motions; break;
        case ButtonPress: case ButtonRelease: ++m_buttons; break;
        case KeyPress: {
            ++m_keys;
            const KeySym sym = XLookupKeysym(&e.xkey, 0);
            m_lastKey = QString::fromLatin1(XKeysymToString(sym));
            break;
        }
        case KeyRelease: ++m_keys; break;
        default: break;
        }
    }
}

bool XProbe::canGrabPointer()
{
    const int status = XGrabPointer(m_display, m_window, False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    if (status == GrabSuccess)
        XUngrabPointer(m_display, CurrentTime);
    XSync(m_display, False);
    return status == GrabSuccess;
}

bool xdotool(const std::string& arguments)
{
    const std::string command = "xdotool " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

std::string xdotoolMouseLocation()
{
    FILE* pipe = popen("xdotool getmouselocation 2>/dev/null", "r");
    if (!pipe)
        return {};
    char line[256] = {};
    const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    std::string text = got ? line : "";
    // "x:1439 y:450 screen:0 window:..." -> "1439,450"
    int x = 0, y = 0;
    if (std::sscanf(text.c_str(), "x:%d y:%d", &x, &y) != 2)
        return text;
    return std::to_string(x) + "," + std::to_string(y);
}
