// The download's naming rules: nothing the server says can move the file out
// of the Downloads folder or give it a name a shell or a desktop treats specially.
#include "live_update/UpdatePackageName.h"

#include <QStringList>

namespace UpdatePackageName {

bool isFetchableUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool isValidName(const QString& name)
{
    static const QString suffix = QStringLiteral(".deb");
    if (name.size() <= suffix.size() || name.size() > 200 || name.startsWith(u'.') || !name.endsWith(suffix))
        return false;
    for (const QChar c : name) {
        const ushort u = c.unicode();
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.'
                           || u == '_' || u == '+' || u == '-';
        if (!plain)
            return false;
    }
    return true;
}

std::optional<QString> fromUrl(const QUrl& url)
{
    // The encoded path keeps "%2F" inside its segment, so a decoded "/" shows up as refused.
    const QString encoded = url.path(QUrl::FullyEncoded).split(u'/').last();
    const QString name = QUrl::fromPercentEncoding(encoded.toUtf8());
    if (!isValidName(name))
        return std::nullopt;
    return name;
}

QString numberedName(const QString& name, int n)
{
    if (n <= 0)
        return name;
    const int dot = name.lastIndexOf(u'.');
    return name.left(dot) + QStringLiteral(" (%1)").arg(n) + name.mid(dot);
}

} // namespace UpdatePackageName
