// A program run as a process of its own for tests: commands on its standard
// input, its standard output collected line by line, every wait bounded.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace phonesim {

class LineProcess {
public:
    // The program and its arguments; env holds "NAME=value" entries added to the test's environment.
    explicit LineProcess(std::vector<std::string> argv, std::vector<std::string> env = {});
    // Sends the quit command when there is one, closes its input, and kills it when it does not end.
    ~LineProcess();
    LineProcess(const LineProcess&) = delete;
    LineProcess& operator=(const LineProcess&) = delete;

    void setQuitCommand(std::string command) { m_quit = std::move(command); }
    bool start();
    bool command(const std::string& line);
    void closeInput();

    // Waits until as many lines as wanted equal the text; bounded.
    bool waitFor(const std::string& line, int timeoutMs = 5000, int wanted = 1);
    // The first line that begins with the prefix, once there is one; bounded.
    std::optional<std::string> waitForPrefix(const std::string& prefix, int timeoutMs = 5000);
    int count(const std::string& line);
    int countPrefix(const std::string& prefix);
    std::vector<std::string> lines();
    // The exit status, -signal when a signal ended it, nothing on time-out.
    std::optional<int> waitExit(int timeoutMs);
    pid_t pid() const { return m_pid; }

private:
    void readLines();

    std::vector<std::string> m_argv;
    std::vector<std::string> m_env;
    std::string m_quit;
    pid_t m_pid = -1;
    std::optional<int> m_status;
    int m_stdin = -1;
    int m_stdout = -1;
    std::thread m_reader;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

} // namespace phonesim
