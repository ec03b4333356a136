// Input trust on X11: the display named by DISPLAY and its XTest extension.
#include "platform/InputTrust.h"

#include "platform/Log.h"

#include <X11/Xlib.h>

namespace platform {

bool InputTrust::isTrusted()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        VQ_LOG_INFO("InputTrust") << "No X display: input events cannot be posted";
        return false;
    }
    int opcode = 0;
    int event = 0;
    int error = 0;
    const bool hasXTest = XQueryExtension(display, "XTEST", &opcode, &event, &error);
    XCloseDisplay(display);
    return hasXTest;
}

} // namespace platform
