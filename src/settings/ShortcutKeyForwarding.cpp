// The mirroring and sharing channels observe the posted keys and send them to
// the phone.
#include "settings/ShortcutKeyForwarding.h"

#include "platform/KeyEvent.h"
#include "platform/NotificationCenter.h"
#include "settings/ShortCutRecorder.h"

#include <QKeyEvent>

namespace ShortcutKeyForwarding {

bool isRegisteredShortcut(const QKeyEvent& event)
{
    const platform::KeyEvent key = platform::KeyEvent::fromQKeyEvent(event);
    return key.keyCode &&
           ShortCutRecorder::isRegisteredShortCut(*key.keyCode,
                                                  ShortCutRecorder::getFilteredModifierFromFlags(event.modifiers()));
}

void postKeyForPhone(const QObject* sender, const QKeyEvent& event, bool down)
{
    const QVariant key = platform::KeyEvent::fromQKeyEvent(event).toVariant();
    if (down)
        platform::NotificationCenter::defaultCenter().post(platform::kSendKeyDownNotification, sender,
                                                           {{platform::kKeyDownScanCodeKey, key}});
    else
        platform::NotificationCenter::defaultCenter().post(platform::kSendKeyUpNotification, sender,
                                                           {{platform::kKeyUpScanCodeKey, key}});
}

bool forwardUnlessShortcut(const QObject* sender, const QKeyEvent& event, bool down)
{
    if (isRegisteredShortcut(event))
        return false;
    postKeyForPhone(sender, event, down);
    return true;
}

} // namespace ShortcutKeyForwarding
