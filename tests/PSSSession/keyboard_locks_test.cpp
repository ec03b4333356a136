// The keyboard's lock keys on a private X server: Caps Lock set by xdotool is
// seen, turned off, and xset reads it off; without a display nothing happens.
#include "platform/KeyboardLocks.h"

#include "XTools.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using platform::KeyboardLocks;
using vqtest::capsLockOn;
using vqtest::runXTool;

class KeyboardLocksOnX : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string error;
        server = new vqtest::XvfbServer;
        ASSERT_TRUE(server->start(&error)) << error;
        server->exportEnvironment();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    static vqtest::XvfbServer* server;
};

vqtest::XvfbServer* KeyboardLocksOnX::server = nullptr;

TEST_F(KeyboardLocksOnX, CapsLockSetByTheKeyboardIsSeenAndTurnedOff)
{
    ASSERT_FALSE(capsLockOn()) << runXTool("xset q 2>&1");
    EXPECT_FALSE(KeyboardLocks::isCapsLockTheOnlyModifier());

    runXTool("xdotool key Caps_Lock");
    ASSERT_TRUE(capsLockOn()) << runXTool("xset q 2>&1");
    EXPECT_TRUE(KeyboardLocks::isCapsLockTheOnlyModifier());

    // A held Shift is a second modifier.
    runXTool("xdotool keydown Shift_L");
    EXPECT_FALSE(KeyboardLocks::isCapsLockTheOnlyModifier());
    runXTool("xdotool keyup Shift_L");
    EXPECT_TRUE(KeyboardLocks::isCapsLockTheOnlyModifier());

    EXPECT_TRUE(KeyboardLocks::turnCapsLockOff());
    EXPECT_FALSE(capsLockOn()) << runXTool("xset q 2>&1");
    EXPECT_FALSE(KeyboardLocks::isCapsLockTheOnlyModifier());
}

TEST_F(KeyboardLocksOnX, WithoutADisplayNothingHappens)
{
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    unsetenv("DISPLAY");
    EXPECT_FALSE(KeyboardLocks::isCapsLockTheOnlyModifier());
    EXPECT_FALSE(KeyboardLocks::turnCapsLockOff());
    setenv("DISPLAY", display.c_str(), 1);
}

} // namespace
