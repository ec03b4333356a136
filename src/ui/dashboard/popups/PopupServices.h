// What the popup bases and the registry ask of the connection controller and
// the mirroring windows. The application fills these in; an empty one is
// skipped (no remembered window, no full-screen mirroring, flags false).
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace popups {

// The phone the file browser opens: its USB location id and model name.
struct BrowsedPhone {
    QString locationId;
    QString modelName;
};

struct Services {
    // The connection controller's placement over the window the user last
    // worked in (the main or the mirroring window): bit 0x1 centres the given
    // window over it, 0x10 gives the window its level.
    std::function<void(QWidget* window, int style)> setWindowStyleWithRecentlyShowedWindow;
    // The connection controller's popup flags.
    std::function<void(bool)> setIsVeloquinExitPopup;
    std::function<bool()> isConnectionModeExitPopup;
    std::function<void(bool)> setIsConnectionModeExitPopup;
    std::function<bool()> isTranferWorkingPopup;
    // Full-screen mirroring: whether its window shows, and leaving it.
    std::function<bool()> isFullScreenWindowVisible;
    std::function<void()> leaveFullScreen;
    // The mirroring window's mode button.
    std::function<void(bool enabled)> setMirroringModeButtonEnabled;
    // The USB phone of the current connection; none without one.
    std::function<std::optional<BrowsedPhone>()> browsedPhone;
    // The main window controller's settings window.
    std::function<void()> showSettingWC;
};

Services& services();

}  // namespace popups
