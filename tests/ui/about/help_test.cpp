// The help page's locale and address, handing it to the browser, and the
// bundled notice page with its links.
#include "UrlRecorder.h"
#include "platform/UserDefaults.h"
#include "ui/about/HelpAddress.h"
#include "ui/about/HelpPopupWindowController.h"
#include "ui/about/LicenseInfoWindowController.h"

#include <QLocale>
#include <QTextBrowser>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace {

// Each test gets its own recorder, while the base address lives in the shared user defaults and is
// removed after the test.
class BrowserTest : public ::testing::Test {
protected:
    // Stands in for the desktop's browser: the addresses it was handed.
    vqtest::UrlRecorder browser;
    void TearDown() override
    {
        // The defaults are one object for the whole process, so an address left behind would reach
        // the next test.
        platform::UserDefaults::standardUserDefaults().removeObject(HelpAddress::kBaseAddressKey);
    }
};

TEST(HelpAddress, PageLocaleTable)
{
    struct Case {
        const char* language;
        const char* country;
        const char* locale;
    };
    // The country decides for Portuguese and Chinese but not for English, Korean or German: "ko"
    // with "US" is still ko-KR. For Chinese either sign of the traditional form is enough, so
    // "zh-Hans" with "HK" and "zh-Hant" with "CN" both give zh-TW. An unknown language falls back
    // to en-GB.
    for (const Case& c : QList<Case>{{"en", "US", "en-GB"},
                                     {"en", "DE", "en-GB"},
                                     {"pt", "BR", "pt-BR"},
                                     {"pt", "PT", "pt-PT"},
                                     {"pt", "", "pt-PT"},
                                     {"ko", "US", "ko-KR"},
                                     {"zh", "TW", "zh-TW"},
                                     {"zh-Hans", "HK", "zh-TW"},
                                     {"zh-Hant", "CN", "zh-TW"},
                                     {"zh-Hans", "CN", "zh-CN"},
                                     {"zh", "", "zh-CN"},
                                     {"de", "AT", "de-DE"},
                                     {"xx", "US", "en-GB"}}) {
        // The language and country are added to the message because a failure inside the loop
        // would not otherwise name its row.
        EXPECT_EQ(HelpAddress::pageLocale(c.language, c.country), c.locale) << c.language << " " << c.country;
    }
}

TEST(HelpAddress, OnlySecureBasesMakeAnAddress)
{
    // The locale and the page name are appended directly to the base, which here ends in a slash.
    EXPECT_EQ(HelpAddress::helpURL("https://help.example.test/veloquin/linux/", "en-GB"),
              QUrl("https://help.example.test/veloquin/linux/en-GB/start_here.html"));
    // Plain http is accepted for this loopback address, though the list below shows it refused for
    // a named host.
    EXPECT_TRUE(HelpAddress::helpURL("http://127.0.0.1:8080/help/", "en-GB").has_value());
    // These are refused for different reasons: plain http to a named host, schemes other than http
    // and https, and https without a host.
    for (const char* base : {"http://help.example.test/", "ftp://help.example.test/", "file:///tmp/", "javascript:",
                             "https:///no-host/", ""})
        EXPECT_EQ(HelpAddress::helpURL(QString::fromLatin1(base), "en-GB"), std::nullopt) << base;
    // The .invalid top-level domain is reserved and does not resolve, so the built-in base cannot
    // lead to a real site.
    EXPECT_TRUE(HelpAddress::kDefaultBaseAddress.contains(".invalid/"));
}

TEST_F(BrowserTest, HelpPopupHandsTheAddressToTheBrowser)
{
    // English with the United States maps to en-GB, which is why that folder appears in the
    // expected address. Setting the locale keeps the result independent of the machine's own.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    platform::UserDefaults::standardUserDefaults().setObject(HelpAddress::kBaseAddressKey,
                                                             "https://help.example.test/veloquin/linux/");
    auto* popup = new HelpPopupWindowController;
    // This is called for its effect: the test does nothing further to make the popup hand over its
    // address.
    popup->window();
    vqtest::UrlRecorder::settle();
    EXPECT_EQ(browser.opened(), QStringList{"https://help.example.test/veloquin/linux/en-GB/start_here.html"});
    popup->close();
}

TEST_F(BrowserTest, AnInsecureHelpBaseOpensNothing)
{
    platform::UserDefaults::standardUserDefaults().setObject(HelpAddress::kBaseAddressKey, "http://help.example.test/");
    auto* popup = new HelpPopupWindowController;
    popup->window();
    EXPECT_TRUE(popup->helpURL().isEmpty());
    // An empty list means something only after settling; read earlier, it could be empty just
    // because the address had not arrived yet.
    vqtest::UrlRecorder::settle();
    EXPECT_TRUE(browser.opened().isEmpty());
    popup->close();
}

TEST_F(BrowserTest, NoticeShowsTheBundledPageAndOpensOnlyWebLinks)
{
    auto* notice = new LicenseInfoWindowController;
    notice->window();
    QTextBrowser* page = notice->webView();
    EXPECT_EQ(notice->window()->windowTitle(), "License Information");
    EXPECT_TRUE(page->toPlainText().contains("FFmpeg"));
    // The link target is looked for in the HTML because the plain text holds only what the reader
    // sees.
    EXPECT_TRUE(page->document()->toHtml().contains("https://ffmpeg.org/"));

    // The signal is emitted directly for three schemes. The exact list below shows that https went
    // to the browser and that the file and ftp links were dropped.
    emit page->anchorClicked(QUrl("https://ffmpeg.org/"));
    emit page->anchorClicked(QUrl("file:///etc/passwd"));
    emit page->anchorClicked(QUrl("ftp://example.test/"));
    vqtest::UrlRecorder::settle();
    EXPECT_EQ(browser.opened(), QStringList{"https://ffmpeg.org/"});
    notice->close();
}

}  // namespace

