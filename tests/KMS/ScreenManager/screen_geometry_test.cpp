// The virtual-screen model on fixed display frames: placement, entry and exit
// points, clamping and containment, with the worked numbers of a 1440 x 900
// display and a 1080 x 1920 phone; a real display's frame through the flip.
#include "KMS/ScreenManager/KMSActualScreen.h"
#include "KMS/ScreenManager/ZRCoordinateUtil.h"
#include "platform/ViewGeometry.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

namespace {

const QRectF kDisplay(0, 0, 1440, 900);
const QSizeF kPhone(1080, 1920);

TEST(ScreenGeometry, WorkedNumbers)
{
    KMSActualScreen display(kDisplay);
    display.setVirtualScreenSize(kPhone);
    auto left = display.leftVirtualScreen();
    auto right = display.rightVirtualScreen();
    ASSERT_TRUE(left && right);

    struct Case {
        const char* what;
        QRectF actual;
        QRectF expected;
    } frames[] = {
        {"right frame", right->frame(), QRectF(1440, 0, 506.25, 900)},
        {"left frame", left->frame(), QRectF(-506.25, 0, 506.25, 900)},
        {"right strip", right->boundaryRect(), QRectF(1440, 0, 1, 900)},
        {"left strip", left->boundaryRect(), QRectF(-1, 0, 1, 900)},
    };
    for (const Case& c : frames)
        EXPECT_EQ(c.actual, c.expected) << c.what;

    struct Entry {
        QPointF global;
        KMSVirtualScreen* screen;
        QPointF phone;
    } entries[] = {
        {{1442, 450}, right.get(), {0, 960}},
        {{-2, 225}, left.get(), {1080, 480}},
        {{720, 450}, nullptr, {-7, -7}},   // on the display: none, entry point untouched
        {{1440, 450}, nullptr, {-7, -7}},  // the first column past the edge is not beyond it
    };
    for (const Entry& e : entries) {
        QPointF phone(-7, -7);
        EXPECT_EQ(display.virtualScreenForLocation(e.global, &phone), e.screen) << e.global.x();
        EXPECT_EQ(phone, e.phone) << e.global.x();
    }

    struct Clamp {
        QPointF in, out;
    } clamps[] = {{{-3, 2500}, {0, 1919}}, {{1080, 0}, {1079, 0}}, {{500, 700}, {500, 700}}};
    for (const Clamp& c : clamps)
        EXPECT_EQ(right->insidePoint(c.in), c.out);

    struct Exit {
        KMSVirtualScreen* screen;
        QPointF phone;
        bool leaves;
        QPointF landing;
    } exits[] = {
        {right.get(), {-1, 960}, true, {1439, 450}},
        {right.get(), {1080, 960}, false, {}},   // far side holds
        {right.get(), {500, -1}, false, {}},     // top holds
        {right.get(), {500, 1920}, false, {}},   // bottom holds
        {right.get(), {500, 960}, false, {}},    // inside
        {left.get(), {1080, 480}, true, {0, 225}},
        {left.get(), {-1, 480}, false, {}},
    };
    for (const Exit& e : exits) {
        QPointF landing;
        KMSActualScreen* to = e.screen->actualScreenForPoint(e.phone, &landing);
        EXPECT_EQ(to != nullptr, e.leaves) << e.phone.x() << "," << e.phone.y();
        if (e.leaves) {
            EXPECT_EQ(to, &display);
            EXPECT_EQ(landing, e.landing);
            EXPECT_EQ(e.screen->actualScreenForPoint(e.phone), &display) << "without an out point";
        }
    }
}

TEST(ScreenGeometry, ContainmentIsOpenAtTheTopAndClosedAtTheBottom)
{
    KMSActualScreen display(kDisplay);
    struct Case {
        QPointF p;
        bool inside;
    } cases[] = {{{0, 0}, false}, {{0, 1}, true}, {{0, 900}, true}, {{1439, 450}, true},
                 {{1440, 450}, false}, {{-1, 450}, false}, {{10, 901}, false}};
    for (const Case& c : cases)
        EXPECT_EQ(display.containsLocation(c.p), c.inside) << c.p.x() << "," << c.p.y();
}

TEST(ScreenGeometry, VirtualScreensNeedAPhoneSizeAndSurviveTheSameSize)
{
    KMSActualScreen display(kDisplay);
    for (QSizeF size : {QSizeF(0, 0), QSizeF(1080, 0), QSizeF(0, 1920), QSizeF(-1080, 1920)}) {
        display.setVirtualScreenSize(size);
        EXPECT_FALSE(display.leftVirtualScreen()) << size.width() << "x" << size.height();
        EXPECT_FALSE(display.rightVirtualScreen());
        EXPECT_EQ(display.virtualScreenForLocation({1442, 450}), nullptr);
    }
    display.setVirtualScreenSize(kPhone);
    const auto right = display.rightVirtualScreen();
    display.setVirtualScreenSize(kPhone);
    EXPECT_EQ(display.rightVirtualScreen(), right) << "same size keeps the object";
    display.setVirtualScreenSize(QSizeF(720, 1280));
    EXPECT_NE(display.rightVirtualScreen(), right) << "another size replaces it";
    EXPECT_EQ(display.rightVirtualScreen()->virtualScreenSize(), QSizeF(720, 1280));
}

TEST(ScreenGeometry, DescriptionsNameSideDisplayAndFrame)
{
    KMSActualScreen display(kDisplay);
    display.setVirtualScreenSize(kPhone);
    EXPECT_EQ(display.description(), QStringLiteral("Actual Screen @ {{0, 0}, {1440, 900}}"));
    EXPECT_EQ(display.rightVirtualScreen()->description(),
              QStringLiteral("Right of Actual Screen @ {{0, 0}, {1440, 900}}, virtualScreenSize:{1080, 1920}, "
                             "frame:{{1440, 0}, {506.25, 900}}"));
}

TEST(ScreenGeometry, CoordinateFlipAboutTheFirstScreen)
{
    platform::geometry::setPrimaryScreenHeightForTesting(0);
    EXPECT_EQ(ZRCoordinateUtil::screenPointFromGlobalPoint(10, 20), QPointF(10, -20));
    platform::geometry::setPrimaryScreenHeightForTesting(900);
    EXPECT_EQ(ZRCoordinateUtil::screenPointFromGlobalPoint(10, 20), QPointF(10, 880));
    EXPECT_EQ(ZRCoordinateUtil::screenRectFromGlobalRect(QRectF(0, 100, 50, 200)), QRectF(0, 600, 50, 200));
    EXPECT_EQ(ZRCoordinateUtil::screenRectFromGlobalRect(ZRCoordinateUtil::screenRectFromGlobalRect(QRectF(3, 4, 5, 6))),
              QRectF(3, 4, 5, 6));
    // A display's frame goes to screen coordinates and back through the same
    // flip: the model keeps the display's top-left frame whatever the flip line.
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    for (double height : {0.0, 900.0, 1234.0}) {
        platform::geometry::setPrimaryScreenHeightForTesting(height);
        EXPECT_EQ(KMSActualScreen(screen).frame(), QRectF(screen->geometry())) << height;
    }
    platform::geometry::setPrimaryScreenHeightForTesting(-1);
}

}  // namespace
