// Full screen on the second of two screens of a private Xvfb (Xinerama): the
// window covers that screen and the turn's snapshot shows the picture.
#include "PSSWindowFixture.h"

#include "PSSWindow/PSSFullScreenWindowController.h"
#include "platform/ViewGeometry.h"

#include "QtTestUtil.h"
#include "XTools.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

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
    PSSWindowController::Environment env;
    env.services = &services;
    env.views.videoSurface = [](QWidget* parent) { return std::make_unique<RedSurface>(parent); };
    PSSWindowController mirroring(env);
    mirroring.setConnectionInfo(phoneConnection());
    mirroring.showWindowWithReposition();
    mirroring.setState(2);

    PSSFullScreenWindowController::Environment fsEnv;
    fsEnv.mirroringWindow = [&mirroring] { return &mirroring; };
    fsEnv.services = &services;
    fsEnv.turnEndTimeout = 0.2;
    PSSFullScreenWindowController fullScreen(fsEnv);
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
