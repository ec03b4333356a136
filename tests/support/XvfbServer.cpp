// Xvfb start-up: the authority file holds one wildcard entry (any address,
// any display), so it is written before the server has chosen its display.
#include "XvfbServer.h"

#include <string>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <cstring>
#include <vector>

// Runs a private Xvfb process and points this process's environment at it. start() makes a
// temporary folder with a cookie file, spawns the server and learns its display number through a
// pipe, trying again when none is reported. stop() ends the process and removes the folder, and
// both the destructor and a failed start() go through it. The environment methods use the display,
// cookie file and process id that start() left behind, so they belong between start() and stop().
extern char** environ;

namespace vqtest {

namespace {

// High byte first, as the authority file format wants: 18 becomes 0x00 0x12.
void put16(std::string& out, std::size_t v)
{
    out.push_back(char((v >> 8) & 0xff));
    out.push_back(char(v & 0xff));
}

void putField(std::string& out, const std::string& field)
{
    put16(out, field.size());
    out += field;
}

// Builds family, address, display number, cookie name and cookie in that order, 44 bytes in all.
// The two empty fields are just zero lengths. A short write counts as failure, and mode 0600 keeps
// the cookie readable by its owner alone.
bool writeAuthority(const std::string& path)
{
    unsigned char cookie[16];
    if (getrandom(cookie, sizeof cookie, 0) != sizeof cookie)
        return false;
    std::string entry;
    put16(entry, 0xffff); // FamilyWild
    putField(entry, "");
    putField(entry, "");
    putField(entry, "MIT-MAGIC-COOKIE-1");
    putField(entry, std::string(reinterpret_cast<char*>(cookie), sizeof cookie));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, entry.data(), entry.size()) == ssize_t(entry.size());
    ::close(fd);
    return ok;
}

} // namespace

XvfbServer::~XvfbServer()
{
    stop();
}

// An empty result with why set means that another try is pointless; an empty result without it
// lets start() try again.
std::string XvfbServer::spawnAndReadDisplay(int width, int height, int depth, std::string* why)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        *why = "pipe failed";
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The server writes its display number to descriptor 3.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
    // The -noreset option keeps the server from resetting when its last client disconnects, which
    // happens between tests.
    std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp",
                                     "-auth", m_authorityFile, "-noreset"};
    // Further screens of the same size side by side, joined into one desktop.
    for (int i = 1; i < m_screenCount; ++i)
        args.insert(args.end(), {"-screen", std::to_string(i), screen});
    if (m_screenCount > 1)
        args.push_back("+xinerama");
    for (const std::string& extension : m_disabledExtensions)
        args.insert(args.end(), {"-extension", extension});
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must be complete by now and outlive the
    // spawn.
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        // A failed spawn leaves the id unspecified, and stop() must not signal it.
        m_pid = -1;
        *why = "Xvfb cannot be started (is the xvfb package installed?)";
        return {};
    }

    std::string number;
    // Only idle polls count towards the limit: 200 of them at 100 ms make 20 seconds. Our write
    // end is closed by now, so a server that exits early causes end of file and ends the loop at
    // once.
    for (int waited = 0; waited < 20000;) {
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, 100);
        if (ready < 0)
            break;
        if (ready == 0) {
            waited += 100;
            continue;
        }
        char c = 0;
        if (::read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number.push_back(c);
    }
    ::close(fds[0]);
    // Ended and reaped here, so that the next attempt can reuse m_pid without leaving a process
    // behind.
    if (number.empty()) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
    return number;
}

bool XvfbServer::start(std::string* error, int width, int height, int depth)
{
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        stop();
        return false;
    };
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp() replaces the six X in place, so templ then holds the real folder name. An empty
    // TMPDIR counts as unset.
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/vq-xvfb-XXXXXX";
    if (!::mkdtemp(templ.data()))
        return fail("cannot make a temporary folder");
    m_directory = templ;
    m_authorityFile = m_directory + "/Xauthority";
    if (!writeAuthority(m_authorityFile))
        return fail("cannot write the authority file");

    // Servers that start and stop beside this one may remove a display's lock
    // file while this one reads it, and the server then gives up instead of
    // trying the next display: a server that reports none is started again.
    std::string number;
    for (int attempt = 0; attempt < 3 && number.empty(); ++attempt) {
        std::string why;
        number = spawnAndReadDisplay(width, height, depth, &why);
        if (number.empty() && !why.empty())
            return fail(why);
    }
    if (number.empty())
        return fail("Xvfb did not report a display");
    m_display = ":" + number;
    return true;
}

// Can be called at any stage of start() and more than once. The check for a positive id matters,
// since kill() with -1 would signal every process it may reach. The file goes before the folder,
// because rmdir() removes only empty folders. Screen count and disabled extensions stay for the
// next start().
void XvfbServer::stop()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
    if (!m_authorityFile.empty())
        ::unlink(m_authorityFile.c_str());
    if (!m_directory.empty())
        ::rmdir(m_directory.c_str());
    m_authorityFile.clear();
    m_directory.clear();
    m_display.clear();
}

void XvfbServer::exportEnvironment() const
{
    ::setenv("DISPLAY", m_display.c_str(), 1);
    ::setenv("XAUTHORITY", m_authorityFile.c_str(), 1);
    // For the main loop's watch: the server's waits for a processor delay
    // every reply a window's paint waits for.
    ::setenv("VQ_TEST_DISPLAY_SERVER_PID", std::to_string(m_pid).c_str(), 1);
}

void XvfbServer::withEnvironment(const std::function<void()>& what) const
{
    // Copies the value, since a later setenv() may invalidate the pointer from getenv(). An unset
    // variable is kept apart from an empty one, so that it is unset again afterwards.
    const auto saved = [](const char* name) {
        const char* value = ::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    const std::optional<std::string> display = saved("DISPLAY");
    const std::optional<std::string> authority = saved("XAUTHORITY");
    const std::optional<std::string> server = saved("VQ_TEST_DISPLAY_SERVER_PID");
    exportEnvironment();
    what();
    const auto restore = [](const char* name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    };
    restore("DISPLAY", display);
    restore("XAUTHORITY", authority);
    restore("VQ_TEST_DISPLAY_SERVER_PID", server);
}

} // namespace vqtest
