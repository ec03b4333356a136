// Keys typed into the sharing windows go to the phone unless they are one of
// the application's own shortcuts.
#pragma once

class QKeyEvent;
class QObject;

namespace KMSKeyForwarding {

// Posts "PSS_SEND_KEY_DOWN" (or "_UP") with the key and sender as object, unless
// the key is a registered shortcut; answers whether it posted.
bool forwardUnlessShortcut(const QObject* sender, const QKeyEvent& event, bool down);

}  // namespace KMSKeyForwarding
