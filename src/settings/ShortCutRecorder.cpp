// Virtual key codes: Q 12, comma 43, Tab 48.
#include "settings/ShortCutRecorder.h"

#include "platform/UserDefaults.h"

namespace ShortCutRecorder {

namespace {
constexpr quint16 kKeyQ = 12;
constexpr quint16 kKeyComma = 43;
constexpr quint16 kKeyTab = 48;
// The glyph is only for display; the character is what gets stored as menu text, and
// keySequenceForStoredShortCut() recognises a Tab by it.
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

// Compares the modifier as given, without masking it, so callers must filter the bits first. A
// stray bit outside the mask would make Ctrl+Q go unrecognised.
bool isRegisteredShortCutAtMain(quint16 keyCode, quint32 modifier)
{
    return modifier == kControlFlag && (keyCode == kKeyQ || keyCode == kKeyComma);
}

bool isRegisteredShortCut(const platform::UserDefaults& defaults, quint16 keyCode, quint32 modifier)
{
    // Masked before both comparisons below, so bits outside the mask cannot hide a match.
    modifier &= kModifierMask;
    if (isRegisteredShortCutAtMain(keyCode, modifier))
        return true;
    // A removed shortcut leaves only the reserved pair, not the default.
    if (defaults.stringForKey(key(kMenuApplyStringKey)) == key(kUserDeleted))
        return false;
    // Read as variants to tell a missing value from a stored 0: a missing modifier means Control,
    // a stored 0 disables the switch. Each value falls back separately, so a stored Alt without a
    // key code gives Alt+Tab.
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

// Storing the default also overwrites a "UserDeleted" marker, which brings a removed shortcut back
// as Ctrl+Tab.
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

// An empty result means the key was rejected, but storeShortCut() takes an empty record as a
// removal. Callers must check the result before storing it, or a rejected key deletes the user's
// shortcut.
std::optional<QVariantMap> recordForKey(int qtKey, Qt::KeyboardModifiers modifiers, std::optional<quint16> keyCode)
{
    if (qtKey == Qt::Key_Backtab)  // Shift+Tab arrives as Backtab
        qtKey = Qt::Key_Tab;
    const quint32 modifier = getFilteredModifierFromFlags(modifiers);
    // A modifier key pressed alone can arrive with its own bit set in modifiers, so testing for a
    // zero modifier does not catch it.
    const bool modifierKey = qtKey == Qt::Key_Shift || qtKey == Qt::Key_Control || qtKey == Qt::Key_Alt ||
                             qtKey == Qt::Key_Meta || qtKey == Qt::Key_AltGr || qtKey == Qt::Key_Super_L ||
                             qtKey == Qt::Key_Super_R || qtKey == Qt::Key_CapsLock;
    // The test for a missing keyCode must stay ahead of the last condition, which dereferences it.
    if (modifier == 0 || modifierKey || !keyCode || qtKey == 0 || qtKey == Qt::Key_unknown ||
        isRegisteredShortCutAtMain(*keyCode, modifier))
        return std::nullopt;
    // Tab gets its glyph and raw character instead of a key name. Other keys store native text for
    // display and portable text for the menu, since the portable form can be parsed again whatever
    // the language.
    const bool tab = qtKey == Qt::Key_Tab;
    return QVariantMap{{key(kKeyCodeKey), int(*keyCode)},
                       {key(kModifierKey), int(modifier)},
                       {key(kVisualizeStringKey),
                        tab ? kTabGlyph : QKeySequence(qtKey).toString(QKeySequence::NativeText)},
                       {key(kMenuApplyStringKey),
                        tab ? kTabCharacter : QKeySequence(qtKey).toString(QKeySequence::PortableText)}};
}

void storeShortCut(platform::UserDefaults& defaults, const std::optional<QVariantMap>& record)
{
    if (record) {
        for (const char* name : {kKeyCodeKey, kModifierKey, kVisualizeStringKey, kMenuApplyStringKey})
            defaults.setObject(key(name), record->value(key(name)));
    } else {
        // Removing the keys alone would look like a shortcut never set, and Ctrl+Tab would apply
        // again. The marker written below keeps the two states apart.
        for (const char* name : {kKeyCodeKey, kModifierKey, kVisualizeStringKey})
            defaults.removeObject(key(name));
        defaults.setObject(key(kMenuApplyStringKey), key(kUserDeleted));
    }
    defaults.synchronize();
}

QKeySequence keySequenceForStoredShortCut(const platform::UserDefaults& defaults)
{
    const QString text = defaults.stringForKey(key(kMenuApplyStringKey));
    const quint32 modifier = quint32(defaults.integerForKey(key(kModifierKey))) & kModifierMask;
    if (text.isEmpty() || text == key(kUserDeleted) || modifier == 0)
        return {};
    // Builds Qt's portable notation, in which the super key is called Meta. Control and Shift with
    // the text K become "Ctrl+Shift+K".
    QStringList parts;
    if (modifier & kControlFlag)
        parts << QStringLiteral("Ctrl");
    if (modifier & kAltFlag)
        parts << QStringLiteral("Alt");
    if (modifier & kShiftFlag)
        parts << QStringLiteral("Shift");
    if (modifier & kSuperFlag)
        parts << QStringLiteral("Meta");
    // The stored Tab character is spelled out, because the parser expects the key's name.
    parts << (text == kTabCharacter ? QStringLiteral("Tab") : text);
    return QKeySequence::fromString(parts.join(QLatin1Char('+')), QKeySequence::PortableText);
}

// The separating spaces remain when a glyph is left out: Control alone gives its glyph followed by
// three spaces.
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
    // A missing modifier converts to 0 and so reaches the default below.
    quint32 modifier = defaults.objectForKey(key(kModifierKey)).toUInt();
    QString shown = defaults.stringForKey(key(kVisualizeStringKey));
    // Modifier and key text are replaced together, so the default never mixes with half of a
    // stored record. With nothing stored, the result is the Control glyph, three spaces, "+ " and
    // the Tab glyph.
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
