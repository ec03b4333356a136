// The folder-name rule and the shared-address rewrite, as pure text functions.
#include "PSSSession/IDCPhoneAddresses.h"

#include "platform/Log.h"

#include <QUrl>

namespace IDCPhoneAddresses {

const QString folderMarker = QStringLiteral("!@#$%");

namespace {

constexpr const char* kTag = "IDCCommunicator";
const QString kPieceSeparator = QStringLiteral("&%/&%");
const QString kNameMarker = QStringLiteral("&fn=");
const QString kSizeMarker = QStringLiteral("&size=");

// The text between two markers; null when either is missing.
QString between(const QString& text, const QString& first, const QString& second)
{
    const int start = text.indexOf(first);
    if (start < 0)
        return {};
    const int from = start + first.size();
    const int end = text.indexOf(second, from);
    if (end < 0)
        return {};
    return text.mid(from, end - from);
}

} // namespace

QString fileServerPrefix(const QString& host, int port) { return host + u':' + QString::number(port) + u'/'; }

QStringList getListOfFullPathFiles(const QString& parameter, const QString& fileServerPrefix)
{
    QStringList names;
    const QString rootMarker = QStringLiteral("!@#$%/"); // the folder marker and the root's own slash
    const int rootAt = parameter.indexOf(rootMarker);
    // The list separator ends with the piece separator, so the root keeps its
    // trailing "/" and the names come out relative to it.
    const QString root = rootAt < 0 ? QString() : parameter.mid(rootAt + rootMarker.size()).split(kPieceSeparator).value(0);
    const QStringList pieces = parameter.split(kPieceSeparator);
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        // Only pieces with an address become file descriptions when the list is read.
        if (!pieces[i].contains(QStringLiteral("http://")))
            continue;
        const QString decoded = QUrl::fromPercentEncoding(pieces[i].toUtf8());
        const int serverAt = fileServerPrefix.isEmpty() ? -1 : decoded.indexOf(fileServerPrefix);
        const QString rest = serverAt < 0 ? QString() : decoded.mid(serverAt + fileServerPrefix.size());
        const int rootInRest = root.isEmpty() || rest.isNull() ? -1 : rest.indexOf(root);
        QString name;
        if (rootInRest >= 0) {
            // The path ends where the description's "?" information begins.
            name = rest.mid(rootInRest + root.size()).section(u'?', 0, 0);
            if (name.endsWith(u'/'))
                name.chop(1);
        } else {
            name = between(decoded, kNameMarker, kSizeMarker);
        }
        if (name.isEmpty()) {
            VQ_LOG_DEBUG(kTag) << "A folder entry has no name of its own; it keeps the name it was read with";
            name = QString();
        }
        names << name;
    }
    return names;
}

QString desktopAddressForSharedUrl(const QString& address)
{
    if (address == QLatin1String("no url")) {
        VQ_LOG_INFO(kTag) << "no url, just open default browser!";
        return QStringLiteral("http://about:blank");
    }
    QString host;
    for (const QString& piece : address.split(u'/')) {
        if (piece.contains(u'.')) {
            host = piece;
            break;
        }
    }
    if (host.isEmpty())
        return address;
    QStringList labels;
    for (const QString& label : host.split(u'.')) {
        if (label != QLatin1String("m") && label != QLatin1String("mobile"))
            labels << label;
    }
    QString result = address;
    result.replace(host, labels.join(u'.'));
    return result;
}

} // namespace IDCPhoneAddresses
