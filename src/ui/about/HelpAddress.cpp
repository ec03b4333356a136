#include "ui/about/HelpAddress.h"

#include "platform/DesktopLauncher.h"
#include "platform/QtLog.h"
#include "platform/StringTable.h"
#include "platform/UserDefaults.h"

#include <QHash>
#include <QHostAddress>
#include <QLocale>

namespace HelpAddress {

namespace {

const char* const kTag = "HelpAddress";

const QHash<QString, QString>& localeTable()
{
    static const QHash<QString, QString> table{
        {"ar", "ar-AE"}, {"bg", "bg-BG"}, {"cs", "cs-CZ"}, {"da", "da-DK"}, {"de", "de-DE"}, {"el", "el-GR"},
        {"en", "en-GB"}, {"es", "es-ES"}, {"et", "et-EE"}, {"fi", "fi-FI"}, {"fr", "fr-FR"}, {"he", "he-IL"},
        {"hr", "hr-HR"}, {"hu", "hu-HU"}, {"id", "id-ID"}, {"it", "it-IT"}, {"ja", "ja-JP"}, {"ko", "ko-KR"},
        {"lt", "lt-LT"}, {"lv", "lv-LV"}, {"nb", "nb-NO"}, {"nl", "nl-NL"}, {"pl", "pl-PL"}, {"pt", "pt-PT"},
        {"ro", "ro-RO"}, {"ru", "ru-RU"}, {"sk", "sk-SK"}, {"si", "si-SI"}, {"sr", "sr-SR"}, {"sv", "sv-SE"},
        {"th", "th-TH"}, {"tr", "tr-TR"}, {"uk", "uk-UA"}, {"vi", "vi-VN"}, {"zh", "zh-CN"}};
    return table;
}

bool isLoopback(const QString& host)
{
    const QHostAddress address(host);
    return !address.isNull() && address.protocol() == QAbstractSocket::IPv4Protocol && address.isLoopback();
}

}  // namespace

void registerDefaults()
{
    platform::UserDefaults::standardUserDefaults().registerDefaults({{kBaseAddressKey, kDefaultBaseAddress}});
}

QString pageLocale(const QString& language, const QString& country)
{
    const QStringList parts = language.split(QLatin1Char('-'));
    const QString code = parts.value(0);
    const QString second = parts.value(1);
    if (code == QLatin1String("en") && country == QLatin1String("US"))
        return QStringLiteral("en-GB");
    if (code == QLatin1String("pt") && country == QLatin1String("BR"))
        return QStringLiteral("pt-BR");
    if (code == QLatin1String("ko"))
        return QStringLiteral("ko-KR");
    if (code == QLatin1String("zh")) {
        if (country == QLatin1String("TW") || country == QLatin1String("HK") || second == QLatin1String("Hant"))
            return QStringLiteral("zh-TW");
        return localeTable().value(code);
    }
    return localeTable().value(code, QStringLiteral("en-GB"));
}

std::optional<QUrl> helpURL(const QString& base, const QString& pageLocale)
{
    const QUrl url(base + pageLocale + QStringLiteral("/start_here.html"), QUrl::StrictMode);
    const bool secure = url.scheme() == QLatin1String("https");
    const bool localPlain = url.scheme() == QLatin1String("http") && isLoopback(url.host());
    if (!url.isValid() || url.host().isEmpty() || !(secure || localPlain)) {
        VQ_LOG_WARN(kTag) << "help base " << base << " is not an https address; the help stays closed";
        return std::nullopt;
    }
    return url;
}

std::optional<QUrl> getHelpURL()
{
    const QString country = QLocale::territoryToCode(QLocale().territory());
    const QStringList localizations = platform::StringTable::preferredLocalizations();
    const QString language =
        localizations.isEmpty() ? platform::StringTable::developmentLocalization() : localizations.first();
    const QString base = platform::UserDefaults::standardUserDefaults().stringForKey(kBaseAddressKey);
    return helpURL(base, pageLocale(language, country));
}

bool openInBrowser(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        VQ_LOG_WARN(kTag) << "not a web address; not opened";
        return false;
    }
    platform::DesktopLauncher::openUrl(url);
    return true;
}

}  // namespace HelpAddress
