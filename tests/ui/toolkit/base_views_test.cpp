#include "ToolkitTestUtil.h"

#include "ui/toolkit/ArrowViews.h"
#include "ui/toolkit/VQBubblePopupView.h"
#include "ui/toolkit/VeloquinHeaderView.h"
#include "ui/toolkit/VeloquinSliderViewBase.h"
#include "ui/toolkit/VeloquinSubViewBase.h"
#include "ui/toolkit/VeloquinViewBase.h"

#include <QSignalSpy>
#include <QTest>

using tktest::pixelAtYUp;

namespace {
const QColor kPieces[9] = {{}, Qt::red, Qt::green, Qt::blue, Qt::cyan, Qt::magenta, Qt::yellow, Qt::darkRed,
                           Qt::darkGreen};

void registerPieces(tktest::FixtureImages& images, const QString& base, int size)
{
    for (int n = 1; n <= 8; ++n)
        images.add(QStringLiteral("%1_%2").arg(base).arg(n, 2, 10, QLatin1Char('0')), kPieces[n], size, size);
}
}  // namespace

TEST(VeloquinViewBase, BorderStripsAndFillOfTenPointPiecesOnTwoHundredByHundred)
{
    tktest::FixtureImages images;
    registerPieces(images, "dash_frame", 10);
    VeloquinViewBase view(QRectF(0, 0, 200, 100), nullptr);
    view.setBorderWithImageFileName("dash_frame");

    EXPECT_EQ(view.topFrame(), QRectF(0, 90, 200, 10));
    EXPECT_EQ(view.leftFrame(), QRectF(0, 10, 10, 80));
    EXPECT_EQ(view.rightFrame(), QRectF(190, 10, 10, 80));
    EXPECT_EQ(view.botFrame(), QRectF(0, 0, 200, 10));
    EXPECT_EQ(view.fillFrame(), QRectF(10, 10, 180, 80));

    const QImage image = tktest::render(view, Qt::black);
    struct Probe {
        int x, y;
        QColor expected;
    };
    const Probe probes[] = {
        {5, 95, kPieces[1]},  {100, 95, kPieces[2]}, {195, 95, kPieces[3]}, {5, 50, kPieces[4]},
        {195, 50, kPieces[5]}, {5, 5, kPieces[6]},   {100, 5, kPieces[7]},  {195, 5, kPieces[8]},
        {100, 50, QColor(250, 250, 250)}, {11, 11, QColor(250, 250, 250)},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(QColor(pixelAtYUp(image, p.x, p.y)), p.expected) << "at " << p.x << "," << p.y;
}

TEST(VeloquinViewBase, WithoutBorderTheBackgroundFillsTheWholeView)
{
    VeloquinViewBase view(QRectF(0, 0, 50, 40), nullptr);
    view.setBackgroundColor(Qt::blue);
    const QImage image = tktest::render(view, Qt::black);
    EXPECT_EQ(QColor(pixelAtYUp(image, 0, 0)), QColor(Qt::blue));
    EXPECT_EQ(QColor(pixelAtYUp(image, 49, 39)), QColor(Qt::blue));
}

TEST(VeloquinViewBase, NewHeaderPiecesDrawInTheOldTopStripUntilTheFrameChanges)
{
    tktest::FixtureImages images;
    registerPieces(images, "dash_frame", 10);
    for (int n = 1; n <= 3; ++n)
        images.add(QStringLiteral("dash_frame_l_%1").arg(n, 2, 10, QLatin1Char('0')), Qt::gray, 20, 20);
    VeloquinViewBase view(QRectF(0, 0, 200, 100), nullptr);
    view.setBorderWithImageFileName("dash_frame");
    view.setHeaderImage("dash_frame_l");

    EXPECT_EQ(view.topFrame(), QRectF(0, 90, 200, 10));
    QImage image = tktest::render(view, Qt::black);
    EXPECT_EQ(QColor(pixelAtYUp(image, 100, 95)), QColor(Qt::gray));
    EXPECT_EQ(QColor(pixelAtYUp(image, 100, 85)), QColor(250, 250, 250));

    view.setFrameSize(QSizeF(200, 100));
    EXPECT_EQ(view.topFrame(), QRectF(0, 80, 200, 20));
    image = tktest::render(view, Qt::black);
    EXPECT_EQ(QColor(pixelAtYUp(image, 100, 85)), QColor(Qt::gray));
}

TEST(VeloquinViewBase, PointerEventsTravelToTheAttachedControllerOnly)
{
    struct Counter : QObject {
        int events = 0;
        bool event(QEvent* e) override
        {
            if (e->type() == QEvent::Enter || e->type() == QEvent::Leave)
                ++events;
            return QObject::event(e);
        }
    } controller;
    VeloquinViewBase view(QRectF(0, 0, 50, 40), nullptr);
    view.setViewController(&controller);
    tktest::sendEnter(view);
    tktest::sendLeave(view);
    EXPECT_EQ(controller.events, 2);

    view.setViewController(nullptr);
    tktest::sendEnter(view);
    EXPECT_EQ(controller.events, 2);
}

TEST(VeloquinSubViewBase, StripKeepsItsCapturedWidthAndIsBottomChoosesTheCaps)
{
    tktest::FixtureImages images;
    images.add("btn_bg_nor_01", Qt::red);
    images.add("btn_bg_nor_02", Qt::green);
    images.add("btn_bg_nor_03", Qt::blue);
    VeloquinSubViewBase strip(QRectF(0, 0, 100, 10), nullptr);
    EXPECT_FALSE(strip.isBottom()) << "made with a frame";
    EXPECT_TRUE(VeloquinSubViewBase().isBottom()) << "made without one";
    strip.setBackgroundWithImage("btn_bg_nor", false);

    QImage image = tktest::render(strip, Qt::black);
    EXPECT_EQ(QColor(pixelAtYUp(image, 2, 5)), QColor(Qt::green)) << "isBottom NO: the centre alone";
    EXPECT_EQ(QColor(pixelAtYUp(image, 97, 5)), QColor(Qt::green));

    strip.setIsBottom(true);
    image = tktest::render(strip, Qt::black);
    EXPECT_EQ(QColor(pixelAtYUp(image, 2, 5)), QColor(Qt::red));
    EXPECT_EQ(QColor(pixelAtYUp(image, 50, 5)), QColor(Qt::green));
    EXPECT_EQ(QColor(pixelAtYUp(image, 97, 5)), QColor(Qt::blue));

    strip.setFrameSize(QSizeF(300, 10));
    EXPECT_EQ(strip.selfFrame(), QRectF(0, 0, 100, 10));
    image = tktest::render(strip, Qt::black);
    EXPECT_EQ(QColor(pixelAtYUp(image, 97, 5)), QColor(Qt::blue));
    EXPECT_EQ(QColor(pixelAtYUp(image, 150, 5)), QColor(Qt::black));
}

TEST(VeloquinSliderCellBase, VerticalTrackAndLevelFollowTheKnob)
{
    const QRectF bar(0, 0, 20, 100);
    const QRectF knob(0, 40, 20, 20);
    EXPECT_EQ(VeloquinSliderCellBase::trackRect(bar, knob, Qt::Vertical), QRectF(8, 8, 4, 88));
    EXPECT_EQ(VeloquinSliderCellBase::levelRect(bar, knob, Qt::Vertical), QRectF(8, 8, 4, 42));
}

namespace {
struct DragHost : VeloquinHeaderViewDelegate {
    QRectF frame{100, 100, 300, 200};
    std::vector<bool> draggingFlags;
    std::vector<QPointF> deltas;
    bool dragging = false;
    void setIsDashboardDragging(bool d) override
    {
        dragging = d;
        draggingFlags.push_back(d);
    }
    QRectF windowFrame() const override { return frame; }
    void moveWindowByDragWithDeltaPoint(const QPointF& delta, const QRectF& original) override
    {
        deltas.push_back(delta);
        frame = original.translated(delta);
    }
    QRectF flexibleFrame(const QRectF& f) const override { return f.translated(0, -50); }
    void setWindowFrame(const QRectF& f) override { frame = f; }
};
}  // namespace

TEST(VeloquinHeaderView, DragMovesByThePointersDisplacementAndReleaseSnaps)
{
    DragHost host;
    VeloquinHeaderView header;
    header.setFrame(QRectF(0, 0, 200, 30));
    header.setDelegate(&host);

    QTest::mousePress(&header, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(&header, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(host.dragging);
    EXPECT_TRUE(host.deltas.empty());
    EXPECT_EQ(host.frame, QRectF(100, 50, 300, 200)) << "snapped to the flexible frame without a move";

    host.frame = {100, 100, 300, 200};
    QTest::mousePress(&header, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(&header, QPoint(30, 5));
    EXPECT_TRUE(host.dragging);
    ASSERT_EQ(host.deltas.size(), 1u);
    EXPECT_EQ(host.deltas[0], QPointF(20, 5)) << "y-up: moving up on screen is positive";
    QTest::mouseRelease(&header, Qt::LeftButton, {}, QPoint(30, 5));
    EXPECT_FALSE(host.dragging);
    EXPECT_EQ(host.frame, QRectF(120, 55, 300, 200));
}

TEST(VQBubblePopupView, FillsInsideTheCornersBeforeTheBorder)
{
    tktest::FixtureImages images;
    registerPieces(images, "call_popup_bg", 20);
    VQBubblePopupView bubble(QRectF(0, 0, 300, 120), nullptr);
    EXPECT_EQ(bubble.fillFrame(), QRectF(20, 20, 260, 81));

    const QImage image = tktest::render(bubble, Qt::black);
    EXPECT_EQ(QColor(pixelAtYUp(image, 150, 60)), QColor(250, 250, 250));
    EXPECT_EQ(QColor(pixelAtYUp(image, 150, 100)), kPieces[2]) << "the top row covers the fill's extra point";
    EXPECT_EQ(QColor(pixelAtYUp(image, 10, 110)), kPieces[1]);
    EXPECT_EQ(QColor(pixelAtYUp(image, 10, 60)), kPieces[4]);
    EXPECT_EQ(QColor(pixelAtYUp(image, 290, 60)), kPieces[5]);
    EXPECT_EQ(QColor(pixelAtYUp(image, 290, 10)), kPieces[8]);
}

TEST(ArrowViews, ImageKeepsItsWidthAndStretchesToTheViewsHeight)
{
    tktest::FixtureImages images;
    images.add("bubble_popup_bg_06", Qt::red, 10, 10);
    LeftArrowView arrow;
    arrow.setFrame(QRectF(0, 0, 30, 50));
    const QImage image = tktest::render(arrow, Qt::black);
    EXPECT_EQ(arrow.leftFrame(), QRectF(0, 0, 10, 50));
    EXPECT_EQ(QColor(pixelAtYUp(image, 5, 2)), QColor(Qt::red));
    EXPECT_EQ(QColor(pixelAtYUp(image, 5, 47)), QColor(Qt::red));
    EXPECT_EQ(QColor(pixelAtYUp(image, 20, 25)), QColor(Qt::black));
}

TEST(VQBubblePopupMainWindow, BorderlessButBecomesTheActiveWindow)
{
    VQBubblePopupMainWindow window;
    EXPECT_TRUE(window.canBecomeKeyWindow());
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    window.resize(100, 60);
    window.show();
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
}
