// Sleep and wake without a connection: the flag, the delayed restart, the
// hotspot reset, the first-launch view and the start-app search.
#include "AppDoubles.h"
#include "LoopbackConnection.h"

#include "app/VeloquinSleepWake.h"

#include <gtest/gtest.h>

namespace {

// The test bed that the cases below share. Both doubles and the search callback write to the one
// appLog, so a single list comparison checks which calls were made and their order across window,
// hotspot and library. Members are destroyed in reverse order, so sleepWake goes first, while the
// doubles and the flag its callbacks read still exist.
struct Idle : apptest::LoopbackConnection {
    apptest::Log appLog;
    apptest::MainWindowDouble window{appLog};
    apptest::HotspotDouble hotspot{appLog};
    bool libraryRunning = false;
    std::unique_ptr<VeloquinSleepWake> sleepWake;

    Idle()
    {
        sleepWake = std::make_unique<VeloquinSleepWake>(
            controller, &window, &hotspot,
            VeloquinSleepWake::AutoConnect{[this] { return libraryRunning; },
                                           [this] { appLog.add("library.startSearch"); }});
        sleepWake->setTiming({0.2, 0.05, 0.05});
        // The setting outlives a single Idle, so a value left by an earlier test, even one cut
        // short by a failed ASSERT, would add window entries to the log.
        platform::UserDefaults::standardUserDefaults().removeObject("StartAtLogIn");
    }
};

TEST(VeloquinSleepWake, SleepWhileIdleIsDoneAtOnceAndWakeRestartsLater)
{
    Idle idle;
    int done = 0;
    idle.sleepWake->receiveSleepNote([&] { ++done; });
    EXPECT_TRUE(idle.sleepWake->isSleeping());
    EXPECT_FALSE(idle.sleepWake->isPssAfterSleeping());
    // No event loop has run since the call, so the callback must have come from inside
    // receiveSleepNote.
    EXPECT_EQ(done, 1);

    idle.sleepWake->receiveWakeNote();
    EXPECT_FALSE(idle.sleepWake->isSleeping());
    EXPECT_TRUE(idle.sleepWake->isRestartPending());
    EXPECT_TRUE(idle.appLog.lines().isEmpty()) << "the restart waits for its delay";
    ASSERT_TRUE(vqtest::spinUntil([&] { return idle.appLog.contains("library.startSearch"); }));
    // libraryRunning stays false here, yet the search is still asked for; without StartAtLogIn no
    // window entry appears.
    EXPECT_EQ(idle.appLog.lines(), (QStringList{"hotspot.connectionType 2", "hotspot.state 0", "library.startSearch"}));
}

TEST(VeloquinSleepWake, TheRestartAsksARunningLibraryAtOnceAndShowsTheWindowWhenStartingAtLogin)
{
    Idle idle;
    idle.libraryRunning = true;
    platform::UserDefaults::standardUserDefaults().setBool("StartAtLogIn", true);
    idle.sleepWake->restartVeloquinUSBMode();
    // Nothing spins before this check, so all five entries must be logged within the call itself.
    EXPECT_EQ(idle.appLog.lines(), (QStringList{"hotspot.connectionType 2", "hotspot.state 0", "window.show",
                                                "window.initializeFirstLaunch", "library.startSearch"}));
    platform::UserDefaults::standardUserDefaults().removeObject("StartAtLogIn");
}

TEST(VeloquinSleepWake, TheRestartLeavesTheViewOfAConnectionBegunSinceTheWake)
{
    Idle idle;
    idle.libraryRunning = true;
    platform::UserDefaults::standardUserDefaults().setBool("StartAtLogIn", true);
    idle.controller->startWithConnectionInfo(idle.info);
    ASSERT_TRUE(idle.connected());
    idle.sleepWake->restartVeloquinUSBMode();
    // Compared with the idle case, only window.initializeFirstLaunch is missing: the window is
    // still shown.
    EXPECT_EQ(idle.appLog.lines(),
              (QStringList{"hotspot.connectionType 2", "hotspot.state 0", "window.show", "library.startSearch"}));
    platform::UserDefaults::standardUserDefaults().removeObject("StartAtLogIn");
}

TEST(VeloquinSleepWake, AWakeWithinTheRestartDelayRearmsOneRestart)
{
    Idle idle;
    idle.sleepWake->receiveWakeNote();
    idle.sleepWake->receiveWakeNote();
    ASSERT_TRUE(vqtest::spinUntil([&] { return idle.appLog.contains("library.startSearch"); }));
    // Spinning on past the first search gives a second restart time to show, which would raise the
    // count below to 2.
    vqtest::spinFor(150);
    EXPECT_EQ(idle.appLog.count("hotspot.state 0"), 1);
}

} // namespace
