// The pure rules: region values, reply decoding, version texts, package
// names, progress figures and the package signature.
#include "LiveUpdateTestSupport.h"

#include "live_update/LiveUpdateRegion.h"
#include "live_update/LiveUpdateReply.h"
#include "live_update/PackageSignature.h"
#include "live_update/UpdatePackageDownload.h"
#include "live_update/UpdatePackageName.h"

#include <QTemporaryFile>

// The region comes from the country part and the language region from the language part, so
// "de_AT" gives AT and DE. They also fall back differently: an unknown or absent country becomes
// XX, while an unlisted or empty language is returned as it came.
TEST(LiveUpdateRegion, LocalesGiveTheServiceRegionAndTheLanguageRegion)
{
    struct Case {
        const char* locale;
        const char* region;
        const char* language;
    };
    const Case cases[] = {
        {"en_US", "US", "GB"},  // the first "en" entry of the language list wins
        {"en_GB", "GB", "GB"},
        {"de_AT", "AT", "DE"},
        {"es_GT", "GTQ", "ES"}, // the service's own spelling
        {"fr_XK", "XX", "CA"},  // a country the service does not know
        {"pt-PR", "USD", "BR"}, // "-" separates as "_" does
        {"", "XX", ""},
        {"ca", "XX", "ca"},     // no country part; a language not in the list stays
        {"zh_Hans_HK", "XX", "CN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(LiveUpdateRegion::findRegionCode(QString::fromLatin1(c.locale)), QLatin1String(c.region));
        EXPECT_EQ(LiveUpdateRegion::findLanguagesCode(QString::fromLatin1(c.locale)), QLatin1String(c.language));
    }
}

TEST(LiveUpdateReply, AnOfferNeedsOkAndALatestVersionText)
{
    // The two flags are separate because a reply can be well formed and still offer nothing; the
    // offer flag counts just when the body was parsed.
    struct Case {
        const char* body;
        bool parsed;
        bool offer;
    };
    // A body must be a JSON object, so a valid array is refused like HTML or an empty body. A
    // version sent as the number 330 parses but makes no offer.
    const Case cases[] = {
        {R"({"resultMessage":"ok","latestVersion":"3.3.0","downloadUrl":"https://h/v.deb"})", true, true},
        {R"({"resultMessage":"ok"})", true, false},
        {R"({"resultMessage":"ok","latestVersion":330})", true, false},
        {R"({"resultMessage":"fail","latestVersion":"3.3.0"})", true, false},
        {R"(["ok"])", false, false},
        {"<html>busy</html>", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const auto reply = LiveUpdateReply::fromBody(c.body);
        ASSERT_EQ(reply.has_value(), c.parsed);
        if (reply) {
            EXPECT_EQ(reply->isOffer(), c.offer);
        }
    }
    // The values come back as sent. The force value is not a bool, so isForcedUpdate has to judge
    // it.
    const auto offer = LiveUpdateReply::fromBody(R"({"resultMessage":"ok","latestVersion":"3.3.0",)"
                                                 R"("downloadUrl":"https://h/v.deb","isForce":1,"notice":"New"})");
    EXPECT_EQ(offer->latestVersion(), "3.3.0");
    EXPECT_EQ(offer->downloadUrl(), "https://h/v.deb");
    EXPECT_EQ(offer->notice(), "New");
    EXPECT_TRUE(LiveUpdateVersion::isForcedUpdate(offer->isForce()));
}

// The type counts as well as the value. A JSON number may arrive as a double, so 1.0 must pass,
// while the text "1" and an absent field, an invalid QVariant, do not force anything.
TEST(LiveUpdateVersion, ForcedOnlyForTheNumberOne)
{
    EXPECT_TRUE(LiveUpdateVersion::isForcedUpdate(QVariant(1)));
    EXPECT_TRUE(LiveUpdateVersion::isForcedUpdate(QVariant(1.0)));
    EXPECT_FALSE(LiveUpdateVersion::isForcedUpdate(QVariant(0)));
    EXPECT_FALSE(LiveUpdateVersion::isForcedUpdate(QVariant(2)));
    EXPECT_FALSE(LiveUpdateVersion::isForcedUpdate(QVariant(QStringLiteral("1"))));
    EXPECT_FALSE(LiveUpdateVersion::isForcedUpdate(QVariant()));
}

TEST(LiveUpdateVersion, TextsOfTheChecks)
{
    EXPECT_EQ(LiveUpdateVersion::dottedVersion("3_2_0"), "3.2.0");
    EXPECT_TRUE(LiveUpdateVersion::sortsBefore("0.0.0.00000.0", "3.2.0"));
    // The comparison is settled at the third character, where "1" comes before "9".
    EXPECT_TRUE(LiveUpdateVersion::sortsBefore("3.10", "3.9"));  // texts, not numbers
    // The order is strict, so an equal version does not count as older.
    EXPECT_FALSE(LiveUpdateVersion::sortsBefore("3.2.0", "3.2.0"));
    // Three parts are kept and a fourth is dropped; a shorter text is unchanged.
    EXPECT_EQ(LiveUpdateVersion::shownVersion("3.2.0.15"), "3.2.0");
    EXPECT_EQ(LiveUpdateVersion::shownVersion("3.2.0"), "3.2.0");
    EXPECT_EQ(LiveUpdateVersion::requestUrl("https://u.example", "3.2.0", true, "GTQ"),
              "https://u.example/update/veloquinmac?version=3.2.0&isTest=true&region=GTQ");
}

TEST(UpdatePackageName, OnlyPlainDebNamesInsideTheFolder)
{
    struct Case {
        const char* url;
        const char* name;  // nullptr: refused
    };
    // The name is the last part of the path without the query. Encoded slashes and dots are
    // refused just as plain ones would be, as are spaces, and ".deb" alone has nothing before the
    // extension.
    const Case cases[] = {
        {"https://h/pkg/veloquin_3.3.0_amd64.deb", "veloquin_3.3.0_amd64.deb"},
        {"https://h/pkg/veloquin+1-2.deb?x=1", "veloquin+1-2.deb"},
        {"https://h/pkg/..%2F..%2Fx.deb", nullptr},
        {"https://h/pkg/%2E%2E%2F%2E%2E%2Fx.deb", nullptr},
        {"https://h/pkg/tool.sh", nullptr},
        {"https://h/pkg/.hidden.deb", nullptr},
        {"https://h/pkg/a%20b.deb", nullptr},
        {"https://h/pkg/", nullptr},
        {"https://h/pkg/.deb", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto name = UpdatePackageName::fromUrl(QUrl(QString::fromLatin1(c.url)));
        if (c.name) {
            // A refused name turns into an empty text here, so a wrong refusal fails the
            // comparison without reading an empty optional.
            EXPECT_EQ(name.value_or(QString()), QLatin1String(c.name));
        } else {
            EXPECT_FALSE(name.has_value());
        }
    }
    EXPECT_FALSE(UpdatePackageName::isValidName("../../x.deb"));
    EXPECT_FALSE(UpdatePackageName::isFetchableUrl(QUrl("file:///tmp/v.deb")));
    EXPECT_FALSE(UpdatePackageName::isFetchableUrl(QUrl("ftp://h/v.deb")));
    // QUrl lowers the case of the scheme, so capitals make no difference.
    EXPECT_TRUE(UpdatePackageName::isFetchableUrl(QUrl("HTTPS://h/v.deb")));
    // The number goes before the extension, so the file still ends in ".deb". The result holds a
    // space, which fromUrl refuses, so numbering has to follow the check of the name.
    EXPECT_EQ(UpdatePackageName::numberedName("veloquin_1.deb", 1), "veloquin_1 (1).deb");
}

TEST(DownloadProgress, QuarterInFiveSecondsLeavesFifteen)
{
    // Starting at 100 shows that the elapsed time is taken from the start: 105 - 100 is 5 s for
    // 2,500,000 bytes, or 500,000 a second, and 7,500,000 are left.
    const DownloadProgress progress{2'500'000, 10'000'000, 100.0};
    EXPECT_FLOAT_EQ(progress.percent(), 25.0f);
    EXPECT_DOUBLE_EQ(progress.remainingSeconds(105.0), 15.0);
    EXPECT_EQ((DownloadProgress{0, 10, 0}).remainingSeconds(5), -1);  // no rate yet
}

// Takes one good signature and then spoils the signature, its length and the file in turn, so each
// refusal has a single cause.
TEST(PackageSignature, VerifiesOpensslSignaturesOnly)
{
    lutest::TestKey key;
    ASSERT_TRUE(key.isReady());
    QFile pem(key.publicKeyPath());
    ASSERT_TRUE(pem.open(QIODevice::ReadOnly));
    const auto publicKey = PackageSignature::publicKeyFromPem(pem.readAll());
    ASSERT_TRUE(publicKey.has_value());

    const QByteArray content = QByteArray("!<arch>\ndebian-binary\n").repeated(500);
    const QByteArray signature = key.sign(content);
    ASSERT_EQ(signature.size(), 64);
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(content);
    // verifyFile opens the file by its name, so bytes still in this object's buffer would be
    // missing from what it checks.
    file.flush();

    EXPECT_TRUE(PackageSignature::verifyFile(file.fileName(), signature, *publicKey));
    QByteArray flipped = signature;
    // Changes a single bit and keeps the length at 64, so the refusal must come from the check
    // itself and not from the size.
    flipped[10] = char(flipped[10] ^ 1);
    EXPECT_FALSE(PackageSignature::verifyFile(file.fileName(), flipped, *publicKey));
    EXPECT_FALSE(PackageSignature::verifyFile(file.fileName(), signature.left(63), *publicKey));
    // The write goes on at the end, giving 11,001 bytes under a signature for 11,000, so added
    // data must be noticed too.
    file.write("x");
    file.flush();
    EXPECT_FALSE(PackageSignature::verifyFile(file.fileName(), signature, *publicKey));

    // The PEM frame alone is not enough; its body has to hold a usable key as well.
    EXPECT_FALSE(PackageSignature::publicKeyFromPem("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----"));
    EXPECT_FALSE(PackageSignature::publicKeyFromPem("not a key"));
    EXPECT_FALSE(PackageSignature::loadPublicKey(QStringLiteral("/nonexistent/key.pem")));
}
