// The browser's plain rules: size texts, file kinds, the name dialog's
// rules, the conflict rules of a copy run, and row order.
#include "MTPBrowser/Classes/MTBRenameRules.h"
#include "MTPBrowser/Classes/MTPBrowserRows.h"
#include "MTPBrowser/Classes/MTPBrowserTexts.h"
#include "MTPBrowser/Classes/MTPConflictRules.h"
#include "MTPBrowser/Classes/MTPTransferEntries.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(BrowserTexts, SizeTextsOfListAndDialog)
{
    struct Case {
        quint64 bytes;
        const char* list;
        const char* dialog;
    };
    // The two columns part at exactly 1024: the list already shows 1.00KB, while the dialog still
    // shows 1024B and changes unit one byte later. Both stay in KB at 1048576 and reach MB at
    // 1048577. 1025 / 1024 is 1.00098, so two decimals give 1.00KB.
    const Case cases[] = {
        {0, "0Byte", "0B"},
        {500, "500Byte", "500B"},
        {1023, "1023Byte", "1023B"},
        {1024, "1.00KB", "1024B"},
        {1025, "1.00KB", "1.00KB"},
        {2048, "2.00KB", "2.00KB"},
        {1048576, "1024.00KB", "1024.00KB"},
        {1048577, "1.00MB", "1.00MB"},
        {5ull << 30, "5.00GB", "5.00GB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MTPBrowserTexts::stringFromating(c.bytes), QString::fromLatin1(c.list)) << c.bytes;
        EXPECT_EQ(MTPBrowserTexts::fileSizeFormatter(c.bytes), QString::fromLatin1(c.dialog)) << c.bytes;
    }
}

TEST(BrowserTexts, DialogDateNamesTheMonthWithoutTheWeekday)
{
    struct Case {
        QLocale locale;
        const char* date;
    };
    // The trailing space is part of the expected prefix: it separates date from time. A weekday in
    // front would break the startsWith check.
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "Dec 17, 2026 "},
        {QLocale(QLocale::Japanese, QLocale::Japan), "2026年12月17日 "},
    };
    // A default-constructed QLocale copies the current default. That default is process-wide, so
    // it is put back after the loop; EXPECT, unlike ASSERT, does not return early and skip that
    // step.
    const QLocale saved;
    const QDateTime modified(QDate(2026, 12, 17), QTime(9, 5));
    for (const Case& c : cases) {
        QLocale::setDefault(c.locale);
        const QString text = MTPBrowserTexts::dateFormatter(modified);
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.date))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(c.locale.toString(QTime(9, 5), QLocale::ShortFormat))) << text.toStdString();
    }
    QLocale::setDefault(saved);
}

TEST(BrowserTexts, FileKindsByExtensionInOrder)
{
    struct Case {
        const char* path;
        const char* icon;
        const char* thumbnail;
        int media;
    };
    // Upper-case extensions must match too, and 3gp counts as a movie. The media number is 1 for
    // music, 2 for photos, 3 for movies and 0 for the rest, including a name without an extension.
    const Case cases[] = {
        {"/m/Song.MP3", "browser_icon_music", "music_thumbnail_large", 1},
        {"/m/clip.3gp", "browser_icon_movie", "video_thumbnail_large", 3},
        {"/m/a.JPEG", "browser_icon_photo", "photo_thumbnail_large", 2},
        {"/m/notes.txt", "browser_icon_file", "browser_icon_file", 0},
        {"/m/noext", "browser_icon_file", "browser_icon_file", 0},
    };
    for (const Case& c : cases) {
        const QString path = QString::fromLatin1(c.path);
        EXPECT_EQ(MTPBrowserTexts::iconForFile(path), QString::fromLatin1(c.icon)) << c.path;
        EXPECT_EQ(MTPBrowserTexts::thumbnailForFile(path), QString::fromLatin1(c.thumbnail)) << c.path;
        EXPECT_EQ(MTPBrowserTexts::mediaNotiType(path), c.media) << c.path;
    }
}

