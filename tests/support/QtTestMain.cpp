// Test main for Qt code: the application object on the offscreen platform and
// private XDG folders, so no test touches the user's settings or data.
#include "MainLoopWatch.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit());
    vqtest::WatchedApplication app(argc, argv);
    vqtest::installMainLoopWatchListener();
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
