// Captures: RGB conversion of a shown picture and the turns of the five cases.
#include "PSSClient/PSSCapture.h"

#include <gtest/gtest.h>

namespace {

// A 4 x 2 image: red top-left, green top-right, blue bottom-left, white bottom-right.
QImage corners()
{
    QImage image(4, 2, QImage::Format_RGB888);
    image.fill(Qt::black);
    image.setPixelColor(0, 0, Qt::red);
    image.setPixelColor(3, 0, Qt::green);
    image.setPixelColor(0, 1, Qt::blue);
    image.setPixelColor(3, 1, Qt::white);
    return image;
}

bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40;
}

TEST(PSSCapture, FiveCasesGiveSizeAndTopLeftCorner)
{
    const struct {
        const char* name;
        int pssType;
        int rotation;
        bool vertical;
        QSize size;
        QColor topLeft;
    } cases[] = {
        {"framed, turned, vertical display: 0 degrees", 2, 1, true, QSize(2, 4), Qt::black},
        {"framed, turned: 90 degrees counter-clockwise", 2, 1, false, QSize(2, 4), Qt::green},
        {"framed, upright: a copy", 2, 0, false, QSize(4, 2), Qt::red},
        {"Wi-Fi Display, rotation 0: 90 degrees clockwise", 1, 0, false, QSize(2, 4), Qt::blue},
        {"Wi-Fi Display, rotation 1: a copy", 1, 1, false, QSize(4, 2), Qt::red},
    };
    for (const auto& c : cases) {
        const QImage out = pssUprightCapture(corners(), c.pssType, c.rotation, c.vertical);
        EXPECT_EQ(out.size(), c.size) << c.name;
        EXPECT_TRUE(near(out.pixelColor(0, 0), c.topLeft)) << c.name << ": " << out.pixelColor(0, 0).name().toStdString();
    }
}

TEST(PSSCapture, RGBConversionOfAPicture)
{
    // A grey 64 x 32 picture with padded rows: Y 126, U and V 128.
    PSSPicture p;
    p.width = 64;
    p.height = 32;
    p.strides = {80, 48, 48};
    p.planes = {QByteArray(80 * 32, char(126)), QByteArray(48 * 16, char(128)), QByteArray(48 * 16, char(128))};
    const QImage image = pssCaptureRGBImage(p);
    ASSERT_EQ(image.size(), QSize(64, 32));
    const QColor c = image.pixelColor(63, 31);
    EXPECT_NEAR(c.red(), 128, 3);
    EXPECT_NEAR(c.green(), 128, 3);
    EXPECT_NEAR(c.blue(), 128, 3);
}

} // namespace
