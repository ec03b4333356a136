// Named images: fixtures before assets, the ".png" ending, misses as null images.
#include "platform/ImageStore.h"

#include <QImage>
#include <gtest/gtest.h>

using platform::ImageStore;

TEST(ImageStore, RegisteredFixturesAnswerByNameWithOrWithoutPng)
{
    ImageStore& store = ImageStore::sharedInstance();
    QImage fixture(10, 4, QImage::Format_ARGB32_Premultiplied);
    fixture.fill(Qt::blue);
    store.registerImage(QStringLiteral("fixture_piece.png"), fixture);

    EXPECT_EQ(store.image(QStringLiteral("fixture_piece")), fixture);
    EXPECT_EQ(platform::imageNamed(QStringLiteral("fixture_piece.png")), fixture);
    EXPECT_EQ(store.naturalSize(QStringLiteral("fixture_piece")), QSizeF(10, 4));
    EXPECT_TRUE(store.contains(QStringLiteral("fixture_piece")));

    store.unregisterImage(QStringLiteral("fixture_piece"));
    EXPECT_FALSE(store.contains(QStringLiteral("fixture_piece")));
}

TEST(ImageStore, NamesWithoutAnAssetGiveANullImage)
{
    ImageStore& store = ImageStore::sharedInstance();
    EXPECT_TRUE(store.image(QStringLiteral("no_such_image_anywhere")).isNull());
    EXPECT_TRUE(store.image(QString()).isNull());
    EXPECT_TRUE(store.image(QStringLiteral(".png")).isNull());
    EXPECT_EQ(store.naturalSize(QStringLiteral("no_such_image_anywhere")), QSizeF(0, 0));

    // A miss is not remembered over a fixture registered later.
    QImage late(2, 2, QImage::Format_ARGB32_Premultiplied);
    late.fill(Qt::red);
    store.registerImage(QStringLiteral("no_such_image_anywhere"), late);
    EXPECT_EQ(store.image(QStringLiteral("no_such_image_anywhere")), late);
    store.clearRegisteredImages();
    EXPECT_TRUE(store.image(QStringLiteral("no_such_image_anywhere")).isNull());
}
