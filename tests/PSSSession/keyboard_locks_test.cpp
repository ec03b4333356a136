// The keyboard's lock keys on a private X server: Caps Lock set by xdotool is
// seen, turned off, and xset reads it off; without a display nothing happens.
#include "platform/KeyboardLocks.h"

#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using platform::KeyboardLocks;

// Runs a command of the X tools and answers its output; nothing when it fails.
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
    ASSERT_FALSE(capsLockOn()) << run("xset q 2>&1");
    EXPECT_FALSE(KeyboardLocks::isCapsLockTheOnlyModifier());

    run("xdotool key Caps_Lock");
    ASSERT_TRUE(capsLockOn()) << run("xset q 2>&1");
    EXPECT_TRUE(KeyboardLocks::isCapsLockTheOnlyModifier());

    // A held Shift is a second modifier.
    run("xdotool keydown Shift_L");
    EXPECT_FALSE(KeyboardLocks::isCapsLockTheOnlyModifier());
    run("xdotool keyup Shift_L");
    EXPECT_TRUE(KeyboardLocks::isCapsLockTheOnlyModifier());

    EXPECT_TRUE(KeyboardLocks::turnCapsLockOff());
    EXPECT_FALSE(capsLockOn()) << run("xset q 2>&1");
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
