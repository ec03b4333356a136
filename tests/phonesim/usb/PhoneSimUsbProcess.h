// Runs phonesim_usb as a process of its own for tests: a bus socket in a
// folder of its own, commands on its standard input, and its event lines
// collected as they come, with bounded waits.
#pragma once

#include "LineProcess.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace phonesim {

class PhoneSimUsbProcess {
public:
    explicit PhoneSimUsbProcess(std::vector<std::string> phones = {});
    ~PhoneSimUsbProcess(); // asks it to quit, kills it when it does not
    PhoneSimUsbProcess(const PhoneSimUsbProcess&) = delete;
    PhoneSimUsbProcess& operator=(const PhoneSimUsbProcess&) = delete;

    // Starts it and waits until its bus serves; bounded. After kill() it
    // serves the same bus again, with the same phones.
    bool start(int timeoutMs = 5000);
    // Ends it at once, as a process that dies: every connection to its bus breaks.
    void kill();
    const std::string& busPath() const { return m_busPath; }
    bool command(const std::string& line);

    // Waits until as many lines as wanted equal the text; bounded.
    bool waitFor(const std::string& line, int timeoutMs = 5000, int wanted = 1);
    // The first line that begins with the prefix; bounded.
    std::optional<std::string> waitForPrefix(const std::string& prefix, int timeoutMs = 5000);
    // How many lines so far equal the text.
    int count(const std::string& line);
    // How many lines so far begin with the text.
    int countPrefix(const std::string& prefix);
    std::vector<std::string> lines();

private:
    std::vector<std::string> m_phones;
    std::string m_dir;
    std::string m_busPath;
    std::unique_ptr<LineProcess> m_process;
};

} // namespace phonesim
