// The sharing channel observes the posted keys and sends them to the phone.
#include "KMS/ui/KMSKeyForwarding.h"

#include "platform/KeyEvent.h"
#include "platform/NotificationCenter.h"
#include "settings/ShortCutRecorder.h"

#include <QKeyEvent>

namespace KMSKeyForwarding {

bool forwardUnlessShortcut(const QObject* sender, const QKeyEvent& event, bool down)
{
    const platform::KeyEvent key = platform::KeyEvent::fromQKeyEvent(event);
    if (key.keyCode
        && ShortCutRecorder::isRegisteredShortCut(*key.keyCode,
                                                  ShortCutRecorder::getFilteredModifierFromFlags(event.modifiers())))
        return false;
    auto& center = platform::NotificationCenter::defaultCenter();
    if (down)
        center.post(platform::kSendKeyDownNotification, sender, {{platform::kKeyDownScanCodeKey, key.toVariant()}});
    else
        center.post(platform::kSendKeyUpNotification, sender, {{platform::kKeyUpScanCodeKey, key.toVariant()}});
    return true;
}

}  // namespace KMSKeyForwarding
