// ICMP echo through an unprivileged datagram socket (IPv4), falling back to
// "ping -c 1 -W 1" where the system's ping group range leaves us out.
#include "Veloquin/Controller/IcmpEcho.h"

#include "platform/QtLog.h"

#include <QHostAddress>
#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>

namespace {

constexpr const char* kTag = "IcmpEcho";

// Shared by all calls, so that concurrent pings get different numbers; after 65535 it wraps to 0.
std::atomic<std::uint16_t> g_sequence{0};

// None when the system gives us no datagram ICMP socket.
std::optional<bool> pingWithDatagramSocket(const QHostAddress& address, std::chrono::milliseconds wait)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    // No value sends the caller on to the ping program, whereas false is a final answer.
    if (fd < 0)
        return std::nullopt;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(address.toIPv4Address());

    icmphdr request{};
    request.type = ICMP_ECHO;
    const std::uint16_t sequence = g_sequence.fetch_add(1);
    request.un.echo.sequence = htons(sequence); // the kernel sets the id and the checksum
    bool answered = false;
    if (::sendto(fd, &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) >= 0) {
        // The deadline is set once, so unrelated packets can't restart the wait: if one arrives
        // after 400 of 1000 ms, the next poll gets about 600.
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // This also keeps a negative timeout from poll, which would take it as waiting without
            // end.
            if (left.count() <= 0)
                break;
            pollfd pfd{fd, POLLIN, 0};
            if (::poll(&pfd, 1, int(left.count())) <= 0)
                break;
            icmphdr reply{};
            const ssize_t n = ::recv(fd, &reply, sizeof reply, 0);
            // A datagram ICMP socket delivers the message without its IP header, so the reply
            // starts at the ICMP type. A late answer to an earlier ping carries another sequence
            // number and is passed over.
            if (n >= ssize_t(sizeof reply) && reply.type == ICMP_ECHOREPLY && ntohs(reply.un.echo.sequence) == sequence) {
                answered = true;
                break;
            }
        }
    }
    ::close(fd);
    return answered;
}

bool pingWithProgram(const QHostAddress& address)
{
    QProcess process;
    // Ping gets its own one second for the answer here, whatever wait the caller asked for.
    process.start(QStringLiteral("ping"),
                  {QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-W"), QStringLiteral("1"), address.toString()});
    if (!process.waitForStarted(1000)) {
        VQ_LOG_WARN(kTag) << "The ping program could not be started";
        return false;
    }
    if (!process.waitForFinished(3000)) {
        process.kill();
        // Waiting after the kill lets the process be reaped before the QProcess is destroyed.
        process.waitForFinished(1000);
        return false;
    }
    // Ping exits with 0 only when a reply came; a crash counts as no answer.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

namespace IcmpEcho {

bool ping(const QString& address, std::chrono::milliseconds wait)
{
    const QHostAddress host(address);
    if (host.isNull()) {
        VQ_LOG_WARN(kTag) << "Not pinged, not an IP address";
        return false;
    }
    if (host.protocol() == QAbstractSocket::IPv4Protocol) {
        // An echo that was sent but not answered ends here as false, without a second try through
        // the program. IPv6 addresses skip this branch altogether.
        if (const std::optional<bool> answered = pingWithDatagramSocket(host, wait))
            return *answered;
    }
    return pingWithProgram(host);
}

} // namespace IcmpEcho
