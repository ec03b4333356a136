// Two layers: the string value's escapes (\s \n \t \r \\), and inside them the
// Exec rules (double quotes with \" \` \$ \\, and %% for a literal percent sign).
#include "app/DesktopEntryExec.h"

namespace {

const QString kReserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");

QString escapeStringValue(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

QString unescapeStringValue(const QString& text)
{
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] != u'\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const QChar next = text[++i];
        switch (next.unicode()) {
        case 's': out += u' '; break;
        case 'n': out += u'\n'; break;
        case 't': out += u'\t'; break;
        case 'r': out += u'\r'; break;
        case '\\': out += u'\\'; break;
        default: out += u'\\'; out += next;
        }
    }
    return out;
}

} // namespace

QString DesktopEntryExec::quoteArgument(const QString& argument)
{
    QString exec = argument;
    exec.replace(u'%', QStringLiteral("%%"));
    bool needsQuotes = exec.isEmpty();
    for (const QChar c : exec)
        needsQuotes = needsQuotes || kReserved.contains(c);
    if (needsQuotes) {
        QString quoted = QStringLiteral("\"");
        for (const QChar c : exec) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                quoted += u'\\';
            quoted += c;
        }
        exec = quoted + u'"';
    }
    return escapeStringValue(exec);
}

QStringList DesktopEntryExec::splitArguments(const QString& value)
{
    const QString exec = unescapeStringValue(value);
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    for (int i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == u'\\' && i + 1 < exec.size()) {
                current += exec[++i];
            } else if (c == u'"') {
                quoted = false;
            } else if (c == u'%' && i + 1 < exec.size() && exec[i + 1] == u'%') {
                current += exec[++i];
            } else {
                current += c;
            }
            continue;
        }
        if (c == u' ' || c == u'\t' || c == u'\n') {
            if (inArgument)
                arguments << current;
            current.clear();
            inArgument = false;
            continue;
        }
        inArgument = true;
        if (c == u'"')
            quoted = true;
        else if (c == u'%' && i + 1 < exec.size() && exec[i + 1] == u'%')
            current += exec[++i];
        else
            current += c;
    }
    if (inArgument)
        arguments << current;
    return arguments;
}
