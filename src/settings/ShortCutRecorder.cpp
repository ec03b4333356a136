// Virtual key codes: Q 12, comma 43, Tab 48.
#include "settings/ShortCutRecorder.h"

#include "platform/UserDefaults.h"

namespace ShortCutRecorder {

namespace {
constexpr quint16 kKeyQ = 12;
constexpr quint16 kKeyComma = 43;
constexpr quint16 kKeyTab = 48;
const QString kTabGlyph = QStringLiteral("\u21E5");
const QString kTabCharacter = QStringLiteral("\t");

QString key(const char* name)
{
    return QString::fromLatin1(name);
}
} // namespace

quint32 getFilteredModifierFromFlags(Qt::KeyboardModifiers modifiers)
{
    return platform::modifierFlagsForModifiers(modifiers) & kModifierMask;
}

bool isRegisteredShortCutAtMain(quint16 keyCode, quint32 modifier)
{
    return modifier == kControlFlag && (keyCode == kKeyQ || keyCode == kKeyComma);
}

bool isRegisteredShortCut(const platform::UserDefaults& defaults, quint16 keyCode, quint32 modifier)
{
    modifier &= kModifierMask;
    if (isRegisteredShortCutAtMain(keyCode, modifier))
        return true;
    // A removed shortcut leaves only the reserved pair, not the default.
    if (defaults.stringForKey(key(kMenuApplyStringKey)) == key(kUserDeleted))
        return false;
    const QVariant storedKey = defaults.objectForKey(key(kKeyCodeKey));
    const QVariant storedModifier = defaults.objectForKey(key(kModifierKey));
    const quint32 switchModifier = storedModifier.isValid() ? storedModifier.toUInt() : kControlFlag;
    const quint32 switchKey = storedKey.isValid() ? storedKey.toUInt() : kKeyTab;
    return switchModifier != 0 && keyCode == switchKey && modifier == (switchModifier & kModifierMask);
}

bool isRegisteredShortCut(quint16 keyCode, quint32 modifier)
{
    return isRegisteredShortCut(platform::UserDefaults::standardUserDefaults(), keyCode, modifier);
}

QVariantMap getDefaultShortCut(platform::UserDefaults& defaults, bool onlyRecord)
{
    const QVariantMap record{{key(kKeyCodeKey), int(kKeyTab)},
                             {key(kModifierKey), int(kControlFlag)},
                             {key(kVisualizeStringKey), kTabGlyph},
                             {key(kMenuApplyStringKey), kTabCharacter}};
    if (!onlyRecord) {
        for (auto it = record.begin(); it != record.end(); ++it)
            defaults.setObject(it.key(), it.value());
        defaults.synchronize();
    }
    return record;
}

QVariantMap getDefaultShortCut(bool onlyRecord)
{
    return getDefaultShortCut(platform::UserDefaults::standardUserDefaults(), onlyRecord);
}

QString modifierGlyphString(quint32 modifier)
{
    const auto glyph = [modifier](quint32 bit, const char16_t* text) {
        return (modifier & bit) ? QString::fromUtf16(text) : QString();
    };
    return QStringLiteral("%1 %2 %3 %4")
        .arg(glyph(kControlFlag, u"\u2303"), glyph(kAltFlag, u"\u2325"), glyph(kShiftFlag, u"\u21E7"),
             glyph(kSuperFlag, u"\u2318"));
}

QString getCurrentShortCutString(const platform::UserDefaults& defaults)
{
    const QVariant menuText = defaults.objectForKey(key(kMenuApplyStringKey));
    if (menuText.toString() == key(kUserDeleted))
        return {};
    quint32 modifier = defaults.objectForKey(key(kModifierKey)).toUInt();
    QString shown = defaults.stringForKey(key(kVisualizeStringKey));
    if (!menuText.isValid() || modifier == 0) {
        modifier = kControlFlag;
        shown = kTabGlyph;
    }
    return QStringLiteral("%1+ %2").arg(modifierGlyphString(modifier), shown);
}

QString getCurrentShortCutString()
{
    return getCurrentShortCutString(platform::UserDefaults::standardUserDefaults());
}

} // namespace ShortCutRecorder
