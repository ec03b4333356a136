// Building, encoding and fitting the QR connection text.
#include "ui/pairing/QRCodeConnectionString.h"

#include "platform/QtLog.h"

#include <QHostAddress>
#include <QNetworkInterface>

namespace {
// Turns the host's address list and the network's name into text that fits one QR symbol.
// usableAddresses filters what platformHostAddresses lists; fittingText passes the result to build
// and measures it with encodedContent. The functions share no state.
const char* const kTag = "QRCodeConnectionString";
}

namespace QRCodeConnectionString {

QStringList usableAddresses(const QStringList& hostAddresses)
{
    QStringList usable;
    for (auto it = hostAddresses.crbegin(); it != hostAddresses.crend(); ++it) {
        // An IPv6 text such as fe80::1 has no dot, splits into one part and is left out.
        if (it->startsWith(QLatin1String("127")) || it->split(u'.').size() != 4)
            continue;
        usable << *it;
    }
    return usable;
}

QString build(const QStringList& usable, const QString& ssid)
{
    if (usable.isEmpty())
        return QString::fromLatin1(kPrefix);
    QStringList fields{QString::fromLatin1(kPrefix)};
    if (ssid.isEmpty())
        fields << QStringLiteral("0");
    else
        fields << QStringLiteral("1") << ssid;
    fields << QString::number(usable.size());
    fields << usable;
    return fields.join(QString::fromLatin1(kSeparator));
}

QByteArray encodedContent(const QString& text)
{
    const QByteArray base64 = text.toUtf8().toBase64();
    QByteArray content;
    // Two bytes of CR LF per 64 characters come to size / 32.
    content.reserve(base64.size() + base64.size() / 32 + 2);
    for (qsizetype i = 0; i < base64.size(); i += 64) {
        if (i > 0)
            content += "\r\n";
        content += base64.mid(i, 64);
    }
    return content;
}

QString fittingText(const QStringList& usable, const QString& ssid)
{
    QStringList kept = usable;
    QString text = build(kept, ssid);
    // A text of 153 bytes gives 204 characters and three line breaks, 210 bytes in all, and fits;
    // 154 bytes give 214 and cost an address. With no address left the text is the bare prefix,
    // which also ends the loop.
    while (!kept.isEmpty() && encodedContent(text).size() > kMaxContentBytes) {
        kept.removeLast();
        text = build(kept, ssid);
    }
    if (kept.size() != usable.size())
        VQ_LOG_INFO(kTag) << "the QR code holds " << kept.size() << " of " << usable.size() << " addresses";
    return text;
}

QStringList platformHostAddresses()
{
    QStringList addresses;
    for (const QHostAddress& address : QNetworkInterface::allAddresses())
        addresses << address.toString();
    return addresses;
}

} // namespace QRCodeConnectionString
