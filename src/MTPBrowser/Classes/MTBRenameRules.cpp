// The name dialog's rules.
#include "MTPBrowser/Classes/MTBRenameRules.h"

namespace MTBRenameRules {

QString extensionOf(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Greater than 0, not just found: ".profile" has no extension, while "a.tar.gz" gives "gz".
    // withoutExtension uses the same test, so the two always split a name at the same dot.
    return dot > 0 ? name.mid(dot + 1) : QString();
}

QString withoutExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

std::optional<QString> lengthRule(const QString& fieldText, bool isFolder)
{
    QString t = isFolder ? fieldText : withoutExtension(fieldText);
    // A base of exactly 50 characters passes. At 51, the character at index 50, the last one, is
    // taken out.
    if (t.size() <= kMaxBaseLength)
        return std::nullopt;
    t.remove(kMaxBaseLength, 1);
    return t;
}

bool isDuplicate(const QString& entered, const QString& originalName, const QStringList& names)
{
    for (const QString& name : names) {
        // Skipping the item's own name lets a rename change letter case alone, such as "a.txt" to
        // "A.txt".
        if (name == originalName)
            continue;
        if (entered.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool hasForbiddenCharacter(const QString& entered)
{
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    for (QChar c : forbidden)
        if (entered.contains(c))
            return true;
    return false;
}

QString acceptedName(const QString& entered, const QString& originalName, bool isFolder)
{
    if (isFolder)
        return entered;
    const QString oldExtension = extensionOf(originalName);
    // Renaming "a.mp3" to "b" gives "b.mp3", but "b.wav" is kept as entered.
    if (!oldExtension.isEmpty() && extensionOf(entered).isEmpty())
        return entered + QLatin1Char('.') + oldExtension;
    return entered;
}

} // namespace MTBRenameRules
