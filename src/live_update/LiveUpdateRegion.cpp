// The service's country and language tables and the lookups over them.
#include "live_update/LiveUpdateRegion.h"

#include <QRegularExpression>
#include <QStringList>

#include <array>

namespace {

// The countries the service serves; the order is the service's own.
constexpr std::array<const char*, 126> kRegions = {
    "GH", "GT", "GE", "GR", "NA", "NG", "ZA", "NL", "NL", "NP", "NO", "NZ", "NI", "TW", "DK", "DM", "DO", "DE",
    "LA", "LV", "RU", "LB", "RO", "LU", "LY", "LT", "MO", "MK", "MY", "MX", "MA", "MU", "MZ", "ME", "MD", "US",
    "MM", "BH", "BD", "VE", "VN", "BE", "BY", "BA", "BW", "BG", "BR", "SA", "CY", "SN", "RS", "SD", "LK", "SE",
    "CH", "ES", "SK", "SI", "SY", "SG", "AE", "AW", "AM", "AR", "IS", "IE", "AZ", "AL", "DZ", "AO", "EE", "EC",
    "SV", "GB", "YE", "OM", "AT", "HN", "JO", "UG", "UY", "UZ", "UA", "IQ", "IR", "IL", "EG", "IT", "IN", "ID",
    "JP", "JM", "CN", "CZ", "CL", "CM", "KZ", "QA", "KH", "CA", "KE", "CR", "CI", "CO", "CG", "CD", "KW", "HR",
    "TZ", "TH", "TR", "TT", "PA", "PY", "PK", "PS", "PE", "PT", "PL", "PR", "FR", "FI", "KR", "HU", "AU", "HK"};

constexpr std::array<const char*, 42> kLanguages = {
    "ar-AE", "bg-BG", "cs-CZ", "da-DK", "de-DE", "el-GR", "en-GB", "en-US", "es-ES", "es-MX", "et-EE",
    "fi-FI", "fr-CA", "fr-FR", "he-IL", "hi-IN", "hr-HR", "hu-HU", "id-ID", "it-IT", "ja-JP", "ko-KR",
    "lt-LT", "lv-LV", "ms-MY", "nb-NO", "nl-NL", "pl-PL", "pt-BR", "pt-PT", "ro-RO", "ru-RU", "sk-SK",
    "sl-SI", "sv-SE", "th-TH", "tr-TR", "uk-UA", "vi-VN", "zh-CN", "zh-HK", "zh-TW"};

// Countries whose value the service spells in its own way.
QString serviceSpelling(const QString& code)
{
    if (code == QLatin1String("GT"))
        return QStringLiteral("GTQ");
    if (code == QLatin1String("AW"))
        return QStringLiteral("AB");
    if (code == QLatin1String("UY"))
        return QStringLiteral("UYU");
    if (code == QLatin1String("PE"))
        return QStringLiteral("PEN");
    if (code == QLatin1String("PR"))
        return QStringLiteral("USD");
    return code;
}

QStringList parts(const QString& locale)
{
    static const QRegularExpression separators(QStringLiteral("[-_]"));
    return locale.split(separators);
}

} // namespace

namespace LiveUpdateRegion {

QString findRegionCode(const QString& locale)
{
    const QString unknown = QStringLiteral("XX");
    if (locale.isEmpty())
        return unknown;
    const QStringList pieces = parts(locale);
    if (pieces.size() < 2)
        return unknown;
    const QString country = pieces.at(1);
    for (const char* region : kRegions) {
        if (country == QLatin1String(region))
            return serviceSpelling(country);
    }
    return unknown;
}

QString findLanguagesCode(const QString& locale)
{
    // After a match the value is an upper-case region that no later language
    // code equals, so the first entry of a language wins.
    QString value = parts(locale).value(0);
    for (const char* entry : kLanguages) {
        const QStringList pair = QString::fromLatin1(entry).split(u'-');
        if (value == pair.at(0))
            value = pair.at(1);
    }
    return value;
}

} // namespace LiveUpdateRegion
