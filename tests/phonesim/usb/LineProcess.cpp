// Process plumbing: fork and exec with two pipes, a reader thread for the
// child's lines, and bounded waits for them and for its end.
#include "LineProcess.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace phonesim {

LineProcess::LineProcess(std::vector<std::string> argv, std::vector<std::string> env)
    : m_argv(std::move(argv)), m_env(std::move(env))
{
}

LineProcess::~LineProcess()
{
    if (m_pid > 0 && !m_status) {
        if (!m_quit.empty())
            command(m_quit);
        closeInput();
        if (!waitExit(3000)) {
            ::kill(m_pid, SIGKILL);
            waitExit(3000);
        }
    }
    closeInput();
    if (m_reader.joinable())
        m_reader.join();
    if (m_stdout >= 0)
        ::close(m_stdout);
}

bool LineProcess::start()
{
    if (m_argv.empty())
        return false;
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return false;
    }
    std::vector<char*> argv;
    for (std::string& arg : m_argv)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        for (std::string& entry : m_env)
            ::putenv(entry.data());
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    m_stdin = in[1];
    m_stdout = out[0];
    m_pid = pid;
    m_reader = std::thread([this] { readLines(); });
    return true;
}

bool LineProcess::command(const std::string& line)
{
    if (m_stdin < 0)
        return false;
    const std::string text = line + "\n";
    return ::write(m_stdin, text.data(), text.size()) == ssize_t(text.size());
}

void LineProcess::closeInput()
{
    if (m_stdin >= 0)
        ::close(m_stdin);
    m_stdin = -1;
}

void LineProcess::readLines()
{
    std::string pending;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(m_stdout, chunk, sizeof chunk);
        if (n <= 0)
            return;
        pending.append(chunk, size_t(n));
        size_t end;
        std::lock_guard<std::mutex> lock(m_lock);
        while ((end = pending.find('\n')) != std::string::npos) {
            m_lines.push_back(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
        m_changed.notify_all();
    }
}

bool LineProcess::waitFor(const std::string& line, int timeoutMs, int wanted)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return std::count(m_lines.begin(), m_lines.end(), line) >= wanted;
    });
}

std::optional<std::string> LineProcess::waitForPrefix(const std::string& prefix, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_lock);
    std::optional<std::string> found;
    m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (const std::string& l : m_lines) {
            if (l.rfind(prefix, 0) == 0) {
                found = l;
                return true;
            }
        }
        return false;
    });
    return found;
}

int LineProcess::count(const std::string& line)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return int(std::count(m_lines.begin(), m_lines.end(), line));
}

int LineProcess::countPrefix(const std::string& prefix)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return int(std::count_if(m_lines.begin(), m_lines.end(),
                             [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

std::vector<std::string> LineProcess::lines()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lines;
}

std::optional<int> LineProcess::waitExit(int timeoutMs)
{
    if (m_status || m_pid <= 0)
        return m_status;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            return m_status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
}

} // namespace phonesim
