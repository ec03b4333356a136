// The QR connection text, its Base64 form, what a real reader decodes from the
// rendered image, and when the generator renders again.
#include "PairingTestUtil.h"

#include "platform/GenerateQRImageFromLib.h"
#include "ui/pairing/ConnectionPanelView.h"
#include "ui/pairing/CustomPinTextField.h"
#include "ui/pairing/PairingWidgets.h"
#include "ui/pairing/PinEntryView.h"
#include "ui/pairing/QRCodeConnectionString.h"
#include "ui/pairing/QRcodeGenerator.h"
#include "ui/toolkit/TextField.h"

#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>

namespace qr = QRCodeConnectionString;

namespace {

// Joins the fields of the connection text. The tests also split on it, which works as long as no
// field contains these three characters.
const QString kSep = QStringLiteral("/&%");

TEST(QRCodeConnectionString, FieldsFollowTheAddressesAndTheNetworkName)
{
    // The expected texts show the layout: VQ0, then 1 and the network name or a lone 0 without
    // one, then the address count and the addresses. With no usable address the text is just VQ0,
    // even when a name is given.
    struct Case {
        const char* name;
        QStringList hosts;
        QString ssid;
        QString expected;
    } cases[] = {
        {"Wi-Fi with two addresses, reversed",
         {"192.168.1.20", "10.0.0.5"},
         "Office",
         QStringList{"VQ0", "1", "Office", "2", "10.0.0.5", "192.168.1.20"}.join(kSep)},
        {"Ethernet only: no name field", {"10.1.2.3"}, "", QStringList{"VQ0", "0", "1", "10.1.2.3"}.join(kSep)},
        {"loopback and IPv6 are not usable", {"127.0.0.1", "::1", "fe80::1%eth0"}, "Office", "VQ0"},
        {"mixed", {"127.0.0.1", "172.16.0.9", "fe80::2"}, "", QStringList{"VQ0", "0", "1", "172.16.0.9"}.join(kSep)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qr::build(qr::usableAddresses(c.hosts), c.ssid), c.expected) << c.name;
}

TEST(QRCodeConnectionString, ContentIsBase64WithCrLfEveryLineOf64)
{
    // 60 bytes give 80 Base64 characters: one full line, then 16.
    const QString text = QString(60, u'x');
    const QByteArray content = qr::encodedContent(text);
    // The expected value is built from Qt's unbroken Base64, so the comparison also fails if a
    // line break follows the last, shorter line.
    const QByteArray base64 = text.toUtf8().toBase64();
    EXPECT_EQ(content, base64.left(64) + "\r\n" + base64.mid(64));
    // Exactly 64 characters: no line break at all.
    EXPECT_FALSE(qr::encodedContent(QString(48, u'y')).contains('\r'));
    // Three bytes fill one Base64 group exactly, so there is no padding.
    EXPECT_EQ(qr::encodedContent(QStringLiteral("VQ0")), QByteArray("VlEw"));
}

TEST(QRCodeConnectionString, ReaderDecodesTheRenderedContent)
{
    const struct {
        const char* name;
        QString text;
    } cases[] = {
        {"fixture addresses and SSID", qr::build(qr::usableAddresses({"192.168.1.20", "10.0.0.5"}), "Office")},
        {"no address", QStringLiteral("VQ0")},
    };
    // The first text is 46 bytes, which gives exactly 64 Base64 characters, so neither case here
    // contains a line break.
    for (const auto& c : cases) {
        const QByteArray content = qr::encodedContent(c.text);
        const QImage image = GenerateQRImageFromLib::generateImageFromString(QString::fromLatin1(content));
        ASSERT_EQ(image.size(), QSize(250, 250)) << c.name;
        // The reader returns the Base64 text as it was encoded, not the fields; the next check
        // decodes it back to them.
        EXPECT_EQ(pairingtest::zbarDecode(image), content) << c.name;
        EXPECT_EQ(QByteArray::fromBase64(content), c.text.toUtf8()) << c.name;
    }
}

TEST(QRCodeConnectionString, LongAddressListIsCutToWhatStillScans)
{
    QStringList hosts;
    for (int i = 0; i < 24; ++i)
        hosts << QStringLiteral("192.168.%1.%2").arg(100 + i).arg(200 + i);
    const QStringList usable = qr::usableAddresses(hosts);
    const QString text = qr::fittingText(usable, QStringLiteral("A rather long network name"));
    const QByteArray content = qr::encodedContent(text);
    // The limit applies to the encoded content, line breaks included, not to the plain text.
    EXPECT_LE(content.size(), qr::kMaxContentBytes);
    // The addresses kept are the first ones of the reversed list, and N says how many.
    const QStringList fields = text.split(kSep);
    // With a network name present the fields are VQ0, 1, the name and the count, so the count is
    // at index 3 and the addresses start at 4.
    const int kept = fields.at(3).toInt();
    ASSERT_GT(kept, 0);
    // Shows that something was really cut; a list that fitted whole would prove nothing about the
    // limit.
    EXPECT_LT(kept, usable.size());
    // mid(4) takes everything up to the end, so an address beyond the stated count fails here too.
    EXPECT_EQ(fields.mid(4), usable.mid(0, kept));
    EXPECT_EQ(pairingtest::zbarDecode(GenerateQRImageFromLib::generateImageFromString(QString::fromLatin1(content))),
              content);
}

// The generator's sources read hosts and ssid afresh through this, so a test changes the network
// by assigning a member and running the generator again. The panel is declared before the
// generator that points to it and is therefore destroyed after it.
struct GeneratorFixture : ::testing::Test {
    QStringList hosts{QStringLiteral("192.168.1.20")};
    QString ssid = QStringLiteral("Office");
    ConnectionPanelView panel{QRectF(0, 0, 344, 148), nullptr};
    QRcodeGenerator generator{{[this] { return hosts; }, QRcodeGenerator::knownSsid([this] { return ssid; })}, &panel};
};

TEST_F(GeneratorFixture, UnchangedTextIsNotRenderedAgain)
{
    generator.updateQRImageForEachEvent();
    generator.getStringAndUpdateQRImage();
    // The start renders without the repeat check; the full run right after finds the same text.
    EXPECT_EQ(generator.renderCount(), 1);
    generator.getStringAndUpdateQRImage();
    EXPECT_EQ(generator.renderCount(), 1);
    EXPECT_FALSE(panel.qrCodeImage->image().isNull());

    // The name is part of the text, so a new one makes the text differ and forces the second
    // render.
    ssid = QStringLiteral("Home");
    generator.getStringAndUpdateQRImage();
    EXPECT_EQ(generator.renderCount(), 2);
    EXPECT_EQ(generator.lastName(), QStringList({"VQ0", "1", "Home", "1", "192.168.1.20"}).join(kSep));
}

TEST_F(GeneratorFixture, NoUsableAddressDrawsFaintAndDimsTheTab)
{
    // Loopback is filtered out, so the text shrinks to VQ0 although the network name is still
    // Office.
    hosts = {QStringLiteral("127.0.0.1")};
    generator.getStringAndUpdateQRImage();
    EXPECT_EQ(generator.lastName(), QStringLiteral("VQ0"));
    EXPECT_DOUBLE_EQ(panel.qrCodeImage->alphaValue(), 0.15);
    EXPECT_FALSE(panel.qrCodeErrorImage->isHidden());
    // The mark explains itself, over the faint code too.
    EXPECT_TRUE(panel.qrCodeErrorImage->toolTip().contains(QStringLiteral("network address")));
    EXPECT_EQ(panel.qrCodeImage->toolTip(), panel.qrCodeErrorImage->toolTip());
    EXPECT_TRUE(panel.isOtherContentDimmed());
    EXPECT_FALSE(panel.pinEntry->editPinText->isEnabled());
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(panel.qrCodeDescription->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_DOUBLE_EQ(effect->opacity(), 0.45);
    // The faintness belongs to the view that draws the code. The generator's own image still
    // decodes, to the Base64 of VQ0.
    EXPECT_EQ(pairingtest::zbarDecode(generator.lastImage()), QByteArray("VlEw"));

    // The same panel gets a usable address again, so each sign of the error state has to be
    // undone, not just left unset on a new panel.
    hosts = {QStringLiteral("10.0.0.1")};
    generator.getStringAndUpdateQRImage();
    EXPECT_DOUBLE_EQ(panel.qrCodeImage->alphaValue(), 1.0);
    EXPECT_TRUE(panel.qrCodeErrorImage->isHidden());
    EXPECT_TRUE(panel.qrCodeImage->toolTip().isEmpty());
    EXPECT_FALSE(panel.isOtherContentDimmed());
    EXPECT_TRUE(panel.pinEntry->editPinText->isEnabled());
}

// The network's name comes later (NetworkManager answers over the bus): the
// image waits for it, only the latest run's answer is shown, and an answer
// that comes after the generator has gone is dropped.
TEST(QRcodeGeneratorAnswers, TheImageWaitsForTheNameAndTheLatestRunWins)
{
    ConnectionPanelView panel{QRectF(0, 0, 344, 148), nullptr};
    // Keeps each run's callback unanswered, so the test decides when, and in which order, the
    // names arrive.
    std::vector<QRcodeGenerator::SsidAnswer> asked;
    // Held by pointer so that the generator can be destroyed while the panel and the stored
    // callbacks live on.
    auto generator = std::make_unique<QRcodeGenerator>(
        QRcodeGenerator::Sources{[] { return QStringList{QStringLiteral("192.168.1.20")}; },
                                 [&](QObject*, QRcodeGenerator::SsidAnswer answer) { asked.push_back(std::move(answer)); }},
        &panel);
    generator->updateQRImageForEachEvent();
    generator->getStringAndUpdateQRImage();
    // Both calls ask for the name at once. The assertion stops the test before the indexing below
    // could run past the end.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(generator->renderCount(), 0);
    EXPECT_TRUE(panel.qrCodeImage->image().isNull());

    asked[0](QStringLiteral("Cafe"));
    EXPECT_EQ(generator->renderCount(), 0) << "a run that a later one replaced showed its answer";
    asked[1](QStringLiteral("Office"));
    EXPECT_EQ(generator->renderCount(), 1);
    EXPECT_EQ(generator->lastName(), QStringList({"VQ0", "1", "Office", "1", "192.168.1.20"}).join(kSep));
    EXPECT_EQ(QByteArray::fromBase64(pairingtest::zbarDecode(generator->lastImage())), generator->lastName().toUtf8());

    // A copy of what the panel shows now, to compare with after the late answer.
    const QImage shown = panel.qrCodeImage->image();
    // Starts a third run whose question stays open when the generator is destroyed; its callback
    // is the last one in the vector.
    generator->getStringAndUpdateQRImage();
    generator.reset();
    // The callback outlives its generator, so it must notice that and leave the panel, which still
    // exists, unchanged.
    asked.back()(QStringLiteral("Home"));
    EXPECT_EQ(panel.qrCodeImage->image(), shown);
}

} // namespace
