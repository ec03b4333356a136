// Captures what a QKeyEvent says about a key while the event is alive.
#include "platform/KeyEvent.h"

#include "platform/KeyMap.h"

#include <QKeyEvent>

namespace platform {

KeyEvent KeyEvent::fromQKeyEvent(const QKeyEvent& event)
{
    KeyEvent key;
    key.keyCode = macKeyCodeForEvent(event);
    key.scanCode = event.nativeScanCode();
    key.qtKey = event.key();
    key.modifiers = event.modifiers();
    key.text = event.text();
    key.isARepeat = event.isAutoRepeat();
    return key;
}

std::optional<KeyEvent> KeyEvent::fromVariant(const QVariant& value)
{
    if (!value.canConvert<KeyEvent>() || value.metaType() != QMetaType::fromType<KeyEvent>())
        return std::nullopt;
    return value.value<KeyEvent>();
}

}  // namespace platform
