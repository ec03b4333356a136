// The y-up geometry helper with its screen-frame operations and the base
// view: frames, bottom-left anchoring, quarter turns painted and hit-tested
// through one transform.
#include "platform/View.h"
#include "platform/ViewGeometry.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace platform;

namespace {
struct PinnedScreen {
    explicit PinnedScreen(double h) { geometry::setPrimaryScreenHeightForTesting(h); }
    ~PinnedScreen() { geometry::setPrimaryScreenHeightForTesting(-1); }
};

// Paints its content's top-left quarter (in Qt orientation) red.
class MarkedView : public View {
public:
    using View::View;
    void drawContent(QPainter& p) override
    {
        const QRectF b = bounds();
        p.fillRect(b, Qt::white);
        p.fillRect(QRectF(0, 0, b.width() / 2, b.height() / 2), Qt::red);
    }
};
}  // namespace

TEST(ViewGeometry, FlipsAboutTheParentOrTheFirstScreen)
{
    EXPECT_EQ(geometry::localToQt({10, 20, 30, 40}, 100), QRectF(10, 40, 30, 40));
    EXPECT_EQ(geometry::qtToLocal({10, 40, 30, 40}, 100), QRectF(10, 20, 30, 40));
    EXPECT_EQ(geometry::localPointToQt({5, 0}, 100), QPointF(5, 100));
    EXPECT_EQ(geometry::qtPointToLocal({5, 100}, 100), QPointF(5, 0));

    PinnedScreen screen(1080);
    EXPECT_EQ(geometry::primaryScreenHeight(), 1080);
    // A window whose bottom edge is 100 above the first screen's bottom.
    EXPECT_EQ(geometry::globalToQt({50, 100, 400, 300}), QRectF(50, 680, 400, 300));
    EXPECT_EQ(geometry::qtToGlobal({50, 680, 400, 300}), QRectF(50, 100, 400, 300));
    EXPECT_EQ(geometry::globalPointToQt({0, 0}), QPointF(0, 1080));
    EXPECT_EQ(geometry::qtPointToGlobal({0, 1080}), QPointF(0, 0));
}

TEST(ViewGeometry, ScreenFramesCentreAndConvert)
{
    EXPECT_EQ(geometry::centerFrame(QSizeF(200, 100), QRectF(0, 0, 1440, 900)), QRectF(620, 500, 200, 100));
    EXPECT_EQ(geometry::centerFrame(QSizeF(200, 100), std::nullopt), QRectF());
    EXPECT_EQ(geometry::originToCenterFrame(QPointF(100, 100), QSizeF(40, 20)), QRectF(80, 90, 40, 20));
    // A second screen beside a primary screen 900 high.
    EXPECT_EQ(geometry::convertedFrame(QRectF(1440, 100, 1920, 1080), 900), QRectF(1440, -280, 1920, 1080));
}

TEST(View, ChildrenKeepTheirYUpFramesWhenTheParentResizes)
{
    View parent;
    parent.resize(200, 100);
    View child(QRectF(10, 5, 50, 20), &parent);
    QWidget plain(&parent);
    View::setFrameOf(&plain, QRectF(100, 0, 30, 10));
    QWidget unmanaged(&parent);
    unmanaged.setGeometry(1, 2, 3, 4);

    EXPECT_EQ(child.geometry(), QRect(10, 75, 50, 20));
    EXPECT_EQ(plain.geometry(), QRect(100, 90, 30, 10));

    // Hidden: Qt delivers the resize event only at show or render, without
    // the old size; the children still follow the bottom edge.
    parent.resize(200, 300);
    parent.grab();
    EXPECT_EQ(child.geometry(), QRect(10, 275, 50, 20));
    EXPECT_EQ(plain.geometry(), QRect(100, 290, 30, 10));
    EXPECT_EQ(child.frame(), QRectF(10, 5, 50, 20));
    EXPECT_EQ(View::frameOf(&plain), QRectF(100, 0, 30, 10));
    EXPECT_EQ(unmanaged.geometry(), QRect(1, 2, 3, 4));  // not ours to place

    // A View parent resized through its own frame moves its children at once.
    parent.setFrame(QRectF(0, 0, 200, 150));
    EXPECT_EQ(child.geometry(), QRect(10, 125, 50, 20));
}

