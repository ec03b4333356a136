// Hands the popup registry its makers for the update's three registry popups.
#pragma once

#include <QString>

class LiveUpdateController;
class MLPopupManager;

namespace LiveUpdatePopups {

// The checking, latest-version and new-features popups; the latter two read
// the installed version and the controller's notice when they are made.
void registerWith(MLPopupManager& manager, LiveUpdateController& controller);

} // namespace LiveUpdatePopups
