#include "platform/StringTable.h"

#include "platform/InstalledPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>

#include <optional>

namespace platform {

namespace {
QMutex g_mutex;
QString g_resourceDir;
QHash<QString, QHash<QString, QString>> g_cache;
// Every text lookup asks for the localizations: the strings folder is listed
// once per resource folder, not on each lookup (a transfer's progress alone
// makes hundreds of lookups a second).
QString g_localizationsDir;
std::optional<QStringList> g_localizations;

// Reads one quoted string starting at text[i] == '"'; i ends after the closing quote.
bool readQuoted(const QString& text, qsizetype& i, QString& out)
{
    if (i >= text.size() || text[i] != u'"')
        return false;
    ++i;
    out.clear();
    while (i < text.size()) {
        QChar c = text[i++];
        if (c == u'"')
            return true;
        if (c == u'\\' && i < text.size()) {
            QChar e = text[i++];
            switch (e.unicode()) {
            case 'n': out += u'\n'; break;
            case 't': out += u'\t'; break;
            case 'r': out += u'\r'; break;
            case '0': out += QChar(0); break;
            case 'U':
            case 'u': {
                bool ok = false;
                const uint code = text.mid(i, 4).toUInt(&ok, 16);
                if (ok) {
                    out += QChar(char16_t(code));
                    i += 4;
                }
                break;
            }
            default: out += e; break;
            }
            continue;
        }
        out += c;
    }
    return false;
}

void skipSpaceAndComments(const QString& text, qsizetype& i)
{
    while (i < text.size()) {
        if (text[i].isSpace()) {
            ++i;
        } else if (text.mid(i, 2) == QLatin1String("/*")) {
            const qsizetype end = text.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? text.size() : end + 2;
        } else if (text.mid(i, 2) == QLatin1String("//")) {
            const qsizetype end = text.indexOf(u'\n', i);
            i = end < 0 ? text.size() : end + 1;
        } else {
            return;
        }
    }
}
} // namespace

QHash<QString, QString> StringTable::parse(const QString& text)
{
    QHash<QString, QString> table;
    qsizetype i = 0;
    while (true) {
        skipSpaceAndComments(text, i);
        if (i >= text.size())
            break;
        QString key, value;
        bool ok = readQuoted(text, i, key);
        skipSpaceAndComments(text, i);
        ok = ok && i < text.size() && text[i] == u'=';
        if (ok) {
            ++i;
            skipSpaceAndComments(text, i);
            ok = readQuoted(text, i, value);
            skipSpaceAndComments(text, i);
            ok = ok && i < text.size() && text[i] == u';';
        }
        if (ok) {
            ++i;
            table.insert(key, value);
            continue;
        }
        // Resynchronise after the next ';' or line end.
        while (i < text.size() && text[i] != u';' && text[i] != u'\n')
            ++i;
        ++i;
    }
    return table;
}

QString StringTable::resourceDir()
{
    QMutexLocker lock(&g_mutex);
    if (!g_resourceDir.isEmpty())
        return g_resourceDir;
    const QByteArray env = qgetenv("VELOQUIN_RESOURCES");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    // The program's own folder does not move while it runs: looked up once.
    static std::optional<QString> installedOrSource;
    if (!installedOrSource) {
        const QString installed = installedPath(InstalledFile::Resources);
        if (!installed.isEmpty() && QDir(installed).exists())
            installedOrSource = installed;
        else if (QCoreApplication::instance()) // before the application, the program's folder is not known yet
            installedOrSource = QStringLiteral(VQ_SOURCE_RESOURCE_DIR);
        else
            return QStringLiteral(VQ_SOURCE_RESOURCE_DIR);
    }
    return *installedOrSource;
}

void StringTable::setResourceDir(const QString& dir)
{
    QMutexLocker lock(&g_mutex);
    g_resourceDir = dir;
    g_cache.clear();
    g_localizations.reset();
}

QStringList StringTable::localizations()
{
    const QString dir = resourceDir();
    {
        QMutexLocker lock(&g_mutex);
        if (g_localizations && g_localizationsDir == dir)
            return *g_localizations;
    }
    QStringList result;
    const QStringList files =
        QDir(dir + QStringLiteral("/strings")).entryList({QStringLiteral("*.strings")}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        const QString name = file.section(u'.', 0, 0);
        if (!result.contains(name))
            result << name;
    }
    QMutexLocker lock(&g_mutex);
    g_localizationsDir = dir;
    g_localizations = result;
    return result;
}

QHash<QString, QString> StringTable::table(const QString& localization, const QString& tableName)
{
    const QString loc = localization.isEmpty() ? developmentLocalization() : localization;
    const QString file = tableName.isEmpty() || tableName == QLatin1String("Localizable")
                             ? loc + QStringLiteral(".strings")
                             : loc + u'.' + tableName + QStringLiteral(".strings");
    const QString path = resourceDir() + QStringLiteral("/strings/") + file;
    {
        QMutexLocker lock(&g_mutex);
        auto it = g_cache.constFind(path);
        if (it != g_cache.constEnd())
            return *it;
    }
    QHash<QString, QString> parsed;
    QFile f(path);
    if (f.open(QIODevice::ReadOnly))
        parsed = parse(QString::fromUtf8(f.readAll()));
    QMutexLocker lock(&g_mutex);
    g_cache.insert(path, parsed);
    return parsed;
}

QStringList StringTable::preferredLocalizations()
{
    const QStringList available = localizations();
    QStringList ordered;
    for (QString lang : QLocale::system().uiLanguages()) {
        lang.replace(u'_', u'-');
        // Try the full tag, then shorter prefixes ("zh-Hans-HK", "zh-Hans", "zh").
        while (!lang.isEmpty()) {
            if (available.contains(lang) && !ordered.contains(lang))
                ordered << lang;
            const qsizetype dash = lang.lastIndexOf(u'-');
            lang = dash < 0 ? QString() : lang.left(dash);
        }
    }
    if (!ordered.contains(developmentLocalization()))
        ordered << developmentLocalization();
    return ordered;
}

} // namespace platform
