// What the dashboard's notification views ask of the windows and controllers
// above them. The main window and the connection controller fill these in;
// an empty one is skipped (as if the dashboard were shown and calls unsupported).
#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace notificationviews {

struct Services {
    // The main window is back at its first-launch view.
    std::function<bool()> dashboardReleased;
    // The phone and the call controller support calls.
    std::function<bool()> isSupportCall;
    // Answers sub-notification index of the record being answered: the typed
    // text, or none to call the number back.
    std::function<void(const std::optional<QString>& text, int index)> sendReplyMessage;
};

Services& services();

bool dashboardReleased();
bool isSupportCall();

} // namespace notificationviews
