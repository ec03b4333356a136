// Runs phonesim_usb as a process of its own for tests: a bus socket in a
// folder of its own, commands on its standard input, and its event lines
// collected as they come, with bounded waits.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace phonesim {

class PhoneSimUsbProcess {
public:
    explicit PhoneSimUsbProcess(std::vector<std::string> phones = {});
    ~PhoneSimUsbProcess(); // asks it to quit, kills it when it does not
    PhoneSimUsbProcess(const PhoneSimUsbProcess&) = delete;
    PhoneSimUsbProcess& operator=(const PhoneSimUsbProcess&) = delete;

    // Starts it and waits until its bus serves; bounded.
    bool start(int timeoutMs = 5000);
    const std::string& busPath() const { return m_busPath; }
    bool command(const std::string& line);

    // Waits until as many lines as wanted equal the text; bounded.
    bool waitFor(const std::string& line, int timeoutMs = 5000, int wanted = 1);
    // How many lines so far equal the text.
    int count(const std::string& line);
    // How many lines so far begin with the text.
    int countPrefix(const std::string& prefix);
    std::vector<std::string> lines();

private:
    void readLines();

    std::vector<std::string> m_phones;
    std::string m_dir;
    std::string m_busPath;
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
    std::thread m_reader;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

} // namespace phonesim
