// The function table and the user-default entries of the hot-key map.
#include "KMS/ui/KMSFunctionHotKeys.h"

#include "common/LocalExtensions.h"
#include "common/ScanCode.h"
#include "platform/UserDefaults.h"

namespace KMSFunctionHotKeys {

namespace {
struct Function {
    const char* key;
    int code;
};
constexpr Function kFunctions[] = {
    {"NAS_SETTING_SHOW_HIDE_STATUS_BAR", 143}, {"NAS_SETTING_HOME", 172}, {"NAS_SETTING_BACK", 158},
    {"NAS_SETTING_MENU", 127}, {"NAS_SETTING_SEARCH", 217}, {"NAS_SETTING_CALL", 169},
    {"NAS_SETTING_INTERNET", 150}, {"NAS_SETTING_PLAY_PAUSE_MUSIC", 164}, {"NAS_SETTING_PREV", 165},
    {"NAS_SETTING_NEXT", 163}, {"NAS_SETTING_REWIND", 168}, {"NAS_SETTING_FAST_FORWARD", 208},
    {"NAS_SETTING_VOLUME_UP", 115}, {"NAS_SETTING_VOLUME_DOWN", 114}, {"NAS_SETTING_ENABLE_DISABLE_KMS", -1},
    {"NAS_SETTING_ENABLE_DISABLE_PSS", -2},
};

QStringList functionKeys()
{
    QStringList keys;
    for (int i = 1; i <= 12; ++i)
        keys << QStringLiteral("F%1").arg(i);
    return keys;
}

QString mouseKey(const char* key)
{
    return localizedString(QString::fromLatin1(key));
}
}  // namespace

QStringList sortedHotKeys()
{
    return functionKeys() << mouseKey("NAS_SETTING_RIGHT_MOUSE") << mouseKey("NAS_SETTING_MOUSE_WHEEL");
}

QStringList initialHotKeys()
{
    return QStringList{mouseKey("NAS_SETTING_RIGHT_MOUSE"), mouseKey("NAS_SETTING_MOUSE_WHEEL")} + functionKeys();
}

QStringList initialFunctions()
{
    QStringList names{localizedString(QStringLiteral("NAS_NONE"))};
    for (const Function& f : kFunctions)
        names << localizedString(QString::fromLatin1(f.key));
    return names;
}

QList<std::pair<QString, int>> getMappingFunctionViaScanCode()
{
    QList<std::pair<QString, int>> table;
    for (const Function& f : kFunctions)
        table.append({localizedString(QString::fromLatin1(f.key)), f.code});
    return table;
}

std::optional<QString> getFunctionName(int code)
{
    for (const Function& f : kFunctions)
        if (f.code == code)
            return localizedString(QString::fromLatin1(f.key));
    return std::nullopt;
}

QString lineFor(int code, const QString& hotKey)
{
    return getFunctionName(code).value_or(QStringLiteral("#%1").arg(code)) + QLatin1Char(':') + hotKey;
}

std::optional<int> codeOfFunction(const QString& function)
{
    for (const auto& [name, code] : getMappingFunctionViaScanCode())
        if (name == function)
            return code;
    if (function.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        const int code = function.mid(1).toInt(&ok);
        if (ok)
            return code;
    }
    return std::nullopt;
}

HotKeyMap loadMap()
{
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    HotKeyMap map;
    for (const QString& key : sortedHotKeys())
        if (defaults.objectForKey(key).isValid())
            map.insert(key, static_cast<int>(defaults.integerForKey(key)));
    return map;
}

void saveMap(const HotKeyMap& map)
{
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    for (const QString& key : sortedHotKeys())
        defaults.removeObject(key);
    for (const QString& key : sortedHotKeys())
        if (map.contains(key))
            defaults.setInteger(key, map.value(key));
    ScanCode::load();
    defaults.synchronize();
}

}  // namespace KMSFunctionHotKeys
