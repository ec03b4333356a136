// The controller's keyboard and input-trust services on a private X server:
// Caps Lock set with xdotool is turned off, and XTest makes input trusted.
#include "FakeConnLib.h"
#include "Veloquin/Controller/VeloquinMainController.h"
#include "XTools.h"

#include <gtest/gtest.h>

using vqtest::capsLockOn;
using vqtest::runXTool;

TEST(ControllerOnX, CapsLockIsTurnedOffAndInputIsTrusted)
{
    VeloquinMainController controller;
    runXTool("xdotool key Caps_Lock");
    ASSERT_TRUE(capsLockOn()) << runXTool("xset q 2>&1");
    controller.changeCapsLockStateToOff();
    EXPECT_FALSE(capsLockOn());
    EXPECT_TRUE(controller.checkAccessibility());
}
