// Process and socket plumbing for the daemon tests: fork and exec with the
// developer overrides, bounded waits, and a raw client over POSIX sockets.
#include "DaemonProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#ifndef VQ_CONN_SERVICE_PATH
#error "VQ_CONN_SERVICE_PATH names the daemon under test"
#endif

// Starts the daemon as a child process and talks to it over loopback TCP. A DaemonProcess settles
// its port and lock path when built, then start() forks and execs, and waitReady() polls until a
// connection succeeds. startServingDaemon() wraps those steps and retries them. Everything that
// asks about the child's end goes through running(), which reaps it and records the status that
// later calls rely on. RawClient holds one blocking socket and bounds its reads with poll(), while
// message(), putU32() and getU32() build and decode the little-endian records sent through it.
extern char** environ;

namespace conntest {

namespace {

using Clock = std::chrono::steady_clock;

int elapsedMs(Clock::time_point start)
{
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

sockaddr_in loopback(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

TempDir::TempDir()
{
    char pattern[] = "/tmp/vq_conn_test.XXXXXX";
    if (char* made = ::mkdtemp(pattern))
        m_path = made;
}

TempDir::~TempDir()
{
    if (!m_path.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
}

// Binding to port 0 makes the kernel pick a free port, which getsockname() then reads back. The
// socket is closed before returning, so the number is only a hint: another process can take it
// before the daemon binds. The result is 0 when the bind fails.
uint16_t freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

DaemonProcess::DaemonProcess(DaemonOptions options) : m_options(std::move(options))
{
    if (m_options.port == 0)
        m_options.port = freeLoopbackPort();
    // Each daemon gets a lock file in its own temporary directory, so daemons running side by side
    // do not contend for one lock. m_dir owns that directory, and as a member it is destroyed only
    // after the destructor body has killed the daemon.
    if (m_options.lockPath.empty() && !m_options.defaultLock) {
        m_dir = std::make_unique<TempDir>();
        m_options.lockPath = m_dir->path() + "/vq_conn_service.pid";
    }
}

DaemonProcess::~DaemonProcess()
{
    // A recorded status means the child was already reaped and its pid may belong to another
    // process, so it must not be killed. waitExit() after the SIGKILL reaps the child, which would
    // otherwise stay a zombie.
    if (m_pid > 0 && !m_status) {
        ::kill(m_pid, SIGKILL);
        waitExit(5000);
    }
    if (m_stdout >= 0)
        ::close(m_stdout);
}

bool DaemonProcess::start()
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;

    // Everything the child needs is prepared here: after fork only exec-safe calls run.
    std::vector<std::string> argStrings{VQ_CONN_SERVICE_PATH};
    argStrings.insert(argStrings.end(), m_options.args.begin(), m_options.args.end());
    std::vector<std::string> envStrings;
    // The comparison includes the '=', so an override "PATH=/x" replaces "PATH=/bin" but leaves
    // "PATHEXT=a" alone. An override without '=' replaces nothing.
    const auto replaced = [this](const char* entry) {
        for (const std::string& own : m_options.env) {
            const std::size_t name = own.find('=');
            if (name != std::string::npos && std::strncmp(entry, own.c_str(), name + 1) == 0)
                return true;
        }
        return false;
    };
    // Inherited VQ_CONN_SERVICE_ settings are dropped so that the developer's shell cannot change
    // a test. The values chosen here are appended afterwards.
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "VQ_CONN_SERVICE_", 16) != 0 && !replaced(*e))
            envStrings.emplace_back(*e);
    }
    envStrings.push_back("VQ_CONN_SERVICE_PORT=" + std::to_string(m_options.port));
    if (!m_options.defaultLock)
        envStrings.push_back("VQ_CONN_SERVICE_LOCK=" + m_options.lockPath);
    envStrings.insert(envStrings.end(), m_options.env.begin(), m_options.env.end());
    // argv and envp point into the strings above, so neither string vector may change from here
    // until execve().
    std::vector<char*> argv;
    for (std::string& s : argStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return false;
    }
    if (pid == 0) {
        // The daemon ends with the test, whatever ends the test (a CTest time-out among others).
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0)
            ::dup2(devNull, STDIN_FILENO);
        // A blocked-signal mask survives execve(), so it is cleared here; otherwise signals
        // blocked in the test process would stay blocked in the daemon.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    // Only the read end becomes non-blocking, so output() can drain what is there without waiting
    // for the daemon to exit.
    m_stdout = pipeFds[0];
    ::fcntl(m_stdout, F_SETFL, O_NONBLOCK);
    m_pid = pid;
    return true;
}

bool DaemonProcess::running()
{
    if (m_pid <= 0 || m_status)
        return false;
    int status = 0;
    const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
    if (done == m_pid) {
        // An exit code is stored as it is and a fatal signal as its negative, so exit(1) gives 1
        // and SIGKILL gives -9.
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        return false;
    }
    return true;
}

// Checking running() first ends the wait early when the daemon exits at once, for instance because
// its port was taken. The probe connection closes again at the end of its scope, so the daemon
// briefly sees one extra client.
bool DaemonProcess::waitReady(int timeoutMs)
{
    const auto start = Clock::now();
    while (elapsedMs(start) < timeoutMs) {
        if (!running())
            return false;
        RawClient probe;
        if (probe.connect(m_options.port))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::optional<int> DaemonProcess::waitExit(int timeoutMs)
{
    const auto start = Clock::now();
    while (running()) {
        if (elapsedMs(start) >= timeoutMs)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return m_status;
}

void DaemonProcess::signal(int sig)
{
    if (m_pid > 0 && !m_status)
        ::kill(m_pid, sig);
}

bool DaemonProcess::waitStopped(int timeoutMs)
{
    // A stop signal takes effect thread by thread; each reports 'T' in its stat line once stopped.
    const auto start = Clock::now();
    const std::string tasks = "/proc/" + std::to_string(m_pid) + "/task";
    while (elapsedMs(start) < timeoutMs) {
        bool all = true;
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
            std::ifstream stat(task.path() / "stat");
            std::string line;
            std::getline(stat, line);
            // The command name in parentheses may itself contain spaces or ')', so the search runs
            // from the end. In "12 (a) b) T 1" the last ')' is followed by a space and then the
            // state letter.
            const size_t close = line.rfind(')');
            if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'T')
                all = false;
        }
        // If the task directory cannot be read the loop body never runs and all stays true, so the
        // error has to be checked too.
        if (all && !error)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Appends whatever the pipe holds now and returns everything collected since the start. Reading
// stops at end of file or when the empty pipe would block.
std::string DaemonProcess::output()
{
    if (m_stdout >= 0) {
        char chunk[512];
        for (;;) {
            const ssize_t n = ::read(m_stdout, chunk, sizeof chunk);
            if (n <= 0)
                break;
            m_output.append(chunk, static_cast<size_t>(n));
        }
    }
    return m_output;
}

std::unique_ptr<DaemonProcess> startServingDaemon(DaemonOptions options)
{
    // The port found may be lost before the daemon binds it, so each attempt resets it to 0 and
    // picks a new one. A failed daemon is destroyed, and killed if still alive, before the next
    // try.
    for (int attempt = 0; attempt < 5; ++attempt) {
        DaemonOptions tryOptions = options;
        tryOptions.port = 0;
        auto daemon = std::make_unique<DaemonProcess>(tryOptions);
        if (daemon->start() && daemon->waitReady())
            return daemon;
    }
    return nullptr;
}

RawClient::~RawClient()
{
    close();
}

bool RawClient::connect(uint16_t port)
{
    close();
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return false;
    sockaddr_in address = loopback(port);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close();
        return false;
    }
    return true;
}

bool RawClient::sendAll(const std::vector<uint8_t>& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would kill the test. send() may take only part of the bytes, hence the
        // loop.
        const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// The timeout covers the whole read, not each chunk. On a timeout or a closed connection the bytes
// already received are discarded, while bytes beyond n stay in the socket for the next call.
std::optional<std::vector<uint8_t>> RawClient::readExact(size_t n, int timeoutMs)
{
    std::vector<uint8_t> bytes(n);
    size_t got = 0;
    const auto start = Clock::now();
    while (got < n) {
        const int left = timeoutMs - elapsedMs(start);
        if (left <= 0)
            return std::nullopt;
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0)
            return std::nullopt;
        const ssize_t r = ::recv(m_fd, bytes.data() + got, n - got, 0);
        if (r <= 0)
            return std::nullopt;
        got += static_cast<size_t>(r);
    }
    return bytes;
}

bool RawClient::closedByPeer(int timeoutMs)
{
    const auto start = Clock::now();
    for (;;) {
        const int left = timeoutMs - elapsedMs(start);
        if (left <= 0)
            return false;
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0)
            return false;
        char byte;
        const ssize_t r = ::recv(m_fd, &byte, 1, 0);
        // A reset counts as closing as well: a peer that closes with unread input typically sends
        // RST rather than an orderly end.
        if (r == 0 || (r < 0 && errno == ECONNRESET))
            return true;
        if (r < 0)
            return false;
        // A byte arrived: the peer answered instead of closing.
        return false;
    }
}

// poll() also reports a hang-up, so a connection closed by the peer is not silent.
bool RawClient::silentFor(int timeoutMs)
{
    pollfd p{m_fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) == 0;
}

void RawClient::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void putU32(std::vector<uint8_t>& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Starts at the highest byte, so 60 00 00 00 in hex gives 96. at() throws if fewer than four bytes
// remain at the offset.
uint32_t getU32(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | bytes.at(offset + static_cast<size_t>(i));
    return value;
}

// The default length counts the 12-byte header plus the words, so two words give 20. A given
// messageLength changes only the header field: no padding is added, so callers can announce a
// false length or must resize the result themselves.
std::vector<uint8_t> message(uint32_t messageId, const std::vector<uint32_t>& words,
                             std::optional<uint32_t> messageLength)
{
    std::vector<uint8_t> bytes{'C', 'O', 'N', 'N'};
    putU32(bytes, messageId);
    putU32(bytes, messageLength.value_or(static_cast<uint32_t>(12 + 4 * words.size())));
    for (uint32_t word : words)
        putU32(bytes, word);
    return bytes;
}

} // namespace conntest
