// The attached popup window: placement per side, the arrow, following the
// parent window, and sharing its level.
#include "platform/AttachedWindow.h"
#include "platform/ViewGeometry.h"

#include <QImage>
#include <gtest/gtest.h>

using platform::AttachedWindow;
using platform::WindowLevel;
using platform::WindowLevels;

namespace {
struct PinnedScreen {
    explicit PinnedScreen(double h) { platform::geometry::setPrimaryScreenHeightForTesting(h); }
    ~PinnedScreen() { platform::geometry::setPrimaryScreenHeightForTesting(-1); }
};

AttachedWindow::Options arrowOptions(AttachedWindow::Side side)
{
    AttachedWindow::Options o;
    o.side = side;
    o.distance = 5;
    o.viewMargin = 2;
    o.borderWidth = 1;
    o.cornerRadius = 4;
    o.hasArrow = true;
    o.arrowBaseWidth = 20;
    o.arrowHeight = 12;
    return o;
}
}  // namespace

TEST(AttachedWindow, EachSidePlacesTheWindowAroundTheAnchor)
{
    // View 100 × 50 → body 106 × 56; the arrow adds 12 towards the anchor;
    // corner sides keep the anchor 4 + 10 from the corner.
    const QSizeF view(100, 50);
    const QPointF anchor(500, 400);
    struct Case {
        AttachedWindow::Side side;
        QRectF frame;  // y-up
    };
    const Case cases[] = {
        {AttachedWindow::Bottom, {447, 327, 106, 68}},
        {AttachedWindow::BottomRight, {486, 327, 106, 68}},
        {AttachedWindow::BottomLeft, {408, 327, 106, 68}},
        {AttachedWindow::Top, {447, 405, 106, 68}},
        {AttachedWindow::TopRight, {486, 405, 106, 68}},
        {AttachedWindow::Left, {377, 372, 118, 56}},
        {AttachedWindow::LeftTop, {377, 386, 118, 56}},
        {AttachedWindow::Right, {505, 372, 118, 56}},
        {AttachedWindow::RightBottom, {505, 358, 118, 56}},
        {AttachedWindow::Centered, {447, 372, 106, 56}},  // no arrow, no distance
    };
    for (const Case& c : cases)
        EXPECT_EQ(AttachedWindow::frameFor(view, anchor, arrowOptions(c.side), {}), c.frame) << c.side;

    // The main window's attached menu: bottom-right, distance -16, no arrow.
    AttachedWindow::Options menu;
    menu.side = AttachedWindow::BottomRight;
    menu.distance = -16;
    menu.cornerRadius = 4;
    EXPECT_EQ(AttachedWindow::frameFor(view, anchor, menu, {}), QRectF(500, 366, 100, 50));
}

TEST(AttachedWindow, AutomaticTakesTheFirstSideThatFitsOnTheScreen)
{
    const QRectF screen(0, 0, 1000, 800);
    const auto options = arrowOptions(AttachedWindow::Automatic);
    EXPECT_EQ(AttachedWindow::resolveSide({100, 50}, {500, 400}, options, screen), AttachedWindow::Bottom);
    EXPECT_EQ(AttachedWindow::resolveSide({100, 50}, {500, 30}, options, screen), AttachedWindow::Top);
    EXPECT_EQ(AttachedWindow::resolveSide({100, 790}, {30, 400}, options, screen), AttachedWindow::Right);
    EXPECT_EQ(AttachedWindow::frameFor({100, 50}, {500, 30}, options, screen), QRectF(447, 35, 106, 68));
}

TEST(AttachedWindow, FollowsItsParentWindowAndSharesItsLevel)
{
    PinnedScreen screen(1000);
    QWidget parent;
    parent.setGeometry(100, 100, 400, 300);  // y-up frame (100, 600, 400, 300)
    parent.show();
    auto* view = new QWidget;
    view->resize(100, 50);
    AttachedWindow::Options options;
    options.side = AttachedWindow::Centered;
    auto* popup = new AttachedWindow(view, QPointF(200, 150), &parent, options);
    WindowLevels::sharedInstance().setLevel(&parent, WindowLevel::Floating);
    popup->attachToParent();

    EXPECT_EQ(popup->geometry(), QRect(250, 225, 100, 50));
    EXPECT_EQ(view->parentWidget(), popup);
    EXPECT_EQ(view->pos(), QPoint(0, 0));
    EXPECT_TRUE(popup->windowFlags().testFlag(Qt::Tool));
    EXPECT_EQ(WindowLevels::sharedInstance().level(popup), WindowLevel::Floating);
    const QList<QWidget*> order = WindowLevels::sharedInstance().stackingOrder();
    EXPECT_LT(order.indexOf(&parent), order.indexOf(popup));

    parent.setGeometry(150, 120, 400, 300);  // the client area; move() would place the frame
    EXPECT_EQ(popup->geometry(), QRect(300, 245, 100, 50));

    popup->close();  // closing detaches it
    EXPECT_FALSE(popup->isAttached());
    parent.setGeometry(100, 100, 400, 300);
    EXPECT_EQ(popup->geometry(), QRect(300, 245, 100, 50));
    WindowLevels::sharedInstance().setLevel(&parent, WindowLevel::Normal);
}

TEST(AttachedWindow, ArrowPointsAtTheAnchorFromTheFacingEdge)
{
    PinnedScreen screen(1000);
    auto* view = new QWidget;
    view->resize(100, 50);
    AttachedWindow::Options options = arrowOptions(AttachedWindow::Bottom);
    options.backgroundColor = Qt::red;
    options.borderWidth = 0;
    AttachedWindow popup(view, QPointF(500, 400), nullptr, options);
    ASSERT_EQ(popup.size(), QSize(104, 66));
    EXPECT_EQ(view->pos(), QPoint(2, 14));  // below the arrow, inside the margin

    const QImage image = popup.grab().toImage();
    EXPECT_EQ(QColor(image.pixel(52, 6)).rgb(), QColor(Qt::red).rgb());   // inside the arrow
    EXPECT_EQ(qAlpha(image.pixel(20, 6)), 0);                             // beside it
    EXPECT_EQ(qAlpha(image.pixel(0, 65)), 0);                             // rounded corner
    EXPECT_EQ(QColor(image.pixel(52, 40)).rgb(), QColor(Qt::red).rgb());  // body
}
