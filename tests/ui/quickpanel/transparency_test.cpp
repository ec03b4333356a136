// The transparency panel: its scaled geometry, the label's layouts, the
// window's opacity and the stored value, and the drawn bar at both ends.
#include "platform/UserDefaults.h"
#include "ui/quickpanel/TransparencyGeometry.h"
#include "ui/quickpanel/WinTransparencyView.h"
#include "ui/toolkit/SkinDrawing.h"

#include <QImage>
#include <QLabel>
#include <gtest/gtest.h>

namespace {

namespace geo = TransparencyGeometry;

void expectRect(const QRectF& actual, const QRectF& expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9);
}

TEST(TransparencyGeometry, ScalesWithTheSkinButNeverAboveOne)
{
    const double r = geo::scale(0.8);
    expectRect(geo::sliderFrame(r), {4.8, 16, 14.4, 57.6});
    EXPECT_NEAR(geo::knob(r, QRectF(0, 0, 14.4, 57.6), 50).width(), 13.6, 1e-9);
    EXPECT_EQ(geo::scale(1.25), 1.0);
    expectRect(geo::sliderFrame(geo::scale(1.25)), {6, 20, 18, 72});
}

TEST(TransparencyGeometry, LabelLayouts)
{
    struct Case {
        int value;
        bool first;
        double pointSize;
        QRectF frame;
    };
    for (const Case& c : QList<Case>{{100, true, 9, {0, 2, 29, 13}},
                                     {100, false, 8, {0, 2, 29, 13}},
                                     {40, true, 10, {2, 2, 27, 13}},
                                     {15, false, 10, {2, 2, 27, 13}}}) {
        SCOPED_TRACE(c.value);
        const auto label = geo::label(c.value, c.first, 32, 1);
        EXPECT_EQ(label.pointSize, c.pointSize);
        expectRect(label.frame, c.frame);
    }
}

TEST(TransparencyGeometry, BarIsFullAtTheTopValueAndEmptyAtTheMinimum)
{
    const QRectF bounds(0, 0, 18, 72);
    const auto full = geo::bar(1, bounds, 6, 100);
    expectRect(full.filled, {8.5, 0, 4, 72});
    EXPECT_EQ(full.empty.height(), 0);
    const auto empty = geo::bar(1, bounds, 6, 15);
    EXPECT_EQ(empty.filled.height(), 0);
    expectRect(empty.empty, {8.5, 0, 4, 72});
}

class TransparencyViewTest : public ::testing::Test {
protected:
    void SetUp() override { defaults().removeObject(WinTransparencyView::kTransparencyValueKey); }
    static platform::UserDefaults& defaults() { return platform::UserDefaults::standardUserDefaults(); }

    QWidget mirroringWindow;
    WinTransparencyView panel{1.0, &mirroringWindow};

    // The bar's colour at a height of the slider (top-down).
    QColor barAt(int y)
    {
        TransparencySliderView* slider = panel.sliderView();
        QImage image(slider->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        slider->render(&image);
        return image.pixelColor(10, y);
    }
};

TEST_F(TransparencyViewTest, StartsOpaqueWithoutAStoredValue)
{
    panel.initSliderView();
    EXPECT_TRUE(panel.isInitedSliderView());
    EXPECT_EQ(panel.sliderView()->value(), 100);
    EXPECT_EQ(panel.percentTransparency()->text(), "100%");
    EXPECT_EQ(panel.percentTransparency()->font(), toolkit::systemFont(9));
    panel.updateSliderView();
    EXPECT_EQ(panel.percentTransparency()->font(), toolkit::systemFont(8));
}

TEST_F(TransparencyViewTest, MovingTheKnobSetsTheOpacityAndStoresTheValue)
{
    defaults().setObject(WinTransparencyView::kTransparencyValueKey, "60");
    panel.initSliderView();
    EXPECT_EQ(panel.sliderView()->value(), 60);
    const QColor filled(0x2c, 0xa3, 0xe1);
    const QColor empty(0xc4, 0xc4, 0xc4);
    EXPECT_EQ(barAt(65), filled);
    EXPECT_EQ(barAt(10), empty);

    panel.sliderView()->setValue(15);
    EXPECT_NEAR(mirroringWindow.windowOpacity(), 0.15, 0.01);
    EXPECT_EQ(defaults().stringForKey(WinTransparencyView::kTransparencyValueKey), "15");
    EXPECT_EQ(panel.percentTransparency()->text(), "15%");
    EXPECT_EQ(panel.percentTransparency()->font(), toolkit::systemFont(10));
    EXPECT_EQ(barAt(20), empty); // the knob sits at the bottom
    EXPECT_EQ(barAt(50), empty);

    panel.sliderView()->setValue(100);
    EXPECT_NEAR(mirroringWindow.windowOpacity(), 1.0, 0.01);
    EXPECT_EQ(barAt(30), filled); // the knob sits at the top
    EXPECT_EQ(barAt(70), filled);
}

}  // namespace
