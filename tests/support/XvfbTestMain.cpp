// Test main for code that needs a real display: a private Xvfb, Qt on its
// xcb platform with software OpenGL (llvmpipe), and private XDG folders.
#include "XvfbServer.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv)
{
    vqtest::XvfbServer xvfb;
    std::string error;
    if (!xvfb.start(&error)) {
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
        QApplication app(argc, argv);
        ::testing::InitGoogleMock(&argc, argv);
        rc = RUN_ALL_TESTS();
    }
    xvfb.stop();
    return rc;
}
