#include "platform/GenerateQRImageFromLib.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Reads the symbol back with an independent decoder, as a phone's camera would.
QString decodeWithZbar(const QImage& image)
{
    const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (zbarimg.isEmpty()) {
        ADD_FAILURE() << "zbarimg is missing (Debian package zbar-tools)";
        return {};
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qr.png"));
    if (!image.save(path)) {
        ADD_FAILURE() << "cannot write " << path.toStdString();
        return {};
    }
    QProcess process;
    process.start(zbarimg, {QStringLiteral("--quiet"), QStringLiteral("--raw"), QStringLiteral("-Sbinary"), path});
    if (!process.waitForFinished(20000)) {
        process.kill();
        ADD_FAILURE() << "zbarimg did not finish";
        return {};
    }
    QByteArray out = process.readAllStandardOutput();
    if (out.endsWith('\n'))
        out.chop(1);
    return QString::fromUtf8(out);
}

// Modules a side: the top row of a symbol runs from the left finder pattern,
// seven modules wide, to the right edge of the right one.
int modulesASide(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        int first = -1, last = -1;
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 128) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        if (first < 0)
            continue;
        int finderEnd = first;
        while (finderEnd < image.width() && qGray(image.pixel(finderEnd, y)) < 128)
            ++finderEnd;
        const int moduleSize = (finderEnd - first) / 7;
        return moduleSize > 0 ? (last - first + 1) / moduleSize : 0;
    }
    return 0;
}

TEST(GenerateQRImageFromLib, DecodesBackToItsText)
{
    const QString texts[] = {
        QStringLiteral("VQ:Office-WiFi;192.168.1.23;10.0.5.20"),
        QString::fromUtf8("Caf\xc3\xa9 \xe5\x8a\x9e\xe5\x85\xac\xe5\xae\xa4;172.16.0.9"), // non-ASCII network name
    };
    for (const QString& text : texts) {
        const QImage image = GenerateQRImageFromLib::generateImageFromString(text);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(250, 250));
        EXPECT_EQ(decodeWithZbar(image), text);
    }
}

TEST(GenerateQRImageFromLib, StartsAtVersionSevenAndGrowsWithTheText)
{
    // Version v has 17 + 4v modules a side; version 7 at level M holds 122 bytes.
    const QImage shortImage = GenerateQRImageFromLib::generateImageFromString(QStringLiteral("10.0.0.1"));
    EXPECT_EQ(modulesASide(shortImage), 45);

    const QString longText = QString(300, u'x') + QStringLiteral(";192.168.100.200");
    const QImage longImage = GenerateQRImageFromLib::generateImageFromString(longText);
    ASSERT_FALSE(longImage.isNull());
    EXPECT_EQ(longImage.size(), QSize(250, 250));
    EXPECT_GT(modulesASide(longImage), 45);
    EXPECT_EQ(decodeWithZbar(longImage), longText);
}

TEST(GenerateQRImageFromLib, TextBeyondTheLargestVersionGivesANullImage)
{
    // Version 40 at level M holds 2331 bytes.
    EXPECT_TRUE(GenerateQRImageFromLib::generateImageFromString(QString(3000, u'a')).isNull());
}

} // namespace
