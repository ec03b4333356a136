// The compiled-in interface images: every name of resources/images/NAMES
// resolves through the image store, and no image ships that is not listed.
#include "platform/ImageStore.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QSet>
#include <gtest/gtest.h>

using platform::ImageStore;

namespace {
QStringList listedNames()
{
    QFile file(qEnvironmentVariable("VELOQUIN_RESOURCES") + QStringLiteral("/images/NAMES"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList names;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            names << line;
    }
    return names;
}
}  // namespace

TEST(ImageAssets, EveryListedNameResolvesAndEveryAssetIsListed)
{
    const QStringList names = listedNames();
    ASSERT_FALSE(names.isEmpty()) << "resources/images/NAMES not found";
    const QSet<QString> listed(names.cbegin(), names.cend());
    EXPECT_EQ(listed.size(), names.size()) << "a name is listed twice";

    for (const QString& name : names) {
        const QImage image = ImageStore::sharedInstance().image(name, 1);
        EXPECT_FALSE(image.isNull()) << qPrintable(name);
        EXPECT_FALSE(image.size().isEmpty()) << qPrintable(name);
    }

    int assets = 0;
    for (QDirIterator it(QStringLiteral(":/images"), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QFileInfo file(it.next());
        ++assets;
        EXPECT_TRUE(listed.contains(file.completeBaseName())) << qPrintable(file.filePath()) << " is not in NAMES";
    }
    EXPECT_EQ(assets, names.size());
}

TEST(ImageAssets, SvgRendersAtItsNaturalSizeTimesTheRatio)
{
    ImageStore& store = ImageStore::sharedInstance();
    const QImage one = store.image(QStringLiteral("dash_btn_close_nor"), 1);
    const QImage two = store.image(QStringLiteral("dash_btn_close_nor.png"), 2);
    ASSERT_FALSE(one.isNull());
    EXPECT_EQ(two.size(), one.size() * 2);
    EXPECT_EQ(two.devicePixelRatio(), 2);
    EXPECT_EQ(two.deviceIndependentSize(), QSizeF(one.size()));
    // Frames drawn at build time are there too, in the 16-point layer size.
    EXPECT_EQ(store.image(QStringLiteral("Loading_00392"), 1).size(), QSize(16, 16));
    EXPECT_EQ(store.image(QStringLiteral("Loading_connecting_00257"), 1).size(), QSize(16, 16));
}

TEST(ImageAssets, PaintDrawsSvgAsVectorsIntoTheTargetOnly)
{
    ImageStore& store = ImageStore::sharedInstance();
    QImage canvas(120, 120, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    // A 16-point check box stretched to 96: its blue fill is solid in the middle.
    EXPECT_TRUE(store.paint(painter, QStringLiteral("setting_check_button_on.png"), QRectF(12, 12, 96, 96)));
    EXPECT_FALSE(store.paint(painter, QStringLiteral("no_such_image_anywhere"), QRectF(0, 0, 120, 120)));
    painter.end();
    EXPECT_EQ(QColor(canvas.pixel(30, 30)), QColor(0x2c, 0xa3, 0xe1));
    EXPECT_EQ(qAlpha(canvas.pixel(5, 5)), 0);
    EXPECT_EQ(qAlpha(canvas.pixel(114, 114)), 0);

    // A border piece is cut from a larger drawing: only the piece shows.
    QImage piece(60, 60, QImage::Format_ARGB32_Premultiplied);
    piece.fill(Qt::transparent);
    QPainter piecePainter(&piece);
    EXPECT_TRUE(store.paint(piecePainter, QStringLiteral("dash_title_frame_05"), QRectF(20, 20, 20, 20)));
    piecePainter.end();
    EXPECT_NE(qAlpha(piece.pixel(30, 30)), 0);
    for (const QPoint outside : {QPoint(10, 30), QPoint(45, 30), QPoint(30, 10), QPoint(30, 45)})
        EXPECT_EQ(qAlpha(piece.pixel(outside)), 0) << outside.x() << "," << outside.y();

    QImage fixture(2, 2, QImage::Format_ARGB32_Premultiplied);
    fixture.fill(Qt::red);
    store.registerImage(QStringLiteral("setting_check_button_on"), fixture);  // fixtures come first
    QImage second(10, 10, QImage::Format_ARGB32_Premultiplied);
    second.fill(Qt::transparent);
    QPainter p2(&second);
    EXPECT_TRUE(store.paint(p2, QStringLiteral("setting_check_button_on"), QRectF(0, 0, 10, 10)));
    p2.end();
    store.unregisterImage(QStringLiteral("setting_check_button_on"));
    EXPECT_EQ(QColor(second.pixel(9, 9)), QColor(Qt::red));
}
