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
#include <string>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace {

// Each user runs a daemon of their own, so the lock lives in the user's own
// runtime folder (or a private folder of theirs under /tmp).
constexpr const char* kLockFileName = "vq_conn_service.pid";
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

// A folder only this user can enter: a real directory (not a link), owned by
// us, with no access for group or others.
bool isPrivateFolder(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
        && (info.st_mode & 0077) == 0;
}

// The lock file's default path; empty when no private folder can be had.
std::string defaultLockPath()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && isPrivateFolder(runtime))
        return std::string(runtime) + "/" + kLockFileName;
    const std::string folder = "/tmp/vq_conn_service-" + std::to_string(::geteuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    if (!isPrivateFolder(folder)) {
        CONN_TRACE_FAIL(CONNSVC_AREA_GENERAL, TRACE_LEVEL_ERROR, "Lock folder %s is not private to this user",
                        folder.c_str());
        return {};
    }
    return folder + "/" + kLockFileName;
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

    const char* overridden = std::getenv(kLockPathEnv);
    const std::string lockPath = overridden && *overridden ? std::string(overridden) : defaultLockPath();
    if (lockPath.empty()) {
        CONN_TRACE_FAIL(CONNSVC_AREA_GENERAL, TRACE_LEVEL_WARNING, "No private folder for the lock file; not locked");
    } else if (check_duplication(lockPath.c_str()) == -1) {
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
