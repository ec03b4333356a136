// The shortcuts the application keeps for itself: the user's mode switch and
// quit and preferences. Keys that are none of these may go to the phone.
// Every operation only reads (or, for the default, writes) the user defaults,
// so the sharing capture thread may call them too.
#pragma once

#include "platform/KeyMap.h"

#include <QKeySequence>
#include <QStringList>
#include <QString>
#include <QVariantMap>
#include <Qt>
#include <QtGlobal>

#include <optional>

namespace platform {
class UserDefaults;
}

namespace ShortCutRecorder {

constexpr quint32 kShiftFlag = platform::kShiftKeyMask;
constexpr quint32 kControlFlag = platform::kControlKeyMask;
constexpr quint32 kAltFlag = platform::kAlternateKeyMask;
constexpr quint32 kSuperFlag = platform::kCommandKeyMask;
constexpr quint32 kModifierMask = platform::kDeviceIndependentModifierMask;

// The four keys of the stored mode-switch record.
inline constexpr char kKeyCodeKey[] = "ModeChangeKeyCode";
inline constexpr char kModifierKey[] = "ModeChangeKeyModifier";
inline constexpr char kVisualizeStringKey[] = "ModeChangeVisualizeString";
inline constexpr char kMenuApplyStringKey[] = "ModeChangeMenuApplyString";
// "ModeChangeMenuApplyString" of a shortcut the user removed.
inline constexpr char kUserDeleted[] = "UserDeleted";

quint32 getFilteredModifierFromFlags(Qt::KeyboardModifiers modifiers);

// Ctrl+Q (quit) and Ctrl+comma (preferences): exactly Control with Q or comma.
bool isRegisteredShortCutAtMain(quint16 keyCode, quint32 modifier);

// The user's mode switch ("ModeChangeKeyCode" and "ModeChangeKeyModifier",
// Ctrl+Tab while none is stored; a stored modifier of 0 or a removed
// shortcut registers nothing),
// then the reserved pair. keyCode is a virtual key code; the modifier
// comparison is exact, so extra modifiers make another shortcut.
bool isRegisteredShortCut(const platform::UserDefaults& defaults, quint16 keyCode, quint32 modifier);
bool isRegisteredShortCut(quint16 keyCode, quint32 modifier);

// Ctrl+Tab as a four-key record; unless onlyRecord, also stored and synchronised.
QVariantMap getDefaultShortCut(platform::UserDefaults& defaults, bool onlyRecord);
QVariantMap getDefaultShortCut(bool onlyRecord);

// The record of a shortcut the user typed: the virtual key code, the modifier
// bits, the key as shown and the key's text for a menu's key equivalent.
// None for a key without a modifier, a modifier key alone, a key without a
// virtual key code, and the reserved pair (quit, preferences).
std::optional<QVariantMap> recordForKey(int qtKey, Qt::KeyboardModifiers modifiers, std::optional<quint16> keyCode);

// Stores a record's four keys, or with none the removed state ("UserDeleted"
// and the other three keys gone), and writes the defaults to disk.
void storeShortCut(platform::UserDefaults& defaults, const std::optional<QVariantMap>& record);

// The menu's key equivalent for the stored record: empty once removed, while
// no key-equivalent text is stored, or with a modifier mask of 0.
QKeySequence keySequenceForStoredShortCut(const platform::UserDefaults& defaults);

// "⌃ ⌥ ⇧ ⌘" with the glyphs of clear bits left empty.
QString modifierGlyphString(quint32 modifier);

// The shortcut as shown: "" once removed, else "<glyphs>+ <key>", the default
// standing in while no menu text or no modifier is stored.
QString getCurrentShortCutString(const platform::UserDefaults& defaults);
QString getCurrentShortCutString();

} // namespace ShortCutRecorder
