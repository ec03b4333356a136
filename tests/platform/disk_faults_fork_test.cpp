// The failing-disk check in a process whose threads start other programs:
// arming a fault on one thread must leave a child forked meanwhile on another
// free to reach its exec (the launcher's and the crash reporter's children).
#include "DiskFaults.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Whether the child ended within about timeoutMs; a child still running is killed.
bool endsWithin(pid_t child, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; ++waited) {
        if (::waitpid(child, nullptr, WNOHANG) == child)
            return true;
        ::usleep(1000);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return false;
}

TEST(DiskFaults, AChildForkedWhileAnotherThreadArmsFaultsGetsPastItsFirstClose)
{
    VQ_SKIP_WITHOUT_DISK_FAULTS();
    std::atomic<bool> done{false};
    std::thread armer([&] {
        while (!done)
            disk_faults::Scope scope({disk_faults::Call::Write, EIO});
    });
    int hung = 0;
    for (int i = 0; i < 300 && hung == 0; ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
            // What a child does before its exec: the preload's close asks the failure points.
            ::close(-1);
            ::_exit(0);
        }
        ASSERT_GT(child, 0);
        if (!endsWithin(child, 3000))
            ++hung;
    }
    done = true;
    armer.join();
    EXPECT_EQ(hung, 0) << "a child forked while faults were armed on another thread hung in its first close";
}

} // namespace
