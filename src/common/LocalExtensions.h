// Localized user-interface texts, with the Hong Kong Chinese override and the
// caller's fallback, and the date texts found in the phone's messages.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

namespace LocalExtensions {

// One row of the language table. Row 0 (no codes, no localization) stands
// for the platform's own choice among the user's languages.
struct LanguageRecord {
    QString countryCode;
    QString languageCode;
    QString stringsLocalization;
};

const QList<LanguageRecord>& languageTable();

// The current language record: chosen from the system locale on the first
// call, then kept for the life of the process.
const LanguageRecord& mainBundleEx();

// Chooses the record anew for explicit locale codes ("HK", "zh") and keeps it
// (tests; the first call of mainBundleEx does the same with the system locale).
const LanguageRecord& chooseLanguageRecord(const QString& countryCode, const QString& languageCode);

// The text for key from the string tables; value when no table has it. An
// empty table name or "Localizable" means the default table.
QString safeLocalizedStringForKey(const QString& key, const QString& value, const QString& table = {});

} // namespace LocalExtensions

// The application's lookup: default table, the key itself as fallback.
QString localizedString(const QString& key);

namespace Utility {

// "2015-03-04T12:34:56+09:00" and the same without colons: the date with its
// offset ("Z" is UTC); an invalid QDateTime for text of any other form.
QDateTime dateInterpretedWithRFCDateString(const QString& text);

} // namespace Utility
