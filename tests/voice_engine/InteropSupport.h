// What the interop tests need around the outside programs: finding and
// running them with a time bound, loopback UDP sockets, a pcap writer for
// tshark, and a scratch folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace voice_interop {

using Bytes = std::vector<uint8_t>;

// The program's path on PATH, or empty.
std::string findProgram(const std::string& name);

// A child process with its output in a log file; killed when destroyed.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::string& logPath);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Waits up to seconds for the exit; the exit status, or -1 on timeout.
    int wait(double seconds);
    void kill();

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// Runs a program to its end within seconds; its exit status, -1 on timeout.
int run(const std::vector<std::string>& argv, const std::string& logPath, double seconds);

// A UDP socket bound to 127.0.0.1 (port 0: any free one).
class LoopbackUdp {
public:
    explicit LoopbackUdp(uint16_t port = 0);
    ~LoopbackUdp();
    LoopbackUdp(const LoopbackUdp&) = delete;
    LoopbackUdp& operator=(const LoopbackUdp&) = delete;

    uint16_t port() const { return port_; }
    bool sendTo(uint16_t port, const Bytes& datagram) const;
    std::optional<Bytes> receive(int timeoutMs) const;
    // Every datagram until none came for idleMs, at most maxCount.
    std::vector<Bytes> drain(int idleMs, size_t maxCount = 100000) const;

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// Two free adjacent ports (RTP, RTCP) on 127.0.0.1, the first even.
uint16_t freePortPair();
// Whether some process has a UDP socket bound to 127.0.0.1:port.
bool udpPortBound(uint16_t port);
// Waits (polling) up to seconds for udpPortBound.
bool waitUdpBound(uint16_t port, double seconds);

// Writes datagrams as IPv4/UDP packets from 127.0.0.1:sourcePort to
// 127.0.0.1:destinationPort in a pcap file (raw IP link type).
bool writePcap(const std::string& path, const std::vector<Bytes>& datagrams, uint16_t sourcePort,
               uint16_t destinationPort);

// tshark's fields of every packet of a pcap: one row per packet, one
// string per field (empty when absent). decodeAs is e.g. "udp.port==5004,rtp".
std::vector<std::vector<std::string>> tsharkFields(const std::string& tshark, const std::string& pcap,
                                                   const std::string& decodeAs,
                                                   const std::vector<std::string>& fields,
                                                   const std::string& scratch);

// A number as tshark prints it (decimal, 0x hexadecimal, True/False).
uint64_t tsharkNumber(const std::string& text);
// Octets as tshark prints them, without the colons: lower-case hex.
std::string tsharkBytes(std::string text);

// A fresh folder under /tmp, removed with its files when destroyed.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string base64(const Bytes& data);
Bytes readFile(const std::string& path);
std::string hexOf(const Bytes& data);

} // namespace voice_interop
