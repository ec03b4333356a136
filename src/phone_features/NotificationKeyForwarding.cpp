// The sharing channel observes the posted keys and sends them to the phone.
#include "phone_features/NotificationKeyForwarding.h"

#include "platform/KeyEvent.h"
#include "platform/NotificationCenter.h"
#include "settings/ShortCutRecorder.h"

#include <QKeyEvent>

namespace NotificationKeyForwarding {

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

} // namespace NotificationKeyForwarding
