// The real vq_conn_service process: command line, single instance, signals,
// start-up failures and its lock file.
#include "support/DaemonProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

using namespace conntest;

namespace {

// Compared with the whole output, so spacing and line ends count too.
const std::string kHelp = "[option]-------------------\n"
                          "    -version  : Check daemon version\n"
                          "    --process : Run as process.\n"
                          "    --help    : Show this help.\n";

// Proves that a daemon is serving, not just alive: it opens a new connection, sends message 2 with
// the words 1 and 77, and expects a 96-byte reply that repeats 2 at offset 4 and 77 at offset 16.
// A failed connect, send or read gives false.
bool answersVersion(uint16_t port)
{
    RawClient client;
    if (!client.connect(port) || !client.sendAll(message(2, {1, 77})))
        return false;
    auto response = client.readExact(96);
    return response && getU32(*response, 4) == 2 && getU32(*response, 16) == 77;
}

} // namespace

TEST(ConnServiceCommandLine, AnyArgumentPrintsItsTextAndExits255)
{
    struct Case {
        std::vector<std::string> args;
        std::string output;
    };
    // Only the first argument decides: "-version" wins over a following "--help". "--process"
    // prints the help and ends like an unknown word; it does not start the service.
    const Case cases[] = {
        {{"-version"}, "vq_conn_service version : 2.5.10.0\n"},
        {{"-version", "--help"}, "vq_conn_service version : 2.5.10.0\n"},
        {{"--help"}, kHelp},
        {{"--process"}, kHelp},
        {{"anything"}, kHelp},
    };
    for (const Case& c : cases) {
        DaemonOptions options;
        options.args = c.args;
        DaemonProcess daemon(options);
        ASSERT_TRUE(daemon.start());
        EXPECT_EQ(daemon.waitExit(), 255) << c.args[0];
        EXPECT_EQ(daemon.output(), c.output) << c.args[0];
    }
}

TEST(ConnServiceLifecycle, SecondInstanceExits254AndTheFirstKeepsServing)
{
    auto first = startServingDaemon();
    ASSERT_TRUE(first);
    DaemonOptions second;
    // Sharing the lock path is what makes the second daemon notice the first.
    second.lockPath = first->lockPath();
    DaemonProcess other(second);
    ASSERT_TRUE(other.start());
    EXPECT_EQ(other.waitExit(), 254);
    EXPECT_EQ(other.output(), "Another (daemon) service already running...\n");
    EXPECT_TRUE(first->running());
    EXPECT_TRUE(answersVersion(first->port()));
}

TEST(ConnServiceLifecycle, SigtermClosesClientsAndExitsZero)
{
    auto daemon = startServingDaemon();
    ASSERT_TRUE(daemon);
    RawClient client;
    // This connection stays idle and open until the signal arrives, so the test can see the daemon
    // close it on the way out.
    ASSERT_TRUE(client.connect(daemon->port()));
    ASSERT_TRUE(answersVersion(daemon->port()));
    daemon->signal(SIGTERM);
    EXPECT_EQ(daemon->waitExit(), 0);
    EXPECT_TRUE(client.closedByPeer());
    EXPECT_EQ(daemon->output(), "");
}

TEST(ConnServiceLifecycle, StrayChildSignalIsIgnoredOtherSignalsEndAtOnce)
{
    auto daemon = startServingDaemon();
    ASSERT_TRUE(daemon);
    daemon->signal(SIGCHLD);
    EXPECT_TRUE(answersVersion(daemon->port()));
    EXPECT_TRUE(daemon->running());
    // SIGUSR1 ends the daemon with status 0 and SIGALRM with 1. As the first signal ends the
    // process, the second one needs a new daemon.
    daemon->signal(SIGUSR1);
    EXPECT_EQ(daemon->waitExit(), 0);

    auto alarmed = startServingDaemon();
    ASSERT_TRUE(alarmed);
    alarmed->signal(SIGALRM);
    EXPECT_EQ(alarmed->waitExit(), 1);
}

TEST(ConnServiceLifecycle, PortInUseFailsStartUpWithNonZeroExit)
{
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero here, so the kernel picks a free one; getsockname then tells which,
    // and the daemon is pointed at it while the holder keeps listening.
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);

    DaemonOptions options;
    options.port = ntohs(address.sin_port);
    DaemonProcess daemon(options);
    ASSERT_TRUE(daemon.start());
    EXPECT_EQ(daemon.waitExit(), 1);
    EXPECT_EQ(daemon.output(), "Connsvc Startup failure. status : -23\n");
    ::close(holder);
}

TEST(ConnServiceLifecycle, LockFileIsPrivateAndALinkAtItsPathIsNotFollowed)
{
    auto daemon = startServingDaemon();
    ASSERT_TRUE(daemon);
    struct stat info {};
    // lstat does not follow links, so the checks below describe the lock file itself.
    ASSERT_EQ(::lstat(daemon->lockPath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // The mask covers the permission bits of group and others, none of which may be set.
    EXPECT_EQ(info.st_mode & 0077, 0u);

    TempDir dir;
    const std::string target = dir.path() + "/target";
    const std::string link = dir.path() + "/vq_conn_service.pid";
    // The target does not exist, so a daemon that followed the link while creating its lock would
    // leave a file there. The last check looks for exactly that.
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    DaemonOptions options;
    options.lockPath = link;
    auto linked = startServingDaemon(options);
    ASSERT_TRUE(linked) << "a lock file that cannot be opened does not stop the start";
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST(ConnServiceLifecycle, EachUserLocksInTheirOwnRuntimeFolder)
{
    TempDir runtime;
    ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
    DaemonOptions options;
    // Leaves the choice of lock path to the daemon, which must derive it from XDG_RUNTIME_DIR in
    // the environment given below.
    options.defaultLock = true;
    options.env = {"XDG_RUNTIME_DIR=" + runtime.path()};
    auto daemon = startServingDaemon(options);
    ASSERT_TRUE(daemon);
    struct stat info {};
    ASSERT_EQ(::lstat((runtime.path() + "/vq_conn_service.pid").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, ::geteuid());

    // A second daemon of the same user finds the lock there.
    options.port = 0;
    // It runs with the same environment, so it arrives at the same lock path without being told.
    DaemonProcess second(options);
    ASSERT_TRUE(second.start());
    EXPECT_EQ(second.waitExit(), 254);
}
