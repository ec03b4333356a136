// The version text, line by line.
#include "voice_engine/framework/EngineVersion.h"

#include <srtp2/srtp.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kSrtpNotice = "Copyright (c) 2001-2017, Cisco Systems, Inc.\nAll rights reserved.\n";

} // namespace

bool WriteEngineVersion(char* buf, int len)
{
    std::memset(buf, 0, size_t(len));
    const std::string lines[] = {
        "Veloquin Audio Engine\t1.0.20\n",
        "G711U\n",
        "G711A\n",
        "AMR-NB\n",
        "AMR-WB\n",
        "SILK\n",
        "NAE AEC\n",
        "NAE NS\n",
        "NAE AGC\n",
        "NAE JBC\n",
        // The library's name and version, and its notice as it publishes it.
        std::string(srtp_get_version_string()) + "\n" + kSrtpNotice + "\n",
        std::string("Build\t\t") + __DATE__ + "\n",
        "Copyright (c) 2026 The Veloquin developers\n",
    };
    size_t used = 0;
    for (const std::string& line : lines) {
        // The terminator must fit behind the line too.
        if (used + line.size() >= size_t(len))
            return false;
        std::memcpy(buf + used, line.data(), line.size());
        used += line.size();
    }
    return true;
}
