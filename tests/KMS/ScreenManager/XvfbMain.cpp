// Test main of the capture tests: a private 1440 x 900 Xvfb and Qt on xcb.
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
    if (!xvfb.start(&error, 1440, 900)) {
        std::fprintf(stderr, "no X server for the tests: %s\n", error.c_str());
        return 1;
    }
    xvfb.exportEnvironment();
    qputenv("QT_QPA_PLATFORM", "xcb");
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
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
