// Sizing of the mirroring window and its content frame, and the one-time
// announcement of the OpenGL drawing mode.
#include "PSSWindow/PSSUtil.h"
#include "PSSWindow/PSSWindowGeometry.h"
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

namespace {

using placement::ScreenRecord;
namespace G = PSSWindowGeometry;

const ScreenRecord kMain{QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 900)};
const ScreenRecord kRight{QRectF(1440, 0, 1920, 1200), QRectF(1440, 0, 1920, 1170)};

TEST(PSSWindowGeometry, SizeFromTheStoredScale)
{
    EXPECT_EQ(G::windowSize(G::kBaseHeight, 0, 900, 0.5), QSizeF(342, 649.8f));
    EXPECT_EQ(G::windowSize(G::kQuillBaseHeight, 0, 900, 0.5), QSizeF(342, 734));
    EXPECT_EQ(G::windowSize(G::kBaseHeight, -1, 900, 0.5), QSizeF(342, 649.8f));
    const QSizeF half = G::windowSize(G::kBaseHeight, 0.5f, 900, 0.5);
    EXPECT_FLOAT_EQ(float(half.width()), 171);
    EXPECT_FLOAT_EQ(float(half.height()), 324.9f);
    // Taller than the screen: the screen's height and the picture's ratio.
    EXPECT_EQ(G::windowSize(G::kBaseHeight, 2, 900, 0.526), QSizeF(0.526 * 900, 900));
}

TEST(PSSWindowGeometry, FirstFrameFindsTheScreenOfItsOrigin)
{
    G::InitialFrameInput in;
    in.storedRatio = 2;
    in.viewRatio = 0.5;
    in.currentWindowSize = QSizeF(342, 649.8);
    in.screens = {kMain, kRight};
    in.mainScreen = kMain;

    // No saved frame: centred on the main screen's visible size.
    G::InitialFrame f = G::initialFrame(in);
    EXPECT_EQ(f.frame.topLeft(), QPointF((1440 - 342) / 2.0, (900 - 649.8) / 2.0));
    EXPECT_EQ(f.frame.size(), QSizeF(450, 900));
    EXPECT_EQ(f.targetScreen, kMain);

    // A saved origin on the taller screen: its limit.
    in.savedOrigin = QPointF(1500, 100);
    f = G::initialFrame(in);
    EXPECT_EQ(f.frame, QRectF(1500, 100, 0.5 * 1170, 1170));
    EXPECT_EQ(f.targetScreen, kRight);

    // A saved origin on no screen: the main screen's limit.
    in.savedOrigin = QPointF(-5000, -5000);
    f = G::initialFrame(in);
    EXPECT_EQ(f.frame, QRectF(-5000, -5000, 450, 900));
    EXPECT_EQ(f.targetScreen, kMain);
}

TEST(PSSWindowGeometry, WithoutAMainScreenTheStoredScaleHasNoHeightLimit)
{
    G::InitialFrameInput in;
    in.storedRatio = 0.5f;
    in.viewRatio = 0.5;
    in.currentWindowSize = QSizeF(342, 649.8);
    G::InitialFrame f = G::initialFrame(in);
    EXPECT_FLOAT_EQ(float(f.frame.width()), 171);
    EXPECT_FLOAT_EQ(float(f.frame.height()), 324.9f);
    EXPECT_FALSE(f.targetScreen.has_value());

    in.storedRatio = 0;
    EXPECT_EQ(G::initialFrame(in).frame.size(), QSizeF(342, 649.8f));
}

TEST(PSSWindowGeometry, SquareAndFittedFrames)
{
    const QRectF window(100, 100, 342, 650);
    // A landscape tablet squares on the skin's width, everything else on its height.
    EXPECT_EQ(G::squareFrame(window, QSizeF(500, 300), true), QRectF(100 - 79, 100 + 75, 500, 500));
    EXPECT_EQ(G::squareFrame(window, QSizeF(500, 300), false), QRectF(100 + 21, 100 + 175, 300, 300));

    const QRectF square(0, 0, 650, 650);
    EXPECT_EQ(G::fitToContentFrame(square, QSizeF(342, 650), 0), QRectF(154, 0, 342, 650));
    // Degree 1: the skin's height becomes the width, about the same centre.
    EXPECT_EQ(G::fitToContentFrame(square, QSizeF(342, 650), 1), QRectF(0, 154, 650, 342));
}

TEST(PSSUtil, ContentFrameExamples)
{
    EXPECT_EQ(PSSUtil::findFrameForContentView({400, 800}, QRectF(0, 0, 1440, 900), 0.5f, false, 0),
              QRectF(0, 0, 400, 800));
    // The width compared with the visible height: S = 1400.
    EXPECT_EQ(PSSUtil::findFrameForContentView({800, 1600}, QRectF(0, 0, 1440, 700), 0.5f, false, 0),
              QRectF(50, 100, 700, 1400));
    // Landscape content and the turned frame about its origin.
    EXPECT_EQ(PSSUtil::findFrameForContentView({800, 400}, QRectF(0, 0, 1440, 900), 2.0f, false, 0),
              QRectF(0, 0, 800, 400));
    EXPECT_EQ(PSSUtil::findFrameForContentView({800, 800}, QRectF(0, 0, 1440, 900), 0.5f, true, 0),
              QRectF(800, 200, 400, 800));
    // A window on no screen keeps its content rather than shrinking it to nothing.
    EXPECT_EQ(PSSUtil::findFrameForContentView({400, 800}, QRectF(), 0.5f, false, 0), QRectF(0, 0, 400, 800));
}

TEST(PSSUtil, ScreenOfAPointAndSmallHelpers)
{
    const QList<QRectF> frames{QRectF(0, 0, 100, 100), QRectF(100, 0, 100, 100)};
    const QList<QRectF> visible{QRectF(0, 0, 100, 90), QRectF(100, 0, 100, 80)};
    EXPECT_EQ(PSSUtil::findCurrentScreenFrameWithPoint({150, 50}, frames, visible), visible[1]);
    EXPECT_EQ(PSSUtil::findCurrentScreenFrameWithPoint({500, 500}, frames, visible), visible[1]);
    EXPECT_EQ(PSSUtil::findCurrentScreenFrameWithPoint({5, 5}, {}, {}), QRectF());
    EXPECT_EQ(PSSUtil::findDeltaPointWithPreviousePoint({1, 2}, {4, 8}), QPointF(3, 6));
    EXPECT_DOUBLE_EQ(PSSUtil::findRadianFromAngle(180), M_PI);
}

TEST(PSSUtil, AnnouncesOpenGLOnce)
{
    PSSUtil::resetForTesting();
    int posted = 0;
    QVariant object;
    platform::NotificationCenter::defaultCenter().addObserver(
        &posted, QStringLiteral("UpdateVideoDecodeMode"), [&](const platform::Notification& n) {
            ++posted;
            object = n.userInfo.value(QStringLiteral("object"));
        });
    EXPECT_EQ(PSSUtil::sharedInstance().videoDecodeMode(), 100);
    PSSUtil::sharedInstance().changeModeToOpenGL();
    PSSUtil::sharedInstance().changeModeToOpenGL();
    platform::NotificationCenter::defaultCenter().removeObserver(&posted);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(object.toInt(), 1);
    EXPECT_EQ(PSSUtil::sharedInstance().videoDecodeMode(), 1);
}

} // namespace