TEST(View, FrameFollowsTheWidgetWhenPlacedByOtherMeans)
{
    View parent;
    parent.resize(200, 100);
    View unframed(&parent);
    unframed.setGeometry(20, 30, 40, 50);
    EXPECT_EQ(unframed.frame(), QRectF(20, 20, 40, 50));
    EXPECT_EQ(unframed.bounds(), QRectF(0, 0, 40, 50));

    View framed(QRectF(0, 0, 10, 10), &parent);
    framed.setGeometry(5, 60, 30, 20);
    parent.grab();  // delivers the pending events
    EXPECT_EQ(framed.frame(), QRectF(5, 20, 30, 20));
    parent.resize(200, 120);
    parent.grab();
    EXPECT_EQ(framed.geometry(), QRect(5, 80, 30, 20));
}

TEST(View, QuarterTurnsTurnTheFrameAboutItsOrigin)
{
    View parent;
    parent.resize(400, 400);
    struct Case {
        double degrees;
        QRectF box;  // y-up box the turned frame covers
    };
    const Case cases[] = {
        {0, {100, 100, 60, 20}},
        {90, {80, 100, 20, 60}},
        {-90, {100, 40, 20, 60}},
        {270, {100, 40, 20, 60}},
        {180, {40, 80, 60, 20}},
    };
    for (const Case& c : cases) {
        View view(&parent);
        view.setFrameRotation(c.degrees);
        view.setFrame(QRectF(100, 100, 60, 20));
        EXPECT_EQ(view.geometry(), geometry::localToQt(c.box, 400).toRect()) << c.degrees;
        EXPECT_EQ(view.frame(), QRectF(100, 100, 60, 20)) << c.degrees;
        EXPECT_EQ(view.bounds(), QRectF(0, 0, 60, 20)) << c.degrees;
    }

    View view(QRectF(0, 0, 60, 20), &parent);
    view.setFrameRotation(45);
    EXPECT_EQ(view.frameRotation(), 0);
}

TEST(View, TurnedContentIsPaintedAndHitTestedThroughOneTransform)
{
    // Content 40 × 20 whose top-left quarter is red. Turned anticlockwise by
    // 90 degrees, that quarter lands at the bottom-left of the 20 × 40 widget.
    MarkedView view(QRectF(0, 0, 40, 20), nullptr);
    view.setFrameRotation(90);
    ASSERT_EQ(view.size(), QSize(20, 40));
    const QImage img = view.grab().toImage();
    EXPECT_EQ(QColor(img.pixel(5, 35)), QColor(Qt::red));
    EXPECT_EQ(QColor(img.pixel(15, 35)), QColor(Qt::white));
    EXPECT_EQ(QColor(img.pixel(5, 5)), QColor(Qt::white));

    // The same pixel hit-tests to the content's top-left quarter.
    const QPointF content = view.contentPointFromWidget(QPointF(5, 35));
    EXPECT_LT(content.x(), 20);
    EXPECT_LT(content.y(), 10);
    EXPECT_NEAR(content.x(), 5, 1e-9);
    EXPECT_NEAR(content.y(), 5, 1e-9);
    // In y-up content coordinates that is near the top edge.
    EXPECT_NEAR(view.yUpPointFromWidget(QPointF(5, 35)).y(), 15, 1e-9);
    EXPECT_TRUE(view.hitTest(QPointF(19.5, 0.5)));
    EXPECT_FALSE(view.hitTest(QPointF(21, 5)));

    // A clockwise quarter (270) puts it at the top-right.
    view.setFrameRotation(270);
    const QImage turned = view.grab().toImage();
    EXPECT_EQ(QColor(turned.pixel(15, 5)), QColor(Qt::red));
    EXPECT_EQ(QColor(turned.pixel(5, 5)), QColor(Qt::white));
}

TEST(View, TopLevelFramesAreGlobal)
{
    PinnedScreen screen(1000);
    View window(QRectF(100, 50, 300, 200), nullptr);
    EXPECT_EQ(window.geometry(), QRect(100, 750, 300, 200));
}
