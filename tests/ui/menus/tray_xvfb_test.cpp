// The status-bar item on a private X server with a real tray host (trayer):
// the icon shows once a host is there and a click opens the menu.
#include "ui/menus/MenuBarController.h"
#include "ui/menus/MenuServices.h"

#include "QtTestUtil.h"
#include "XTools.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

TEST(TrayXvfb, IconShowsWithAHostAndAClickOpensTheMenu)
{
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
        GTEST_SKIP() << "trayer is not installed";
    MenuBarController::Environment env;
    env.checkFireWall = [](auto answer) { answer(false); };
    MenuBarController bar(env);
    EXPECT_FALSE(bar.trayIcon()) << "no host yet: no icon, but a menu";
    EXPECT_FALSE(bar.barMenu()->actions().isEmpty());

    QProcess trayer;
    trayer.start(QStringLiteral("trayer"), {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                                            "120", "--height", "32", "--SetDockType", "false"});
    ASSERT_TRUE(trayer.waitForStarted(5000));
    ASSERT_TRUE(vqtest::spinUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 8000));
    // The icon comes with the next rebuild.
    bar.mainStateChanged(0);
    ASSERT_TRUE(bar.trayIcon());
    // Docked into trayer's panel at the top right, away from the origin.
    ASSERT_TRUE(vqtest::spinUntil([&] { return bar.trayIcon()->geometry().x() > 100; }, 8000))
        << "icon at " << bar.trayIcon()->geometry().x() << "," << bar.trayIcon()->geometry().y();
    const QPoint centre = bar.trayIcon()->geometry().center();
    bool activated = false;
    QObject::connect(bar.trayIcon(), &QSystemTrayIcon::activated, [&activated] { activated = true; });
    vqtest::spinFor(300);
    vqtest::runXTool("xdotool mousemove " + std::to_string(centre.x()) + " " + std::to_string(centre.y()) +
                     " click 1 >/dev/null 2>&1");
    EXPECT_TRUE(vqtest::spinUntil([&] { return bar.barMenu()->isVisible(); }, 5000))
        << "icon at " << centre.x() << "," << centre.y() << (activated ? ", activated" : ", never activated");
    bar.barMenu()->hide();
    trayer.terminate();
    if (!trayer.waitForFinished(3000))
        trayer.kill();
    trayer.waitForFinished(3000);
}
