// Full screen on a private Xvfb of two screens (Xinerama): the window covers
// the second screen and the turn's snapshot shows the picture; presses and
// releases from the X server reach the phone only as whole touches.
#include "PSSWindowFixture.h"

#include "PSSSession/PSSInputNotifications.h"
#include "PSSSession/PSSSessionNotifications.h"
#include "PSSWindow/MouseCapturingView.h"
#include "PSSWindow/PSSFullScreenWindowController.h"
#include "platform/ViewGeometry.h"

#include "QtTestUtil.h"
#include "XTools.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <cstdlib>

#include <gtest/gtest.h>

using namespace psswindowtest;

namespace {

// A picture the snapshot can be checked against.
class RedView : public platform::View {
public:
    using platform::View::View;

protected:
    void drawContent(QPainter& painter) override { painter.fillRect(bounds(), Qt::red); }
};

struct RedSurface : PSSVideoSurface {
    explicit RedSurface(QWidget* parent) : m_view(new RedView(parent)) {}
    QWidget* view() const override { return m_view; }
    QPointer<QWidget> m_view;
};

struct SecondScreen : RecordingServices {
    QRectF frame;
    QRectF recentlyScreenFrame() const override { return frame; }
};

// A mirroring window in the mirrored state, and full screen over it.
struct MirroringOnX {
    PSSWindowController mirroring;
    PSSFullScreenWindowController fullScreen;

    MirroringOnX(RecordingServices& services, PSSWindowViews views, bool windowManagerFullScreen)
        : mirroring(PSSWindowController::Environment{.services = &services, .views = std::move(views)})
        , fullScreen(PSSFullScreenWindowController::Environment{.mirroringWindow = [this] { return &mirroring; },
                                                                .services = &services,
                                                                .bubbleWindows = {},
                                                                .windowManagerFullScreen = windowManagerFullScreen,
                                                                .turnEndTimeout = 0.2})
    {
        mirroring.setConnectionInfo(phoneConnection());
        mirroring.showWindowWithReposition();
        mirroring.setState(2);
    }
};

} // namespace

TEST(FullScreenXvfb, CoversTheSecondScreenAndSnapsThePicture)
{
    // Xinerama joins the server's two screens; Qt reads monitors from RandR, so
    // the two halves are named as monitors too.
    if (QGuiApplication::screens().size() < 2) {
        vqtest::runXTool("xrandr --setmonitor vq-left 1440/381x900/238+0+0 none >/dev/null 2>&1");
        vqtest::runXTool("xrandr --setmonitor vq-right 1440/381x900/238+1440+0 none >/dev/null 2>&1");
        vqtest::spinUntil([] { return QGuiApplication::screens().size() >= 2; }, 3000);
    }
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() < 2)
        GTEST_SKIP() << "the X server shows one screen";
    SecondScreen services;
    services.frame = platform::geometry::qtToGlobal(QRectF(screens[1]->geometry()));
    PSSWindowViews views;
    views.videoSurface = [](QWidget* parent) { return std::make_unique<RedSurface>(parent); };
    MirroringOnX x(services, std::move(views), true);
    PSSFullScreenWindowController& fullScreen = x.fullScreen;
    fullScreen.showWindow();
    ASSERT_TRUE(vqtest::spinUntil([&] { return fullScreen.window()->isVisible(); }, 5000));
    EXPECT_TRUE(vqtest::spinUntil([&] { return fullScreen.window()->geometry() == screens[1]->geometry(); }, 5000))
        << "window at " << fullScreen.window()->geometry().x() << "," << fullScreen.window()->geometry().y();

    // The phone's own turn snaps the window; the picture is in the middle of it.
    fullScreen.fullRotateWhenAuto();
    const QImage snapshot = fullScreen.capturedImage();
    ASSERT_FALSE(snapshot.isNull());
    const QPoint middle(snapshot.width() / 2, snapshot.height() / 2);
    EXPECT_EQ(QColor(snapshot.pixel(middle)), QColor(Qt::red));
    ASSERT_TRUE(vqtest::spinUntil([&] { return !fullScreen.isRotating(); }, 3000));
    fullScreen.close();
}

