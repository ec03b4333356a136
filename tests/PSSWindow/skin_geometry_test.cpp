// Skin sizes and layout: the base scale and initSize of a loaded picture, the
// screen rectangles, the LCD rectangle with its rounding, the connecting
// panel and the hot spots upright and turned.
#include "PSSWindow/SkinLayout.h"
#include "PSSWindow/SkinMetrics.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace {

TEST(SkinMetrics, FirstLoadSetsTheBaseSizes)
{
    SkinMetrics metrics;
    const QSizeF view = metrics.loadImage(QSizeF(500, 1000), QSizeF(0, 0));
    EXPECT_EQ(view, QSizeF(450, 900));
    EXPECT_EQ(metrics.initSize(), QSizeF(450, 900));
    EXPECT_EQ(metrics.skinImageSize(), QSizeF(450, 900));
    EXPECT_DOUBLE_EQ(metrics.imageHeight(), 900);
    EXPECT_DOUBLE_EQ(metrics.imageWidth(), 500);
    EXPECT_EQ(metrics.minSize(), QSizeF(400, 400));
    EXPECT_DOUBLE_EQ(metrics.viewRatio(), 0.5);
    EXPECT_DOUBLE_EQ(metrics.skinSizeRatio(), 0.9);
    EXPECT_DOUBLE_EQ(metrics.imageHeight(), 900); // scaled once only
}

TEST(SkinMetrics, TurnedLoadKeepsTheViewsScale)
{
    SkinMetrics metrics;
    metrics.loadImage(QSizeF(500, 1000), QSizeF(0, 0));
    const QSizeF view = metrics.loadImage(QSizeF(1000, 500), QSizeF(600, 1200));
    EXPECT_EQ(view, QSizeF(1200, 600));
    EXPECT_EQ(metrics.initSize(), QSizeF(900, 450));
    EXPECT_DOUBLE_EQ(metrics.viewRatio(), 2);
    EXPECT_EQ(metrics.minSize(), QSizeF(400, 400));
    EXPECT_DOUBLE_EQ(metrics.widthRatio(QSizeF(1200, 600)), 1200.0 / 900);
    EXPECT_DOUBLE_EQ(metrics.ratio(QSizeF(1200, 600)), 600.0 / 450);
}

TEST(SkinMetrics, ScreenRectOfTwoScreens)
{
    const SkinScreen short900{QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 870)};
    const SkinScreen tall1200{QRectF(1440, 0, 1920, 1200), QRectF(1440, 0, 1920, 1170)};
    // The tall screen second: mode 2 its visible frame, mode 1 the first's full frame.
    EXPECT_EQ(SkinMetrics::getScreenRect(2, {short900, tall1200}), tall1200.visibleFrame);
    EXPECT_EQ(SkinMetrics::getScreenRect(1, {short900, tall1200}), short900.frame);
    // The order reversed.
    EXPECT_EQ(SkinMetrics::getScreenRect(2, {tall1200, short900}), tall1200.frame);
    EXPECT_EQ(SkinMetrics::getScreenRect(1, {tall1200, short900}), short900.visibleFrame);
    EXPECT_EQ(SkinMetrics::getScreenRect(0, {tall1200, short900}), tall1200.frame);
    EXPECT_EQ(SkinMetrics::getScreenRect(2, {}), QRectF());

    SkinMetrics metrics;
    metrics.updateLimits({short900, tall1200}, false);
    EXPECT_EQ(metrics.maxSize(), QSizeF(1920, 1170));
    metrics.updateLimits({short900, tall1200}, true);
    EXPECT_EQ(metrics.maxSize(), QSizeF(1170, 1920));
}

TEST(SkinMetrics, TurnsThePhonesTopToTheRight)
{
    QImage upright(20, 40, QImage::Format_ARGB32_Premultiplied);
    upright.fill(Qt::white);
    QPainter(&upright).fillRect(0, 0, 20, 5, Qt::red); // the phone's top edge
    const QImage turned = SkinMetrics::rotateImage(upright, -90);
    ASSERT_EQ(turned.size(), QSize(40, 20));
    EXPECT_EQ(turned.pixelColor(38, 10), QColor(Qt::red));
    EXPECT_EQ(turned.pixelColor(1, 10), QColor(Qt::white));
}

SkinLayout::Scale scale(QSizeF view, QSizeF initSize, double viewRatio, bool rotated)
{
    SkinLayout::Scale s;
    s.view = view;
    s.k = 0.9;
    s.wr = view.width() / initSize.width();
    s.hr = view.height() / initSize.height();
    s.viewRatio = viewRatio;
    s.rotated = rotated;
    return s;
}

const SkinLCD kLcd{90, 850, 40, 420}; // top, bottom, left, right

TEST(SkinLayout, LcdRectOfTheWorkedExample)
{
    // wr = hr = 0.8: x = ceil(360 - 378 x 0.8) = 58, y = floor(720 - 765 x 0.8) = 108.
    EXPECT_EQ(SkinLayout::lcdRect(kLcd, scale({360, 720}, {450, 900}, 0.5, false)), QRectF(58, 108, 244, 549));
}

