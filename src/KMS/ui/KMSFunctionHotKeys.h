// The hot keys (F1 to F12 and two mouse buttons) and the phone functions they
// can carry, and the stored map between them ("FunctionHotKeyMap").
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace KMSFunctionHotKeys {

// Hot key -> function code, as stored.
using HotKeyMap = QMap<QString, int>;

// "F1".."F12", then the localised right-button and wheel-button texts: the list's sort order.
QStringList sortedHotKeys();
// The initial free hot keys: the two mouse entries first, then F1 to F12.
QStringList initialHotKeys();
// The functions' display names in the initial order, "NAS_NONE" first.
QStringList initialFunctions();
// Display name -> code, without "NAS_NONE".
QList<std::pair<QString, int>> getMappingFunctionViaScanCode();
// The display name of a code; none for codes no function has.
std::optional<QString> getFunctionName(int code);

// The function part of a line names a code: a display name, or "#<code>" for
// a stored code without a function (kept as it is on save).
QString lineFor(int code, const QString& hotKey);
std::optional<int> codeOfFunction(const QString& function);

HotKeyMap loadMap();
// Replaces every hot-key entry of the user defaults by the map and rebuilds the key tables.
void saveMap(const HotKeyMap& map);

}  // namespace KMSFunctionHotKeys
