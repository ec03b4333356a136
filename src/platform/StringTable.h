// String tables of user-visible texts: resources/strings/<localization>.strings
// holds the default table, <localization>.<Table>.strings any other table.
// Each line reads "key" = "value"; with C-style escapes and comments.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace platform {

class StringTable {
public:
    // Parses the text of one .strings file; malformed entries are skipped.
    static QHash<QString, QString> parse(const QString& text);

    // Folder of the application's resources: $VELOQUIN_RESOURCES, the folder
    // installed under the program's prefix, or the source tree's resources/.
    static QString resourceDir();
    static void setResourceDir(const QString& dir); // tests

    // The localizations present, in name order ("en", "zh-Hans-HK", ...).
    static QStringList localizations();

    // The table of one localization (empty localization: the development
    // one, "en"); empty when the file does not exist. Cached per process.
    static QHash<QString, QString> table(const QString& localization, const QString& tableName = {});

    // The localizations in the order the user's languages prefer them,
    // ending with the development localization.
    static QStringList preferredLocalizations();

    static QString developmentLocalization() { return QStringLiteral("en"); }
};

} // namespace platform
