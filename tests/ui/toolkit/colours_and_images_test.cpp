#include "ToolkitTestUtil.h"

#include "ui/toolkit/DefineRGBColor.h"
#include "ui/toolkit/ImageTransform.h"
#include "ui/toolkit/VQImageViewCell.h"

#include <QPainter>

using tktest::colorAt;
using tktest::solid;

TEST(Colours, NamedColoursSpellTheirComponentsExceptTheBlackOne)
{
    struct Case {
        QColor color;
        int r, g, b;
    };
    const Case cases[] = {
        {DefineRGBColor::getColorWithRGB_9_154_242(), 9, 154, 242},
        {DefineRGBColor::getColorWithRGB_22_107_152(), 22, 107, 152},
        {DefineRGBColor::getColorWithRGB_237_255_254(), 237, 255, 254},
        {DefineRGBColor::getColorWithRGB_255_255_255(), 255, 255, 255},
        {DefineRGBColor::getColorWithRGB_22_75_102(), 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.color.toRgb(), QColor(c.r, c.g, c.b)) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(c.color.alphaF(), 1.0f);
    }
}

TEST(Colours, GTColoursTakeTheCallersAlpha)
{
    const QColor over = GTColor::overBlueColor(0.8);
    EXPECT_EQ(QColor(over.red(), over.green(), over.blue()), QColor(33, 163, 225));
    EXPECT_NEAR(over.alphaF(), 0.8, 0.001);
    EXPECT_EQ(GTColor::pressBlueColor(1).toRgb(), QColor(22, 107, 151));
    EXPECT_EQ(GTColor::pressGTTableRowColor(1).toRgb(), QColor(212, 238, 255));
    EXPECT_EQ(GTColor::backgroundColorView(1).toRgb(), QColor(250, 250, 250));
}

namespace {
// Four quadrants: top-left red, top-right green, bottom-left blue, bottom-right yellow.
QImage quadrants(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.fillRect(0, 0, w / 2, h / 2, Qt::red);
    p.fillRect(w / 2, 0, w - w / 2, h / 2, Qt::green);
    p.fillRect(0, h / 2, w / 2, h - h / 2, Qt::blue);
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, Qt::yellow);
    return image;
}
}  // namespace

TEST(ImageTransform, CropTakesAYUpRectangleAndTheWholeBoundsGiveTheSameImage)
{
    const QImage image = quadrants(40, 30);
    const QImage bottomLeft = ImageTransform::imageFromRect(image, QRectF(0, 0, 20, 15));
    ASSERT_EQ(bottomLeft.size(), QSize(20, 15));
    EXPECT_EQ(colorAt(bottomLeft, 0, 0), QColor(Qt::blue));
    EXPECT_EQ(colorAt(bottomLeft, 19, 14), QColor(Qt::blue));

    const QImage whole = ImageTransform::imageFromRect(image, QRectF(0, 0, 40, 30));
    EXPECT_EQ(whole.convertToFormat(image.format()), image);
}

TEST(ImageTransform, TurnOfASquareImageTurnsAboutItsCentre)
{
    const QImage turned = ImageTransform::rotateCapturedImageWithDegree(quadrants(20, 20), 90);
    ASSERT_EQ(turned.size(), QSize(20, 20));
    // A quarter turn anticlockwise: the top-left quadrant goes to the bottom left.
    EXPECT_EQ(colorAt(turned, 5, 15), QColor(Qt::red));
    EXPECT_EQ(colorAt(turned, 5, 5), QColor(Qt::green));
    EXPECT_EQ(colorAt(turned, 15, 15), QColor(Qt::blue));
}

TEST(ImageTransform, TurnOfAPortraitCaptureGivesASquareCanvasAsWideAsTheImage)
{
    QImage capture(1080, 1920, QImage::Format_ARGB32_Premultiplied);
    capture.fill(Qt::blue);
    QPainter(&capture).fillRect(0, 0, 1080, 960, Qt::red);  // the upper half

    const QImage turned = ImageTransform::rotateCapturedImageWithDegree(capture, 90);
    EXPECT_EQ(turned.size(), QSize(1080, 1080));

    // Turned clockwise, the middle of the capture fills the canvas with its
    // upper half on the right.
    const QImage clockwise = ImageTransform::rotateCapturedImageWithDegree(capture, -90);
    ASSERT_EQ(clockwise.size(), QSize(1080, 1080));
    EXPECT_EQ(colorAt(clockwise, 800, 540), QColor(Qt::red));
    EXPECT_EQ(colorAt(clockwise, 200, 540), QColor(Qt::blue));
    EXPECT_EQ(colorAt(clockwise, 1079, 0).alpha(), 255);
}

TEST(VQImageViewCell, ClipsTheImageToA36PointCircle)
{
    VQImageViewCell cell;
    cell.setImage(solid(Qt::blue, 36, 36));
    QImage canvas(40, 40, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    cell.drawWithFrame(painter, QRectF(0, 0, 100, 100));
    painter.end();
    EXPECT_EQ(colorAt(canvas, 18, 18), QColor(Qt::blue));
    EXPECT_EQ(colorAt(canvas, 1, 1), QColor(Qt::white));
    EXPECT_EQ(colorAt(canvas, 38, 18), QColor(Qt::white));
}
