// What the change-mode confirmation asks of the connection controller, the
// main window controller, full-screen mirroring and the shortcut recorder.
// The application fills these in; an empty one is skipped.
#pragma once

#include "platform/KeyEvent.h"

#include <functional>

namespace changemode {

struct Services {
    std::function<int()> mainState;
    std::function<void(bool)> setIsChangeModePopUp;
    // From mirroring to sharing, otherwise to mirroring.
    std::function<void()> switchMode;
    // The main window controller lets the mirroring button work again.
    std::function<void(bool)> setCanClickPSS;
    std::function<bool()> isFullScreenActive;
    // Whether a key (with its modifiers) is a registered shortcut.
    std::function<bool(const platform::KeyEvent&)> isRegisteredShortCut;
};

Services& services();

}  // namespace changemode
