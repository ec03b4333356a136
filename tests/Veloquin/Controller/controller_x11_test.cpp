// The controller's keyboard and input-trust services on a private X server:
// Caps Lock set with xdotool is turned off, and XTest makes input trusted.
#include "FakeConnLib.h"
#include "Veloquin/Controller/VeloquinMainController.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace {

std::string run(const std::string& command)
{
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return {};
    std::string output;
    std::array<char, 256> buffer{};
    while (fgets(buffer.data(), int(buffer.size()), pipe.get()))
        output += buffer.data();
    return output;
}

bool capsLockOn() { return run("xset q 2>&1").find("Caps Lock:   on") != std::string::npos; }

} // namespace

TEST(ControllerOnX, CapsLockIsTurnedOffAndInputIsTrusted)
{
    VeloquinMainController controller;
    run("xdotool key Caps_Lock");
    ASSERT_TRUE(capsLockOn()) << run("xset q 2>&1");
    controller.changeCapsLockStateToOff();
    EXPECT_FALSE(capsLockOn());
    EXPECT_TRUE(controller.checkAccessibility());
}
