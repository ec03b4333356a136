// Keys typed into the application's own views go to the phone unless they are
// one of the application's shortcuts.
#pragma once

class QKeyEvent;
class QObject;

namespace ShortcutKeyForwarding {

// Whether the key is one of the application's registered shortcuts.
bool isRegisteredShortcut(const QKeyEvent& event);

// Posts "PSS_SEND_KEY_DOWN" (or "_UP") with the key under "KeyDownScanCode"
// (or "KeyUpScanCode") and sender as object.
void postKeyForPhone(const QObject* sender, const QKeyEvent& event, bool down);

// Posts the key unless it is a registered shortcut; answers whether it did
// (the view then handles the key no further).
bool forwardUnlessShortcut(const QObject* sender, const QKeyEvent& event, bool down);

} // namespace ShortcutKeyForwarding
