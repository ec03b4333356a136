// Whether the application may post and tap input events on this desktop:
// trusted on an X11 display that offers the XTest extension.
#pragma once

namespace platform {

class InputTrust {
public:
    static bool isTrusted();
};

} // namespace platform