TEST(RenameRules, DuplicatesForbiddenCharactersAndExtensions)
{
    const QStringList names{"Photo.jpg", "Other.JPG", "Music"};
    // The second argument is the item's present name. It is exempt from the comparison, which
    // ignores case, so changing only the case of a name is allowed.
    EXPECT_FALSE(MTBRenameRules::isDuplicate("photo.jpg", "Photo.jpg", names)); // its own name
    EXPECT_TRUE(MTBRenameRules::isDuplicate("other.jpg", "Photo.jpg", names));
    // With an empty present name nothing is exempt, so MUSIC clashes with Music.
    EXPECT_TRUE(MTBRenameRules::isDuplicate("MUSIC", "", names));
    EXPECT_FALSE(MTBRenameRules::isDuplicate("", "", names)); // an empty name is accepted

    for (const char* bad : {"a\\b", "a/b", "a:b", "a*b", "a?b", "a\"b", "a<b", "a>b", "a|b"})
        EXPECT_TRUE(MTBRenameRules::hasForbiddenCharacter(QString::fromLatin1(bad))) << bad;
    EXPECT_FALSE(MTBRenameRules::hasForbiddenCharacter("plain name.txt"));

    // A typed name without an extension takes over the old one, while a typed extension wins. With
    // the flag true the old extension is not carried over: z stays z although the old name was
    // x.y.
    EXPECT_EQ(MTBRenameRules::acceptedName("b", "a.jpg", false), "b.jpg");
    EXPECT_EQ(MTBRenameRules::acceptedName("b.png", "a.jpg", false), "b.png");
    EXPECT_EQ(MTBRenameRules::acceptedName("z", "x.y", true), "z");
    EXPECT_EQ(MTBRenameRules::acceptedName("b", "noext", false), "b");
}

TEST(RenameRules, FiftyCharacterBaseName)
{
    const QString fifty(50, QLatin1Char('a'));
    // False means there is nothing to correct. The whole name has 54 characters, but the extension
    // is not counted.
    EXPECT_FALSE(MTBRenameRules::lengthRule(fifty + ".jpg", false));
    // The 51st character goes and the field then shows the base name alone.
    EXPECT_EQ(MTBRenameRules::lengthRule(fifty + "X.jpg", false), fifty);
    // With the flag true, one call takes out just the character at position 51: X goes, Y moves
    // up, and the result is 51 long.
    EXPECT_EQ(MTBRenameRules::lengthRule(fifty + "XY", true), fifty + "Y");
}

TEST(ConflictRules, ApplyToAllAndCancelSettleLaterConflicts)
{
    int asked = 0;
    // Builds the question callback. The answer's fields are, in order, OK, overwrite and apply to
    // all; the counter is held by reference, so it shows whether the rules really asked.
    const auto answering = [&](MTPConflictAnswer answer) {
        return [&asked, answer] {
            ++asked;
            return answer;
        };
    };
    MTPConflictRules rules;
    // OK with skip and apply to all: the second conflict is skipped unasked.
    EXPECT_FALSE(rules.shouldOverwrite(answering({true, false, true})));
    // This callback would answer overwrite. Getting false therefore shows that the first answer
    // was remembered and this one was never fetched.
    EXPECT_FALSE(rules.shouldOverwrite(answering({true, true, false})));
    EXPECT_EQ(asked, 1);

    rules.reset();
    asked = 0;
    EXPECT_TRUE(rules.shouldOverwrite(answering({true, true, true})));
    EXPECT_TRUE(rules.shouldOverwrite(answering({false, false, false})));
    EXPECT_EQ(asked, 1);

    // Cancel skips this and every later conflict without asking.
    rules.reset();
    asked = 0;
    // The overwrite field is true here but has no effect, because the first field says the dialog
    // was cancelled.
    EXPECT_FALSE(rules.shouldOverwrite(answering({false, true, false})));
    EXPECT_FALSE(rules.shouldOverwrite(answering({true, true, false})));
    EXPECT_EQ(asked, 1);

    // Without apply to all every conflict asks.
    rules.reset();
    asked = 0;
    EXPECT_TRUE(rules.shouldOverwrite(answering({true, true, false})));
    EXPECT_FALSE(rules.shouldOverwrite(answering({true, false, false})));
    EXPECT_EQ(asked, 2);
}

