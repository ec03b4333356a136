// The X command-line tools as the display tests drive them.
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace vqtest {

// Runs a command of the X tools and answers its output; nothing when it fails.
inline std::string runXTool(const std::string& command)
{
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return {};
    std::string output;
    std::array<char, 256> buffer{};
    while (fgets(buffer.data(), int(buffer.size()), pipe.get()))
        output += buffer.data();
    return output;
}

// Caps Lock as xset reads it on the current display.
inline bool capsLockOn() { return runXTool("xset q 2>&1").find("Caps Lock:   on") != std::string::npos; }

} // namespace vqtest
