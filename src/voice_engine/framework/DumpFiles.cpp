// Dump file creation with owner-only permissions.
#include "voice_engine/framework/DumpFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

std::string VoiceDumpDirectory()
{
    const char* dir = std::getenv("VQ_VOICE_DUMP_DIR");
    return dir && dir[0] ? std::string(dir) : std::string();
}

namespace {

// Names are the engine's own; a separator would leave the folder.
std::string pathOf(const std::string& name)
{
    const std::string dir = VoiceDumpDirectory();
    if (dir.empty() || name.empty() || name.find('/') != std::string::npos)
        return {};
    return dir + "/" + name;
}

} // namespace

std::FILE* CreateVoiceDumpFile(const std::string& name)
{
    const std::string path = pathOf(name);
    if (path.empty())
        return nullptr;
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    std::FILE* f = ::fdopen(fd, "wb+");
    if (!f)
        ::close(fd);
    return f;
}

std::FILE* OpenVoiceDumpFile(const std::string& name)
{
    const std::string path = pathOf(name);
    if (path.empty())
        return nullptr;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f)
        ::close(fd);
    return f;
}
