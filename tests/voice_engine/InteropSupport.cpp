// Process, socket, pcap and tshark helpers of the voice interop tests.
#include "InteropSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace voice_interop {

namespace {

using Clock = std::chrono::steady_clock;

void put16le(std::ofstream& out, uint16_t v)
{
    out.put(char(v & 0xFF)).put(char(v >> 8));
}

void put32le(std::ofstream& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.put(char((v >> (8 * i)) & 0xFF));
}

uint16_t ipChecksum(const uint8_t* header, size_t length)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < length; i += 2)
        sum += uint32_t(header[i] << 8 | header[i + 1]);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum);
}

} // namespace

std::string findProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

Child::Child(const std::vector<std::string>& argv, const std::string& logPath)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int devnull = open("/dev/null", O_RDONLY);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
        if (devnull >= 0)
            dup2(devnull, 0);
        setpgid(0, 0);
        execvp(args[0], args.data());
        _exit(127);
    }
}

Child::~Child()
{
    kill();
}

int Child::wait(double seconds)
{
    if (pid_ <= 0)
        return status_;
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            pid_ = -1;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_;
        }
        if (Clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void Child::kill()
{
    if (pid_ <= 0)
        return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

int run(const std::vector<std::string>& argv, const std::string& logPath, double seconds)
{
    Child child(argv, logPath);
    return child.wait(seconds);
}

LoopbackUdp::LoopbackUdp(uint16_t port)
{
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int size = 4 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        socklen_t length = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
}

LoopbackUdp::~LoopbackUdp()
{
    if (fd_ >= 0)
        close(fd_);
}

bool LoopbackUdp::sendTo(uint16_t port, const Bytes& datagram) const
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address)
           == ssize_t(datagram.size());
}

std::optional<Bytes> LoopbackUdp::receive(int timeoutMs) const
{
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0)
        return std::nullopt;
    Bytes buffer(65536);
    ssize_t n = recv(fd_, buffer.data(), buffer.size(), 0);
    if (n < 0)
        return std::nullopt;
    buffer.resize(size_t(n));
    return buffer;
}

std::vector<Bytes> LoopbackUdp::drain(int idleMs, size_t maxCount) const
{
    std::vector<Bytes> out;
    while (out.size() < maxCount) {
        std::optional<Bytes> d = receive(idleMs);
        if (!d)
            break;
        out.push_back(std::move(*d));
    }
    return out;
}

uint16_t freePortPair()
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        uint16_t port = 0;
        {
            LoopbackUdp probe;
            port = uint16_t(probe.port() & ~1u);
        }
        if (port < 1024 || port > 65000)
            continue;
        if (!udpPortBound(port) && !udpPortBound(uint16_t(port + 1)))
            return port;
    }
    return 0;
}

bool udpPortBound(uint16_t port)
{
    std::ifstream table("/proc/net/udp");
    std::string line;
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, ":%04X ", port);
    while (std::getline(table, line))
        if (line.find(wanted) != std::string::npos && line.find(wanted) < 30)
            return true;
    return false;
}

bool waitUdpBound(uint16_t port, double seconds)
{
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
        if (udpPortBound(port))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool writePcap(const std::string& path, const std::vector<Bytes>& datagrams, uint16_t sourcePort,
               uint16_t destinationPort)
{
    std::ofstream out(path, std::ios::binary);
    put32le(out, 0xA1B2C3D4); // magic, microsecond times
    put16le(out, 2);
    put16le(out, 4);
    put32le(out, 0);     // time zone
    put32le(out, 0);     // accuracy
    put32le(out, 65535); // snap length
    put32le(out, 101);   // raw IP
    uint32_t when = 1700000000;
    for (const Bytes& d : datagrams) {
        const size_t total = 20 + 8 + d.size();
        uint8_t ip[20] = {0x45, 0, uint8_t(total >> 8), uint8_t(total), 0, 0, 0x40, 0, 64, 17, 0, 0,
                          127, 0, 0, 1, 127, 0, 0, 1};
        const uint16_t sum = ipChecksum(ip, sizeof ip);
        ip[10] = uint8_t(sum >> 8);
        ip[11] = uint8_t(sum);
        const size_t udpLength = 8 + d.size();
        const uint8_t udp[8] = {uint8_t(sourcePort >> 8), uint8_t(sourcePort), uint8_t(destinationPort >> 8),
                                uint8_t(destinationPort), uint8_t(udpLength >> 8), uint8_t(udpLength), 0, 0};
        put32le(out, when++);
        put32le(out, 0);
        put32le(out, uint32_t(total));
        put32le(out, uint32_t(total));
        out.write(reinterpret_cast<const char*>(ip), sizeof ip);
        out.write(reinterpret_cast<const char*>(udp), sizeof udp);
        out.write(reinterpret_cast<const char*>(d.data()), std::streamsize(d.size()));
    }
    return bool(out);
}

std::vector<std::vector<std::string>> tsharkFields(const std::string& tshark, const std::string& pcap,
                                                   const std::string& decodeAs,
                                                   const std::vector<std::string>& fields,
                                                   const std::string& scratch)
{
    std::vector<std::string> argv = {tshark, "-n", "-r", pcap, "-d", decodeAs, "-T", "fields", "-E", "separator=|",
                                     "-E", "occurrence=f"};
    for (const std::string& f : fields) {
        argv.push_back("-e");
        argv.push_back(f);
    }
    const std::string output = scratch + "/tshark.txt";
    std::vector<std::vector<std::string>> rows;
    if (run(argv, output, 60) != 0)
        return rows;
    std::ifstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find('|') == std::string::npos && fields.size() > 1)
            continue; // a warning line, not a packet
        std::vector<std::string> row;
        std::stringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, '|'))
            row.push_back(cell);
        row.resize(fields.size());
        rows.push_back(row);
    }
    return rows;
}

uint64_t tsharkNumber(const std::string& text)
{
    if (text == "True")
        return 1;
    if (text == "False")
        return 0;
    return std::strtoull(text.c_str(), nullptr, 0);
}

std::string tsharkBytes(std::string text)
{
    std::erase(text, ':');
    return text;
}

ScratchDir::ScratchDir()
{
    char pattern[] = "/tmp/vq-voice-XXXXXX";
    const char* made = mkdtemp(pattern);
    path_ = made ? made : "/tmp";
}

ScratchDir::~ScratchDir()
{
    if (path_ != "/tmp") {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
}

std::string base64(const Bytes& data)
{
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < data.size(); i += 3) {
        uint32_t v = uint32_t(data[i]) << 16;
        if (i + 1 < data.size())
            v |= uint32_t(data[i + 1]) << 8;
        if (i + 2 < data.size())
            v |= data[i + 2];
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < data.size() ? alphabet[(v >> 6) & 63] : '=';
        out += i + 2 < data.size() ? alphabet[v & 63] : '=';
    }
    return out;
}

Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string hexOf(const Bytes& data)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : data) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

} // namespace voice_interop
