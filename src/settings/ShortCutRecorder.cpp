// Virtual key codes: Q 12, comma 43, Tab 48.
#include "settings/ShortCutRecorder.h"

#include "platform/UserDefaults.h"

namespace ShortCutRecorder {

namespace {
constexpr quint16 kKeyQ = 12;
constexpr quint16 kKeyComma = 43;
constexpr quint16 kKeyTab = 48;
} // namespace

quint32 getFilteredModifierFromFlags(Qt::KeyboardModifiers modifiers)
{
    quint32 flags = 0;
    if (modifiers & Qt::ShiftModifier)
        flags |= kShiftFlag;
    if (modifiers & Qt::ControlModifier)
        flags |= kControlFlag;
    if (modifiers & Qt::AltModifier)
        flags |= kAltFlag;
    if (modifiers & Qt::MetaModifier)
        flags |= kSuperFlag;
    return flags;
}

bool isRegisteredShortCut(const platform::UserDefaults& defaults, quint16 keyCode, quint32 modifier)
{
    modifier &= kModifierMask;
    if ((keyCode == kKeyQ || keyCode == kKeyComma) && modifier == kControlFlag)
        return true;
    const QVariant storedKey = defaults.objectForKey(QStringLiteral("ModeChangeKeyCode"));
    const QVariant storedModifier = defaults.objectForKey(QStringLiteral("ModeChangeKeyModifier"));
    const quint32 switchModifier = storedModifier.isValid() ? storedModifier.toUInt() : kControlFlag;
    const quint32 switchKey = storedKey.isValid() ? storedKey.toUInt() : kKeyTab;
    return switchModifier != 0 && keyCode == switchKey && modifier == (switchModifier & kModifierMask);
}

bool isRegisteredShortCut(quint16 keyCode, quint32 modifier)
{
    return isRegisteredShortCut(platform::UserDefaults::standardUserDefaults(), keyCode, modifier);
}

} // namespace ShortCutRecorder
