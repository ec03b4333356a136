// Test main for code that needs a real display: a private Xvfb, Qt on its
// xcb platform with software OpenGL (llvmpipe), and private XDG folders.
// VQ_XVFB_SCREEN ("WIDTHxHEIGHT") picks another screen size, VQ_XVFB_SCREENS
// a number of such screens side by side (Xinerama).
#include "MainLoopWatch.h"
#include "XvfbServer.h"

#include <QApplication>
#include <QByteArrayList>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv)
{
    int width = 1280;
    int height = 1024;
    const QByteArrayList size = qgetenv("VQ_XVFB_SCREEN").split('x');
    if (size.size() == 2 && size[0].toInt() > 0 && size[1].toInt() > 0) {
        width = size[0].toInt();
        height = size[1].toInt();
    }
    vqtest::XvfbServer xvfb;
    xvfb.setScreenCount(qEnvironmentVariableIntValue("VQ_XVFB_SCREENS"));
    std::string error;
    if (!xvfb.start(&error, width, height)) {
        std::fprintf(stderr, "no X server for the tests: %s\n", error.c_str());
        return 1;
    }
    xvfb.exportEnvironment();
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit());
    int rc = 0;
    {
        vqtest::WatchedApplication app(argc, argv);
        vqtest::installMainLoopWatchListener();
        ::testing::InitGoogleMock(&argc, argv);
        rc = RUN_ALL_TESTS();
    }
    xvfb.stop();
    return rc;
}