namespace {

// The mirroring window's services wired to the full-screen window, as the program does.
struct FullScreenOnFirstScreen : RecordingServices {
    PSSFullScreenWindowController* fullScreen = nullptr;
    QRectF recentlyScreenFrame() const override
    {
        return platform::geometry::qtToGlobal(QRectF(QGuiApplication::screens().first()->geometry()));
    }
    bool isFullScreenActive() const override { return fullScreen && fullScreen->activateFullScreen(); }
    bool isFullScreenButtonsHidden() const override { return fullScreen && fullScreen->isHide(); }
    void showFullScreenButtons() override
    {
        fullScreen->shouldHideAllFullButtons(false);
        fullScreen->shouldOptimizeRect();
    }
};

QString pointerAt(const QPoint& p) { return QStringLiteral("mousemove %1 %2").arg(p.x()).arg(p.y()); }

bool xdotool(const QString& arguments)
{
    return std::system(("xdotool " + arguments + " >/dev/null 2>&1").toLocal8Bit().constData()) == 0;
}

} // namespace

TEST(FullScreenXvfb, TheReleaseThatBringsTheColumnBackTouchesNothing)
{
    FullScreenOnFirstScreen services;
    PSSWindowViews views = plainViews();
    views.inputView = [](QWidget* parent) { return new MouseCapturingView(nullptr, nullptr, parent); };
    MirroringOnX x(services, std::move(views), false);
    PSSFullScreenWindowController& fullScreen = x.fullScreen;
    services.fullScreen = &fullScreen;
    fullScreen.showWindow();
    ASSERT_TRUE(vqtest::spinUntil([&] { return fullScreen.window()->isVisible(); }, 5000));
    vqtest::spinFor(200);

    namespace N = PSSInputNotification;
    namespace S = PSSSessionNotification;
    NotificationLog phone({N::MouseDown, N::MouseMove, N::MouseUp, S::MouseRightDown, S::MouseRightUp});
    ZRButton* hide = fullScreen.fullHideButton();
    ASSERT_TRUE(xdotool(pointerAt(hide->mapToGlobal(hide->rect().center())) + QStringLiteral(" click 1")));
    ASSERT_TRUE(vqtest::spinUntil([&] { return fullScreen.isHide(); }, 5000)) << "the hide button did not hide";

    // Pressed on the picture, dragged and let go: only the column comes back.
    QWidget* input = fullScreen.mouseCapturingView();
    const QPoint middle = input->mapToGlobal(input->rect().center());
    ASSERT_TRUE(xdotool(pointerAt(middle) + QStringLiteral(" mousedown 1 ") + pointerAt(middle + QPoint(30, 40)) +
                        QStringLiteral(" ") + pointerAt(middle + QPoint(60, 80)) + QStringLiteral(" mouseup 1")));
    ASSERT_TRUE(vqtest::spinUntil([&] { return !fullScreen.isHide(); }, 5000)) << "the column did not come back";
    vqtest::spinFor(300);
    EXPECT_TRUE(phone.names.isEmpty()) << "the phone got " << phone.names.join(u' ').toStdString();
    EXPECT_TRUE(fullScreen.returnSizeButton()->isVisible());

    // With the column shown, a click on the picture is a whole touch; the
    // right button goes to the picture once each way.
    phone.clear();
    ASSERT_TRUE(xdotool(pointerAt(middle) + QStringLiteral(" click 1 click 3")));
    ASSERT_TRUE(vqtest::spinUntil([&] { return phone.names.size() >= 4; }, 5000));
    vqtest::spinFor(200);
    EXPECT_EQ(phone.names.join(u' ').toStdString(),
              QStringList({N::MouseDown, N::MouseUp, S::MouseRightDown, S::MouseRightUp}).join(u' ').toStdString());
    fullScreen.close();
    services.fullScreen = nullptr;
}
