// The folder-name rule and the shared-address rewrite over any text the phone
// could send: one name per piece that carries an address, each cut from that
// piece, and a rewritten address never longer than the phone's.
#include "PSSSession/IDCPhoneAddresses.h"

#include <QUrl>

#include <cstddef>
#include <cstdint>

namespace {

void checkNames(const QString& text, const QString& prefix)
{
    const QStringList names = IDCPhoneAddresses::getListOfFullPathFiles(text, prefix);
    QStringList addressed;
    const QStringList pieces = text.split(QStringLiteral("&%/&%"));
    for (qsizetype i = 1; i < pieces.size(); ++i)
        if (pieces[i].contains(QStringLiteral("http://")))
            addressed << QUrl::fromPercentEncoding(pieces[i].toUtf8());
    if (names.size() != addressed.size())
        __builtin_trap();
    for (qsizetype i = 0; i < names.size(); ++i)
        if (!addressed[i].contains(names[i]))
            __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    checkNames(text, QStringLiteral("127.0.0.1:6006/"));
    checkNames(text, QString());
    const QString address = IDCPhoneAddresses::desktopAddressForSharedUrl(text);
    if (text != QLatin1String("no url") && address.size() > text.size())
        __builtin_trap();
    return 0;
}
