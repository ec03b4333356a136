// A private X server for tests that need a real display (OpenGL on llvmpipe,
// X input): Xvfb on a display it picks itself (-displayfd), reachable only
// with a cookie in an authority file of its own.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace vqtest {

class XvfbServer {
public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Starts the server with one screen of the given size and depth; on
    // failure answers false with the reason in error.
    bool start(std::string* error = nullptr, int width = 1280, int height = 1024, int depth = 24);
    // Screens of the next start (each of the given size, joined by Xinerama when more than one).
    void setScreenCount(int count) { m_screenCount = count < 1 ? 1 : count; }
    // An extension the next start leaves out ("XTEST"), as on a display that lacks it.
    void disableExtension(const std::string& name) { m_disabledExtensions.push_back(name); }
    void stop();

    // ":N" once started.
    const std::string& display() const { return m_display; }
    const std::string& authorityFile() const { return m_authorityFile; }
    // Points DISPLAY and XAUTHORITY of this process at the server.
    void exportEnvironment() const;
    // Runs what with DISPLAY and XAUTHORITY pointing at the server, then puts
    // them back (a second server beside the process's own).
    void withEnvironment(const std::function<void()>& what) const;

    // The server process; -1 when it does not run.
    pid_t pid() const { return m_pid; }

private:
    // One server started and its display read; empty when it reported none
    // (it is then stopped), with why set when it could not be started at all.
    std::string spawnAndReadDisplay(int width, int height, int depth, std::string* why);

    pid_t m_pid = -1;
    std::string m_directory;
    std::string m_authorityFile;
    std::string m_display;
    int m_screenCount = 1;
    std::vector<std::string> m_disabledExtensions;
};

} // namespace vqtest
