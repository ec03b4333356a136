// A relay between the program and the simulated phone that cuts every TCP
// stream into random pieces, both ways, with small random delays between
// them: the phone serves on its own address and fixed ports, the relay takes
// the same ports on a second loopback address, and the program, called back
// from that address, reaches the phone only through it (datagrams pass whole).
// The pieces' sizes and delays come from one seed; what each connection
// carried, in how many pieces, is logged.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace programtest {

class StreamRelay {
public:
    // The address the relay takes and the one it relays to.
    static constexpr const char* kRelayAddress = "127.0.0.2";
    static constexpr const char* kPhoneAddress = "127.0.0.1";

    StreamRelay(std::uint32_t seed, const QString& logPath);
    ~StreamRelay();
    StreamRelay(const StreamRelay&) = delete;
    StreamRelay& operator=(const StreamRelay&) = delete;

    // Listens on the relay address at each port and, as the phone binds them,
    // takes its datagram ports there too; false, with the reason, when a port
    // cannot be taken.
    bool start(qint64 phonePid, const std::vector<std::uint16_t>& ports, QString* error);

private:
    void run();

    std::uint32_t m_seed;
    QString m_logPath;
    qint64 m_phonePid = 0;
    std::vector<std::pair<int, std::uint16_t>> m_listeners;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};

// The TCP ports a process listens on at 127.0.0.1, or the ones it receives
// datagrams on there, from the kernel's tables.
std::vector<std::uint16_t> phonePortsOf(qint64 pid, bool datagrams);

// Reads the relay's seed from VQ_PROGRAM_CUT_STREAMS; false when it is unset.
// With a seed, the phone's streams go through the relay.
bool cutStreamsSeed(std::uint32_t* seed);

// Connects from the relay's address to host:port and closes again, as the
// phone's call-back does: the program takes the caller's address for the phone's.
bool callBackFromRelay(const QString& host, quint16 port);

} // namespace programtest
