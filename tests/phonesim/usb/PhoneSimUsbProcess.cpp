// phonesim_usb as a LineProcess, with its bus socket in a folder of its own.
#include "PhoneSimUsbProcess.h"

#include <filesystem>

#include <signal.h>
#include <stdlib.h>

#ifndef PHONESIM_USB_PATH
#error "PHONESIM_USB_PATH names the simulated bus program"
#endif

namespace phonesim {

// Runs the simulated bus program as a child process whose bus socket sits in a fresh temporary
// folder. The constructor makes the folder and fixes the bus path, and start() launches the
// program with one --phone pair for each description. The queries and commands pass through to the
// LineProcess, or give false, 0 or nothing while there is none. The folder outlives kill(), so a
// later start() serves the same path.
PhoneSimUsbProcess::PhoneSimUsbProcess(std::vector<std::string> phones) : m_phones(std::move(phones))
{
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/vq_phonesim_usb.XXXXXX";
    if (char* made = ::mkdtemp(pattern)) {
        m_dir = made;
        m_busPath = m_dir + "/bus";
    }
}

PhoneSimUsbProcess::~PhoneSimUsbProcess()
{
    // The process ends before its folder is removed, as its bus socket lives in there.
    m_process.reset();
    if (!m_dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
}

bool PhoneSimUsbProcess::start(int timeoutMs)
{
    if (m_busPath.empty())
        return false;
    std::vector<std::string> args{PHONESIM_USB_PATH, "--bus", m_busPath};
    for (const std::string& phone : m_phones) {
        args.push_back("--phone");
        args.push_back(phone);
    }
    // A new LineProcess begins with no lines, so a "ready" from an earlier run cannot satisfy the
    // wait below.
    m_process = std::make_unique<LineProcess>(std::move(args));
    m_process->setQuitCommand("quit");
    return m_process->start() && m_process->waitFor("ready", timeoutMs);
}

void PhoneSimUsbProcess::kill()
{
    if (!m_process)
        return;
    ::kill(m_process->pid(), SIGKILL);
    m_process->waitExit(5000);
    m_process.reset();
}

bool PhoneSimUsbProcess::command(const std::string& line)
{
    return m_process && m_process->command(line);
}

bool PhoneSimUsbProcess::waitFor(const std::string& line, int timeoutMs, int wanted)
{
    return m_process && m_process->waitFor(line, timeoutMs, wanted);
}

std::optional<std::string> PhoneSimUsbProcess::waitForPrefix(const std::string& prefix, int timeoutMs)
{
    return m_process ? m_process->waitForPrefix(prefix, timeoutMs) : std::nullopt;
}

int PhoneSimUsbProcess::count(const std::string& line)
{
    return m_process ? m_process->count(line) : 0;
}

int PhoneSimUsbProcess::countPrefix(const std::string& prefix)
{
    return m_process ? m_process->countPrefix(prefix) : 0;
}

std::vector<std::string> PhoneSimUsbProcess::lines()
{
    return m_process ? m_process->lines() : std::vector<std::string>{};
}

} // namespace phonesim
