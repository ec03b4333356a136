// Lookup of user-interface texts over the string tables of the resources.
#include "common/LocalExtensions.h"

#include "platform/QtLog.h"
#include "platform/StringTable.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include <mutex>

using platform::StringTable;

namespace LocalExtensions {

namespace {

// Finds the text for a key by trying string tables in a fixed order, and parses date texts
// separately. A language record, picked from the system locale on first use or set explicitly,
// decides that order: row 0 searches the user's localizations in turn, another row names one
// localization of its own. The choice is a shared index guarded by g_mutex, while the rows it
// points to never change. A key found nowhere yields the caller's fallback value.
const char* const kTag = "LocalExtensions";
const QString kMissingMarker = QStringLiteral("<missingString>");
const QString kDefaultTable = QStringLiteral("Localizable");

std::mutex g_mutex;
// Read and written only with g_mutex held; chooseIndex runs under that lock too, so it must not
// call mainBundleEx.
int g_chosen = -1; // index into languageTable(); -1 until chosen

int chooseIndex(const QString& countryCode, const QString& languageCode)
{
    VQ_LOG_DEBUG(kTag) << "Language Informations - preferredLanguage=" << StringTable::preferredLocalizations().value(0)
                      << ", skCFLocaleCountryCode=" << countryCode << ", kCFLocaleLanguageCode=" << languageCode;
    const QList<LanguageRecord>& records = languageTable();
    for (const QString& localization : StringTable::localizations()) {
        for (int i = 0; i < records.size(); ++i) {
            const LanguageRecord& record = records[i];
            if (record.countryCode.isEmpty() || record.languageCode.isEmpty())
                continue;
            // The codes must match the row and also appear in a localization the resources have.
            // "HK" and "zh" give row 1 if "zh-Hans-HK" is among them, otherwise row 0.
            if (record.countryCode == countryCode && record.languageCode == languageCode
                && localization.contains(record.countryCode) && localization.contains(record.languageCode)) {
                VQ_LOG_INFO(kTag) << "Current languageName=" << record.stringsLocalization;
                return i;
            }
        }
    }
    return 0;
}

// The platform's own lookup: the first of the user's localizations that has the key.
QString platformString(const QString& key, const QString& table)
{
    for (const QString& localization : StringTable::preferredLocalizations()) {
        const QHash<QString, QString> strings = StringTable::table(localization, table);
        const auto it = strings.constFind(key);
        if (it != strings.constEnd())
            return *it;
    }
    return kMissingMarker;
}

} // namespace

const QList<LanguageRecord>& languageTable()
{
    // Row order matters: chooseIndex returns 0 when nothing matches, so the platform row must stay
    // first.
    static const QList<LanguageRecord> table{
        {},
        {QStringLiteral("HK"), QStringLiteral("zh"), QStringLiteral("zh-Hans-HK")},
    };
    return table;
}

const LanguageRecord& mainBundleEx()
{
    std::lock_guard lock(g_mutex);
    if (g_chosen < 0) {
        const QLocale locale = QLocale::system();
        g_chosen = chooseIndex(QLocale::territoryToCode(locale.territory()), QLocale::languageToCode(locale.language()));
    }
    // The reference outlives the lock because the table is a constant static; a later choice
    // changes the index, not the row.
    return languageTable()[g_chosen];
}

const LanguageRecord& chooseLanguageRecord(const QString& countryCode, const QString& languageCode)
{
    std::lock_guard lock(g_mutex);
    g_chosen = chooseIndex(countryCode, languageCode);
    return languageTable()[g_chosen];
}

QString safeLocalizedStringForKey(const QString& key, const QString& value, const QString& table)
{
    // The default table is written as an empty name from here on, so the named-table steps are
    // skipped for it. A named table is tried first in the user's localizations, even under a
    // chosen record, then in the record's own, and the default table follows. Row 0 differs by
    // searching the default table across the user's localizations before those last steps.
    const QString tableName = table == kDefaultTable ? QString() : table;
    const LanguageRecord& record = mainBundleEx();
    const bool platformChoice = record.stringsLocalization.isEmpty();

    if (!tableName.isEmpty()) {
        const QString text = platformString(key, tableName);
        if (text != kMissingMarker)
            return text;
    }
    if (platformChoice) {
        const QString text = platformString(key, kDefaultTable);
        if (text != kMissingMarker)
            return text;
    }
    // The chosen record's own files; row 0 reads the user's first localization.
    const QString localization =
        platformChoice ? StringTable::preferredLocalizations().value(0) : record.stringsLocalization;
    if (!tableName.isEmpty()) {
        const QHash<QString, QString> strings = StringTable::table(localization, tableName);
        const auto it = strings.constFind(key);
        if (it != strings.constEnd())
            return *it;
    }
    return StringTable::table(localization, kDefaultTable).value(key, value);
}

} // namespace LocalExtensions

QString localizedString(const QString& key) { return LocalExtensions::safeLocalizedStringForKey(key, key); }

namespace Utility {

QDateTime dateInterpretedWithRFCDateString(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2})(\d{2})(\d{2})(?:(Z)|([+-])(\d{2})(\d{2}))$)"));
    // Removing the colons first lets one pattern take both forms: "12:34:56+09:00" becomes
    // "123456+0900".
    const QRegularExpressionMatch match = pattern.match(QString(text).remove(u':'));
    if (!match.hasMatch())
        return {};
    const auto number = [&](int group) { return match.capturedView(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6));
    // The pattern checks digits alone, so month 13 or hour 25 gets this far.
    if (!date.isValid() || !time.isValid())
        return {};
    if (match.hasCaptured(7))
        return QDateTime(date, time, QTimeZone::utc());
    if (number(9) > 23 || number(10) > 59)
        return {};
    // Without "Z" the sign and offset groups are set: "+0930" gives 9 * 3600 + 30 * 60 = 34200
    // seconds, "-0500" gives -18000.
    const int offset = (number(9) * 3600 + number(10) * 60) * (match.capturedView(8) == u'-' ? -1 : 1);
    return QDateTime(date, time, QTimeZone(offset));
}

} // namespace Utility
