/*
 * Parses strings text into keys and values, and lists the language files of a resource folder. The
 * folder and the list read from it are static state of StringTable, so a test that changes the
 * folder has to put the earlier one back. Files added later show up only after setResourceDir() is
 * called again, even with the same path.
 */
#include "platform/StringTable.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using platform::StringTable;

TEST(StringTable, ParsesEntriesEscapesAndComments)
{
    // The "t" right after \U00e9 shows that the escape ends after four hex digits. The last entry
    // has no newline behind it.
    const auto table = StringTable::parse(QStringLiteral(
        "/* header */\n"
        "\"NAS_OK\" = \"OK\";\n"
        "// line comment\n"
        "\"NAS_QUOTE\"=\"say \\\"hi\\\"\\nnext\";\n"
        "garbage line without quotes\n"
        "\"NAS_BROKEN\" = missing quotes;\n"
        "\"NAS_UNI\" = \"\\U00e9t\\u00e9\";"));
    EXPECT_EQ(table.value("NAS_OK"), "OK");
    EXPECT_EQ(table.value("NAS_QUOTE"), "say \"hi\"\nnext");
    EXPECT_EQ(table.value("NAS_UNI"), QString::fromUtf8("été"));
    EXPECT_FALSE(table.contains("NAS_BROKEN"));
    EXPECT_EQ(table.size(), 3);
}

// Every text lookup asks for the localizations; reading the strings folder
// each time kept a busy main thread from its sockets. The list is read once
// per resource folder, and setting the folder reads it anew.
TEST(StringTable, LocalizationsAreReadOncePerResourceFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("strings")));
    const auto add = [&](const QString& file) {
        QFile f(dir.path() + QStringLiteral("/strings/") + file);
        // f closes as it leaves scope, so the text is on disk before the table looks.
        return f.open(QIODevice::WriteOnly) && f.write("\"K\" = \"V\";\n") > 0;
    };
    ASSERT_TRUE(add(QStringLiteral("en.strings")));
    ASSERT_TRUE(add(QStringLiteral("de.strings")));
    const QString previous = StringTable::resourceDir();
    StringTable::setResourceDir(dir.path());
    // Declared after dir, so the old folder is restored before the temporary one is deleted, also
    // when an ASSERT returns early.
    const auto restore = qScopeGuard([&] { StringTable::setResourceDir(previous); });

    EXPECT_EQ(StringTable::localizations(), (QStringList{QStringLiteral("de"), QStringLiteral("en")}));
    EXPECT_EQ(StringTable::preferredLocalizations().last(), QStringLiteral("en"));

    ASSERT_TRUE(add(QStringLiteral("fr.strings")));
    EXPECT_EQ(StringTable::localizations(), (QStringList{QStringLiteral("de"), QStringLiteral("en")}))
        << "the folder was read again";

    StringTable::setResourceDir(dir.path());
    EXPECT_EQ(StringTable::localizations(),
              (QStringList{QStringLiteral("de"), QStringLiteral("en"), QStringLiteral("fr")}));
}