QVariant row(const QString& name, quint64 length)
{
    return QVariantMap{{"FileName", name}, {"FilePath", "/M/Phone/" + name}, {"FileLength", length}};
}

QStringList names(const QVariantList& rows)
{
    QStringList out;
    for (const QVariant& r : rows)
        out.append(MTPBrowserRows::nameOf(r));
    return out;
}

TEST(BrowserRows, SortingKeepsParentRowFirst)
{
    // The parent row starts in second place with length 0. Plain sorting would put it last in both
    // descending orders, so those two checks prove that it is pinned.
    QVariantList rows{row("b.txt", 10), row("..", 0), row("A.txt", 3000), row("c.txt", 5)};
    MTPBrowserRows::sortRows(rows, {MTPBrowserRows::FileName, true});
    EXPECT_EQ(names(rows), (QStringList{"..", "A.txt", "b.txt", "c.txt"}));
    MTPBrowserRows::sortRows(rows, {MTPBrowserRows::FileName, false});
    EXPECT_EQ(names(rows), (QStringList{"..", "c.txt", "b.txt", "A.txt"}));
    MTPBrowserRows::sortRows(rows, {MTPBrowserRows::FileLength, true});
    EXPECT_EQ(names(rows), (QStringList{"..", "c.txt", "b.txt", "A.txt"}));
    MTPBrowserRows::sortRows(rows, {MTPBrowserRows::FileLength, false});
    EXPECT_EQ(names(rows), (QStringList{"..", "A.txt", "b.txt", "c.txt"}));

    QVariantList moved{row("x", 1), row("..", 0)};
    MTPBrowserRows::moveRootFirst(moved);
    EXPECT_EQ(MTPBrowserRows::findRootIndex(moved), 0);
    // -1 stands for a list without a parent row.
    EXPECT_EQ(MTPBrowserRows::findRootIndex({row("x", 1)}), -1);
}

TEST(BrowserRows, DisplayPathUsesFriendlyName)
{
    // Only the device part of the path is exchanged; an empty friendly name leaves the path as it
    // is.
    EXPECT_EQ(MTPBrowserRows::displayPath("/NT-H700/Phone", "NT-H700", "Meadow"), "/Meadow/Phone");
    EXPECT_EQ(MTPBrowserRows::displayPath("/NT-H700/Phone", "NT-H700", ""), "/NT-H700/Phone");
}

TEST(TransferEntries, DroppedFolderKeepsItsNameWithOrWithoutTrailingSlash)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString in = temp.path() + "/in";
    QDir().mkpath(in + "/sub");
    QDir().mkpath(in + "/empty");
    for (const QString& file : {in + "/a.txt", in + "/sub/.b"}) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("xy");
    }
    // The path with a trailing slash has nothing after its last separator, yet the folder name
    // "in" must still head the sub folder paths.
    for (const QString& dropped : {in, in + "/"}) {
        const auto entries = MTPTransferEntries::entriesForDroppedPaths({dropped});
        ASSERT_TRUE(entries);
        QStringList where;
        for (const QVariant& entry : *entries)
            where.append(entry.toMap().value("SubFolderPath").toString() + "|" + entry.toMap().value("FileName").toString());
        where.sort();
        // The sort puts "in/sub|.b" first because '/' (0x2F) comes before '|' (0x7C). The hidden
        // file is included, and the empty folder yields no entry.
        EXPECT_EQ(where, (QStringList{"in/sub|.b", "in|a.txt"})) << dropped.toStdString();
    }
    // One missing path voids the whole result, even though the other path is valid.
    EXPECT_FALSE(MTPTransferEntries::entriesForDroppedPaths({in, temp.path() + "/missing"}));
    EXPECT_FALSE(MTPTransferEntries::entriesForDroppedPaths({QString()}));
}

} // namespace
