// What the connection-library client learns from the application: the USB
// support check, sleep, and whether a connection shows the dashboard.
#include "AppDoubles.h"
#include "LoopbackConnection.h"

#include "app/AppConnectivityEnvironment.h"
#include "app/NortavoUSBDriverManager.h"
#include "app/VeloquinSleepWake.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

TEST(AppConnectivityEnvironment, AnswersFromTheDriverCheckSleepAndTheDashboard)
{
    apptest::LoopbackConnection connection;
    apptest::Log log;
    apptest::MainWindowDouble window{log};
    apptest::UserManagerDouble userManager{log};
    QTemporaryDir rules;
    VQUSBDriverPaths paths;
    paths.udevRulesFolders = {rules.path()};
    NortavoUSBDriverManager driver(paths, &userManager, {}, {});
    VeloquinSleepWake sleepWake(connection.controller, &window, nullptr);
    AppConnectivityEnvironment environment(connection.controller, &driver, &sleepWake, &window);

    EXPECT_FALSE(environment.isDriverInstalled());
    QFile(rules.path() + "/70-vq-conn-phone.rules").open(QIODevice::WriteOnly);
    userManager.active = true;
    EXPECT_TRUE(environment.isDriverInstalled());

    EXPECT_FALSE(environment.isSleeping());
    sleepWake.receiveSleepNote();
    EXPECT_TRUE(environment.isSleeping());

    connection.controller->setChangeConnectionType(2);
    EXPECT_EQ(environment.changeConnectionType(), 2);

    // The dashboard counts only while a connection is up.
    window.dashboard = true;
    EXPECT_FALSE(environment.isDashboardShown());
    connection.controller->startWithConnectionInfo(connection.info);
    ASSERT_TRUE(connection.connected());
    EXPECT_TRUE(environment.isDashboardShown());
    window.dashboard = false;
    EXPECT_FALSE(environment.isDashboardShown());
}

} // namespace
