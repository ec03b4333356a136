// Process plumbing for phonesim_usb: fork and exec with two pipes, a reader
// thread for its lines, and bounded waits for them.
#include "PhoneSimUsbProcess.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef PHONESIM_USB_PATH
#error "PHONESIM_USB_PATH names the simulated bus program"
#endif

namespace phonesim {

namespace {

bool waitExit(pid_t pid, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

} // namespace

PhoneSimUsbProcess::PhoneSimUsbProcess(std::vector<std::string> phones) : m_phones(std::move(phones))
{
    char pattern[] = "/tmp/vq_phonesim_usb.XXXXXX";
    if (char* made = ::mkdtemp(pattern)) {
        m_dir = made;
        m_busPath = m_dir + "/bus";
    }
}

PhoneSimUsbProcess::~PhoneSimUsbProcess()
{
    if (m_pid > 0) {
        command("quit");
        if (!waitExit(m_pid, 3000)) {
            ::kill(m_pid, SIGKILL);
            waitExit(m_pid, 3000);
        }
    }
    if (m_stdin >= 0)
        ::close(m_stdin);
    if (m_reader.joinable())
        m_reader.join();
    if (m_stdout >= 0)
        ::close(m_stdout);
    if (!m_dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
}

bool PhoneSimUsbProcess::start(int timeoutMs)
{
    if (m_busPath.empty())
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
    std::vector<std::string> args{PHONESIM_USB_PATH, "--bus", m_busPath};
    for (const std::string& phone : m_phones) {
        args.push_back("--phone");
        args.push_back(phone);
    }
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    m_stdin = in[1];
    m_stdout = out[0];
    m_pid = pid;
    m_reader = std::thread([this] { readLines(); });
    return waitFor("ready", timeoutMs);
}

bool PhoneSimUsbProcess::command(const std::string& line)
{
    if (m_stdin < 0)
        return false;
    const std::string text = line + "\n";
    return ::write(m_stdin, text.data(), text.size()) == ssize_t(text.size());
}

void PhoneSimUsbProcess::readLines()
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

bool PhoneSimUsbProcess::waitFor(const std::string& line, int timeoutMs, int wanted)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return std::count(m_lines.begin(), m_lines.end(), line) >= wanted;
    });
}

int PhoneSimUsbProcess::count(const std::string& line)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return int(std::count(m_lines.begin(), m_lines.end(), line));
}

int PhoneSimUsbProcess::countPrefix(const std::string& prefix)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return int(std::count_if(m_lines.begin(), m_lines.end(),
                             [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

std::vector<std::string> PhoneSimUsbProcess::lines()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lines;
}

} // namespace phonesim
