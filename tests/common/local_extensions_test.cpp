/*
 * Checks two things: which string table a lookup reads once a country and language have been
 * chosen, and how strictly date text is parsed. The fixture writes small tables into a temporary
 * folder and points StringTable at it; each lookup test then chooses a language record before it
 * asks for strings. The folder setting and the chosen record both outlive a test, so TearDown sets
 * them again for whatever runs next.
 */
#include "common/LocalExtensions.h"

#include "platform/Log.h"
#include "platform/StringTable.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

// Lets gtest print a QString as text when an expectation fails. It stands outside the unnamed
// namespace because gtest finds it by argument-dependent lookup, in the namespace of QString
// itself.
static void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

using platform::StringTable;

// String tables of a resource folder of the test's own.
class LocalizedStrings : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir(m_dir.path()).mkpath("strings"));
        write("en.strings", R"("NAS_HELLO" = "Hello"; "NAS_ONLY_EN" = "English only";)");
        write("en.Menu.strings", R"("NAS_MENU" = "Menu";)");
        // Left empty, so the text "HK hello" can only come from zh-Hans-HK.strings.
        write("zh_HK.strings", "");
        write("zh-Hans-HK.strings", R"("NAS_HELLO" = "HK hello";)");
        StringTable::setResourceDir(m_dir.path());
    }

    void TearDown() override
    {
        // The temporary folder is deleted with the fixture after this, so the string table must
        // stop pointing at it.
        StringTable::setResourceDir({});
        const QLocale system = QLocale::system();
        LocalExtensions::chooseLanguageRecord(QLocale::territoryToCode(system.territory()),
                                              QLocale::languageToCode(system.language()));
    }

    // A failed open returns from this helper only, so SetUp still goes on to its next line. The
    // file is closed when it leaves scope, so the text is on disk by the time the helper returns.
    void write(const QString& name, const QByteArray& text)
    {
        QFile file(m_dir.path() + "/strings/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QTemporaryDir m_dir;
};

TEST_F(LocalizedStrings, MissingKeyGivesTheCallersValueUnderEveryRecord)
{
    for (const auto& [country, language] : {std::pair{"US", "en"}, std::pair{"HK", "zh"}}) {
        LocalExtensions::chooseLanguageRecord(country, language);
        EXPECT_EQ(localizedString("NAS_NOWHERE"), "NAS_NOWHERE") << country;
        EXPECT_EQ(LocalExtensions::safeLocalizedStringForKey("NAS_NOWHERE", "Fallback"), "Fallback") << country;
        // The Menu table exists here but lacks the key, so the caller's value must come back from
        // a named table too.
        EXPECT_EQ(LocalExtensions::safeLocalizedStringForKey("NAS_NOWHERE", "Fallback", "Menu"), "Fallback") << country;
    }
}

TEST_F(LocalizedStrings, HongKongChineseReadsItsOwnDefaultTable)
{
    std::vector<std::string> lines;
    platform::log::setSink([&](platform::log::Level, std::string_view tag, std::string_view message) {
        lines.push_back(std::string(tag) + "|" + std::string(message));
    });
    const platform::log::Level threshold = platform::log::threshold();
    // Lowered for this one call, so that debug lines reach the sink as well.
    platform::log::setThreshold(platform::log::Level::Debug);
    const LocalExtensions::LanguageRecord& record = LocalExtensions::chooseLanguageRecord("HK", "zh");
    platform::log::setThreshold(threshold);
    // The sink holds a reference to the local vector, so it is removed before the checks and
    // before the vector goes away.
    platform::log::setSink({});

    EXPECT_EQ(record.stringsLocalization, "zh-Hans-HK");
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "LocalExtensions|Language Informations - preferredLanguage="
                             + StringTable::preferredLocalizations().value(0).toStdString()
                             + ", skCFLocaleCountryCode=HK, kCFLocaleLanguageCode=zh",
                         "LocalExtensions|Current languageName=zh-Hans-HK"}));
    EXPECT_EQ(localizedString("NAS_HELLO"), "HK hello");
    EXPECT_EQ(LocalExtensions::safeLocalizedStringForKey("NAS_HELLO", "x", "Localizable"), "HK hello");
    // A named table still follows the platform's choice.
    EXPECT_EQ(LocalExtensions::safeLocalizedStringForKey("NAS_MENU", "x", "Menu"), "Menu");
}

TEST_F(LocalizedStrings, OtherLocalesUseThePlatformChoice)
{
    // HK with en and TW with zh each match half of the special pair; neither half alone may select
    // the Hong Kong table.
    for (const auto& [country, language] :
         {std::pair{"US", "en"}, std::pair{"HK", "en"}, std::pair{"TW", "zh"}, std::pair{"", ""}}) {
        EXPECT_TRUE(LocalExtensions::chooseLanguageRecord(country, language).stringsLocalization.isEmpty()) << country;
        EXPECT_EQ(localizedString("NAS_HELLO"), "Hello") << country;
        EXPECT_EQ(localizedString("NAS_ONLY_EN"), "English only") << country;
    }
}

TEST(DateText, ParsesTheDateWithOrWithoutColons)
{
    // Each valid row names this same instant: 21:34:56 at +09:00 is nine hours ahead of 12:34:56,
    // and 07:04:56 at -05:30 is five and a half behind it.
    const QDateTime utc(QDate(2015, 3, 4), QTime(12, 34, 56), QTimeZone::utc());
    const struct {
        const char* text;
        QDateTime date;
    } cases[] = {
        {"2015-03-04T21:34:56+09:00", utc},
        {"2015-03-04T213456+0900", utc},
        {"2015-03-04T07:04:56-05:30", utc},
        {"2015-03-04T12:34:56Z", utc},
        {"", {}},
        {"yesterday", {}},
        {"2015-03-04 21:34:56+09:00", {}},
        {"2015-03-04T21:34:56", {}},
        {"2015-03-04T21:34:56.250+09:00", {}},
        {"2015-13-04T21:34:56+09:00", {}},
        {"2015-03-04T25:34:56+09:00", {}},
    };
    for (const auto& c : cases) {
        const QDateTime date = Utility::dateInterpretedWithRFCDateString(c.text);
        // Rows with an empty date expect a refusal, so validity is compared first and the instant
        // only where there is one.
        EXPECT_EQ(date.isValid(), c.date.isValid()) << c.text;
        if (c.date.isValid()) {
            EXPECT_EQ(date, c.date) << c.text;
        }
    }
}

} // namespace
