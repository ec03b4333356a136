// Text lookup of the uninstaller.
#include "Uninstaller/UninstallerTexts.h"

#include "common/LocalExtensions.h"


// An own text that differs from its key in letter case alone counts as not found, so "mnu_yes"
// answered for "MNU_Yes" still sends the search on to the shared table.
QString LM_LocalizedStringWithKey(const QString& key)
{
    const QString own = LocalExtensions::safeLocalizedStringForKey(key, QString(), QStringLiteral("Uninstaller"));
    if (!own.isEmpty() && own.compare(key, Qt::CaseInsensitive) != 0)
        return own;
    const QString fallback = LocalExtensions::safeLocalizedStringForKey(key, QString(), QStringLiteral("DefaultLocalizable"));
    return fallback.isEmpty() ? key : fallback;
}

QString LM_ProductText(const QString& key)
{
    return LM_LocalizedStringWithKey(key).replace(QLatin1String("%@"), QLatin1String("Veloquin"));
}