TEST(SkinLayout, LcdRectRoundsUpOnlyBelowScaleOne)
{
    // The margin is W - 378 x W / 450 = 0.16 W.
    struct Case {
        double width;
        double viewRatio;
        double x;
    };
    const Case cases[] = {
        {563, 0.5, 90}, // wr 1.25: 90.08 to the nearest
        {340, 0.5, 55}, // wr 0.76 of a portrait picture: 54.4 up
        {340, 2.0, 54}, // a landscape picture: 54.4 to the nearest
        {450, 0.5, 72}, // scale 1 exactly
    };
    for (const Case& c : cases) {
        const QRectF r = SkinLayout::lcdRect(kLcd, scale({c.width, c.width * 2}, {450, 900}, c.viewRatio, false));
        EXPECT_DOUBLE_EQ(r.x(), c.x) << c.width << " " << c.viewRatio;
        EXPECT_DOUBLE_EQ(r.width(), c.width - 2 * c.x);
    }
}

TEST(SkinLayout, TurnedLcdRectSwapsTheAxes)
{
    // Turned view 720 x 360 of initSize 900 x 450: wr = hr = 0.8.
    const QRectF r = SkinLayout::lcdRect(kLcd, scale({720, 360}, {900, 450}, 2, true));
    EXPECT_DOUBLE_EQ(r.x(), 108);                          // floor(720 - 765 x 0.8)
    EXPECT_DOUBLE_EQ(r.y(), std::round(360 - 378 * 0.8)); // viewRatio >= 1: to the nearest
    EXPECT_DOUBLE_EQ(r.width(), 549);
    EXPECT_DOUBLE_EQ(r.height(), 360 - 2 * r.y());
}

TEST(SkinLayout, ThePhonesPictureKeepsItsProportionInsideTheSkinsScreen)
{
    struct Case {
        const char* name;
        QRectF screen;
        int width, height;
        QRectF picture;
    };
    const Case cases[] = {
        {"16:9 phone in a taller screen: bands above and below", {14, 39, 314, 656}, 1080, 1920, {14, 88, 314, 558}},
        {"a resolution reported landscape is read across the longer side", {14, 39, 314, 656}, 1920, 1080,
         {14, 88, 314, 558}},
        {"a taller phone in a wider screen: bands left and right", {0, 0, 400, 700}, 1080, 2400, {42, 0, 315, 700}},
        {"turned window: the picture lies across", {39, 14, 656, 314}, 1080, 1920, {88, 14, 558, 314}},
        {"the same proportion fills the screen", {10, 20, 300, 600}, 720, 1440, {10, 20, 300, 600}},
        {"no resolution yet", {10, 20, 300, 600}, 0, 0, {10, 20, 300, 600}},
        {"a negative resolution", {10, 20, 300, 600}, -1080, 1920, {10, 20, 300, 600}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SkinLayout::pictureRect(c.screen, c.width, c.height), c.picture) << c.name;
}

TEST(SkinLayout, ConnectingPanelMargins)
{
    const auto s = scale({360, 720}, {450, 900}, 0.5, false);
    // lm = rm = 8 x 0.9 x 0.8 = 5.76, tm = 2.88, bm = 8.64
    const QRectF upright = SkinLayout::connectingRect(s);
    EXPECT_NEAR(upright.x(), 5.76, 1e-9);
    EXPECT_NEAR(upright.y(), 8.64, 1e-9);
    EXPECT_NEAR(upright.width(), 360 - 11.52, 1e-9);
    EXPECT_NEAR(upright.height(), 720 - 2.88 - 8.64, 1e-9);
    auto t = s;
    t.rotated = true;
    const QRectF turned = SkinLayout::connectingRect(t);
    EXPECT_NEAR(turned.x(), 8.64, 1e-9);
    EXPECT_NEAR(turned.y(), 5.76, 1e-9);
}

TEST(SkinLayout, HotSpotsUprightAndTurned)
{
    const SkinButton home{QStringLiteral("Home"), 100, 880, 50, 20};
    const auto s = scale({360, 720}, {450, 900}, 0.5, false); // s = 0.72 both ways
    struct Case {
        bool rotated;
        double lcdLeft;
        QRectF expected;
    };
    const double u = 0.72;
    const Case cases[] = {
        // upright, cache 0: (100u - 25u, 720 - 880u - 10u)
        {false, 0, QRectF(100 * u - 25 * u, 720 - 880 * u - 10 * u, 50 * u, 20 * u)},
        // upright, cache 40 moves it right by 40u
        {false, 40, QRectF(40 * u + 100 * u - 25 * u, 720 - 880 * u - 10 * u, 50 * u, 20 * u)},
        // turned: the box stands on end about the key's centre (W - y s, H - (cache + x) s)
        {true, 40, QRectF(360 - 880 * u - 10 * u, 720 - 140 * u - 25 * u, 20 * u, 50 * u)},
    };
    for (const Case& c : cases) {
        auto sc = s;
        sc.rotated = c.rotated;
        const QRectF got = SkinLayout::hotSpotFrame(home, sc, c.lcdLeft);
        EXPECT_NEAR(got.x(), c.expected.x(), 1e-9) << c.rotated << " " << c.lcdLeft;
        EXPECT_NEAR(got.y(), c.expected.y(), 1e-9);
        EXPECT_NEAR(got.width(), c.expected.width(), 1e-9);
        EXPECT_NEAR(got.height(), c.expected.height(), 1e-9);
    }
}

} // namespace
