// Entry point of vq_conn_service: command line, single-instance lock, signals,
// start-up, the wait for SIGTERM and the clean-up.
#include "modules/conn_daemon/connsvc_global.h"
#include "modules/protocol/conn_protocol.h"
#include "modules/trace/qxtrace.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <syslog.h>
#include <unistd.h>

namespace {

constexpr const char* kDefaultLockPath = "/tmp/vq_conn_service.pid";
// Developer override of the lock path, so parallel test runs do not collide.
constexpr const char* kLockPathEnv = "VQ_CONN_SERVICE_LOCK";

constexpr int kExitArguments = 255; // -1
constexpr int kExitDuplicate = 254; // -2
constexpr int kExitStartupFailed = 1;

// SIGTERM reaches the main thread through this pipe: a handler may not take locks.
int g_SignalPipe[2] = {-1, -1};

} // namespace

void ProcessArgument(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "-version") == 0) {
        const char* slash = std::strrchr(argv[0], '/');
        std::printf("%s version : %s\n", slash ? slash + 1 : argv[0], CONN_FILE_VERSION);
    } else {
        std::printf("[option]-------------------\n"
                    "    -version  : Check daemon version\n"
                    "    --process : Run as process.\n"
                    "    --help    : Show this help.\n");
    }
    std::fflush(stdout);
}

// -1 only when another process holds the lock. The file is opened without
// following a link planted at its path and only the owner may write it.
int check_duplication(const char* path)
{
    const int fd = ::open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        CONN_TRACE_FAIL(CONNSVC_AREA_GENERAL, TRACE_LEVEL_WARNING, "Lock file %s cannot be opened. errno : %d", path,
                        errno);
        return 0;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? -1 : 0;
    }
    // Held, open and locked, for the life of the process.
    return 0;
}

void child_handler(int signal)
{
    switch (signal) {
    case SIGTERM: {
        const int saved = errno;
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(g_SignalPipe[1], &byte, 1);
        errno = saved;
        break;
    }
    case SIGUSR1:
        ::_exit(0);
    case SIGALRM:
        ::_exit(1);
    case SIGCHLD:
    default:
        // The daemon starts no children: a stray SIGCHLD is no reason to end.
        break;
    }
}

namespace {

bool installHandlers()
{
    if (::pipe2(g_SignalPipe, O_CLOEXEC) != 0)
        return false;
    ::fcntl(g_SignalPipe[1], F_SETFL, O_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = child_handler;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: the main thread's wait must return to see the wake.
    action.sa_flags = 0;
    for (int signal : {SIGTERM, SIGCHLD, SIGUSR1, SIGALRM}) {
        if (::sigaction(signal, &action, nullptr) != 0)
            return false;
    }
    return true;
}

void waitForTerm()
{
    char byte = 0;
    for (;;) {
        const ssize_t n = ::read(g_SignalPipe[0], &byte, 1);
        if (n == 1 || (n < 0 && errno != EINTR))
            return;
    }
}

} // namespace

int main(int argc, char** argv)
{
    ::openlog("vq_conn_service", LOG_PID, LOG_LOCAL5);
    ::syslog(LOG_INFO, "starting");

    if (argc > 1) {
        ProcessArgument(argc, argv);
        return kExitArguments;
    }

    const char* lockPath = std::getenv(kLockPathEnv);
    if (!lockPath || !*lockPath)
        lockPath = kDefaultLockPath;
    if (check_duplication(lockPath) == -1) {
        std::printf("Another (daemon) service already running...\n");
        std::fflush(stdout);
        return kExitDuplicate;
    }

    if (!installHandlers()) {
        std::printf("Connsvc Startup failure. status : %ld\n", CONN_ERROR_FAILURE);
        std::fflush(stdout);
        return kExitStartupFailed;
    }
    g_ConnsvcGlobal.UsbHotPlugEnabled = true;

    // The threads that start-up creates keep these signals blocked, so their
    // handlers always run on the main thread, which waits for them.
    sigset_t handled;
    sigset_t previous;
    sigemptyset(&handled);
    for (int signal : {SIGTERM, SIGCHLD, SIGUSR1, SIGALRM})
        sigaddset(&handled, signal);
    ::pthread_sigmask(SIG_BLOCK, &handled, &previous);
    const long status = Connsvc_Startup();
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (status < 0) {
        CONN_TRACE_FAIL(CONNSVC_AREA_GENERAL, TRACE_LEVEL_ERROR, "Connsvc_Startup fail. Status : %ld", status);
        std::printf("Connsvc Startup failure. status : %ld\n", status);
        std::fflush(stdout);
        return kExitStartupFailed;
    }
    CONN_TRACE(CONNSVC_AREA_GENERAL, TRACE_LEVEL_WARNING, "Connsvc_Startup Success.");

    waitForTerm();
    CONN_TRACE(CONNSVC_AREA_GENERAL, TRACE_LEVEL_WARNING, "SIGTERM");
    Connsvc_SayGoodbye();
    Connsvc_WaitGoodbye();
    Connsvc_Cleanup();
    ::syslog(LOG_NOTICE, "terminated");
    ::closelog();
    return 0;
}
