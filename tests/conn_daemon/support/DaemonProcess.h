// Runs the real vq_conn_service for tests on a free loopback port with its own
// lock file, and talks to it as a raw client.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace conntest {

// A temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// A loopback port that was free a moment ago.
uint16_t freeLoopbackPort();

struct DaemonOptions {
    std::vector<std::string> args;
    uint16_t port = 0;       // 0: a free one
    std::string lockPath;    // empty: a file in a folder of its own
    bool defaultLock = false; // no lock path given: the daemon picks its own
    std::vector<std::string> env; // more "NAME=value" entries, replacing inherited ones
};

class DaemonProcess {
public:
    explicit DaemonProcess(DaemonOptions options = {});
    ~DaemonProcess(); // kills a daemon still running

    bool start();
    // Polls until the daemon accepts a connection or has ended; bounded.
    bool waitReady(int timeoutMs = 5000);
    // The exit status, -signal when a signal ended it, nothing on time-out.
    std::optional<int> waitExit(int timeoutMs = 5000);
    bool running();
    void signal(int sig);
    // After SIGSTOP: true once every thread of the daemon has stopped; bounded.
    bool waitStopped(int timeoutMs = 2000);
    // What the daemon wrote to its standard output (complete once it has ended).
    std::string output();

    uint16_t port() const { return m_options.port; }
    const std::string& lockPath() const { return m_options.lockPath; }
    pid_t pid() const { return m_pid; }

private:
    DaemonOptions m_options;
    std::unique_ptr<TempDir> m_dir;
    pid_t m_pid = -1;
    int m_stdout = -1;
    std::optional<int> m_status;
    std::string m_output;
};

// A daemon that serves on a free port; tries again (a few times) when the
// port was taken between choosing and binding.
std::unique_ptr<DaemonProcess> startServingDaemon(DaemonOptions options = {});

// A blocking loopback TCP client with bounded reads.
class RawClient {
public:
    RawClient() = default;
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connect(uint16_t port);
    bool sendAll(const std::vector<uint8_t>& bytes);
    // Exactly n bytes, or nothing when the peer closed or timeoutMs passed first.
    std::optional<std::vector<uint8_t>> readExact(size_t n, int timeoutMs = 2000);
    // True when the peer closed the connection (end of stream or reset) within timeoutMs.
    bool closedByPeer(int timeoutMs = 2000);
    // True when nothing arrives within timeoutMs and the connection stays open.
    bool silentFor(int timeoutMs);
    void close();
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// Little-endian byte image helpers for hand-built messages.
void putU32(std::vector<uint8_t>& bytes, uint32_t value);
uint32_t getU32(const std::vector<uint8_t>& bytes, size_t offset);
// A message: "CONN", id, length, then the given u32 words; length is the real size unless given.
std::vector<uint8_t> message(uint32_t messageId, const std::vector<uint32_t>& words,
                             std::optional<uint32_t> messageLength = std::nullopt);

} // namespace conntest
