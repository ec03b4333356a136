// One thread polls the listeners and both ends of every relayed connection.
// Each direction keeps what it read until it is sent in its pieces; a piece
// waits for its delay, and a full socket for room. Reading stops while a
// direction holds too much, so a slow reader slows its writer, as on a link.
#include "StreamRelay.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>

namespace programtest {

namespace {

using Clock = std::chrono::steady_clock;

// The limit per direction, used twice: reading pauses once this much is still unsent, and the sent
// front of the buffer is dropped once it is longer than this. A buffer therefore stays near 8 MiB
// at worst, plus one read of up to 64 KiB.
constexpr std::size_t kHeldMost = 4 * 1024 * 1024;

// The port is taken in host order and turned to network order here; ip must be a dotted IPv4
// literal.
sockaddr_in addressOf(const char* ip, std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, ip, &address.sin_addr);
    return address;
}

void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // Without TCP_NODELAY the kernel could join small pieces into one segment while earlier ones
    // await acknowledgement, which would undo the cuts.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Closes with a reset, so that the far end sees the connection broken, not ended.
void reset(int fd)
{
    // Linger on with zero seconds makes close drop unsent data and send a reset instead of the
    // orderly end.
    const linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
}

// One way through a connection. The first sent bytes of held are already gone, the rest still
// waits, so sent never passes held.size().
struct Direction {
    int from = -1;
    int to = -1;
    std::string held;
    std::size_t sent = 0;
    bool ended = false; // its source ended its sending
    bool shut = false;  // and that end was passed on
    bool full = false;  // the destination took no more: wait for room
    // Starts at the clock's epoch, so the first piece is due at once.
    Clock::time_point next;
    std::mt19937 random;
    std::uint64_t bytes = 0;
    std::uint64_t pieces = 0;

    bool waiting() const { return sent < held.size(); }
    // Implies that nothing is left in held: shut is set only after the last waiting byte was sent.
    bool done() const { return ended && shut; }

    // Half the pieces of a few bytes, which cut headers and length fields,
    // then some up to 256 bytes and some up to a few packets.
    std::size_t pieceSize()
    {
        // Of ten kinds, 0 to 4 give 1 to 8 bytes, 5 to 7 give 9 to 256, and 8 and 9 give 257 to
        // 4096. For example, kind 6 with a remainder of 247 gives 256. The caller clips the size
        // to what is waiting.
        const unsigned kind = random() % 10;
        if (kind < 5)
            return 1 + random() % 8;
        if (kind < 8)
            return 9 + random() % 248;
        return 257 + random() % 3840;
    }
    // Four pieces in five go without a pause; the others hold back the next piece for 0 to 1999
    // microseconds.
    Clock::duration delay()
    {
        if (random() % 5 != 0)
            return Clock::duration::zero();
        return std::chrono::microseconds(random() % 2000);
    }
};

// Both directions share the same two sockets, crosswise: toPhone.from is toProgram.to and the
// other way round. Closing one direction's pair therefore closes the whole connection.
struct Connection {
    int number = 0;
    std::uint16_t port = 0;
    Direction toPhone;
    Direction toProgram;
    bool broken = false;
};

// A port the phone receives datagrams on: they pass whole, the phone's
// answers going back to whoever sent last.
struct Datagrams {
    std::uint16_t port = 0;
    int outer = -1; // on the relay's address
    int inner = -1; // to the phone's
    sockaddr_in sender{};
    // Until the first datagram from outside sets sender there is nowhere to send the phone's, so
    // they are read and dropped.
    bool heard = false;
    std::uint64_t toPhone = 0;
    std::uint64_t toProgram = 0;
};

} // namespace

StreamRelay::StreamRelay(std::uint32_t seed, const QString& logPath) : m_seed(seed), m_logPath(logPath) {}

StreamRelay::~StreamRelay()
{
    // The thread exists only after a successful start. It must be joined before the descriptors
    // below are closed, since run polls them, and before the log is read, since run writes its
    // totals as it ends.
    if (m_thread.joinable()) {
        // The value does not matter: run leaves its loop on any event of the pipe.
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &byte, 1);
        m_thread.join();
        // What each connection carried, in how many pieces, beside the scenario's output.
        QFile log(m_logPath);
        if (log.open(QIODevice::ReadOnly))
            std::fprintf(stderr, "%s", log.readAll().constData());
    }
    for (const auto& [fd, port] : m_listeners)
        ::close(fd);
    for (int fd : m_wake) {
        if (fd >= 0)
            ::close(fd);
    }
}

// Takes the same port numbers on the relay's address as the phone has on its own. After a failure
// the listeners opened so far stay in m_listeners, and the destructor closes them.
bool StreamRelay::start(qint64 phonePid, const std::vector<std::uint16_t>& ports, QString* error)
{
    m_phonePid = phonePid;
    for (std::uint16_t port : ports) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        // Lets a port be bound again while connections of an earlier relay still linger in
        // TIME_WAIT.
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        const sockaddr_in address = addressOf(kRelayAddress, port);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
            *error = QStringLiteral("the relay cannot take %1:%2: %3")
                         .arg(QLatin1String(kRelayAddress))
                         .arg(port)
                         .arg(QString::fromLocal8Bit(std::strerror(errno)));
            ::close(fd);
            return false;
        }
        m_listeners.emplace_back(fd, port);
    }
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        *error = QStringLiteral("the relay has no wake pipe");
        return false;
    }
    // Comes last: run reads the listeners, the pipe and the phone's pid without a lock, so they
    // must be complete before the thread begins.
    m_thread = std::thread([this] { run(); });
    return true;
}

// The thread's whole life. Each turn polls, accepts, passes datagrams on, reads into the buffers,
// sends the pieces that are due and last removes finished connections. Connections and datagram
// sockets are local to it, so they need no lock.
void StreamRelay::run()
{
    // Opened for appending. When that fails the pointer is null and say does nothing, while the
    // relay works on.
    std::unique_ptr<FILE, int (*)(FILE*)> log(std::fopen(m_logPath.toLocal8Bit().constData(), "a"), &std::fclose);
    const auto say = [&](const std::string& line) {
        if (log) {
            std::fprintf(log.get(), "%s\n", line.c_str());
            std::fflush(log.get());
        }
    };
    std::string ports;
    for (const auto& [fd, port] : m_listeners)
        ports += " " + std::to_string(port);
    say("relay: seed " + std::to_string(m_seed) + ", ports" + ports);

    std::vector<std::unique_ptr<Connection>> connections;
    int made = 0;
    const auto closeConnection = [&](Connection& c, const char* why) {
        say("connection " + std::to_string(c.number) + " (port " + std::to_string(c.port) + ") " + why + ": "
            + std::to_string(c.toPhone.bytes) + " bytes in " + std::to_string(c.toPhone.pieces) + " pieces to the phone, "
            + std::to_string(c.toProgram.bytes) + " in " + std::to_string(c.toProgram.pieces) + " to the program");
        // A broken connection is reset at both ends, so the side that did not fail also sees a
        // break and not a normal end.
        if (c.broken) {
            reset(c.toPhone.from);
            reset(c.toPhone.to);
        } else {
            ::close(c.toPhone.from);
            ::close(c.toPhone.to);
        }
    };

    // The phone binds some datagram ports only when it needs them (a call's):
    // they are looked for again every quarter of a second.
    std::vector<Datagrams> datagrams;
    Clock::time_point nextLook;
    // Runs before the poll list is built: datagrams must not change between building that list and
    // using its indices.
    const auto lookForDatagramPorts = [&] {
        for (std::uint16_t port : phonePortsOf(m_phonePid, true)) {
            bool known = false;
            for (const Datagrams& d : datagrams)
                known = known || d.port == port;
            if (known)
                continue;
            Datagrams d;
            d.port = port;
            d.outer = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            d.inner = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            const sockaddr_in outer = addressOf(kRelayAddress, port);
            const sockaddr_in inner = addressOf(kPhoneAddress, port);
            // The outer socket takes the phone's port number on the relay's address. The inner one
            // is connected, so it hears only that port of the phone, and the phone's answers come
            // back to it.
            if (::bind(d.outer, reinterpret_cast<const sockaddr*>(&outer), sizeof outer) != 0
                || ::connect(d.inner, reinterpret_cast<const sockaddr*>(&inner), sizeof inner) != 0) {
                say("datagrams on port " + std::to_string(port) + " cannot be relayed");
                ::close(d.outer);
                ::close(d.inner);
                // The entry is kept with -1, which poll skips, so that the port counts as known
                // and is not tried again at every look.
                d.outer = d.inner = -1;
            } else {
                say("datagrams on port " + std::to_string(port));
            }
            datagrams.push_back(d);
        }
    };

    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= nextLook) {
            lookForDatagramPorts();
            nextLook = now + std::chrono::milliseconds(250);
        }
        // The order is fixed, as the indices below rely on it: the wake pipe, the listeners, two
        // entries per datagram port, then one per entry of owners.
        std::vector<pollfd> polled{{m_wake[0], POLLIN, 0}};
        for (const auto& [fd, port] : m_listeners)
            polled.push_back({fd, POLLIN, 0});
        for (const Datagrams& d : datagrams) {
            polled.push_back({d.outer, POLLIN, 0});
            polled.push_back({d.inner, POLLIN, 0});
        }
        // At most 50 ms, less when the next look for ports or a delayed piece comes sooner.
        Clock::duration wait = std::min<Clock::duration>(std::chrono::milliseconds(50), nextLook - now);
        std::vector<std::pair<Direction*, short>> owners; // per polled descriptor past the listeners
        for (auto& c : connections) {
            for (Direction* d : {&c->toPhone, &c->toProgram}) {
                // Its source, while it has room; its destination, while a piece waits for room.
                if (!d->ended && d->held.size() - d->sent < kHeldMost) {
                    polled.push_back({d->from, POLLIN, 0});
                    owners.emplace_back(d, POLLIN);
                }
                if (d->waiting() && d->full) {
                    polled.push_back({d->to, POLLOUT, 0});
                    owners.emplace_back(d, POLLOUT);
                } else if (d->waiting()) {
                    // A piece already due gives a negative difference; it is raised to zero
                    // because a negative timeout makes poll wait without end.
                    wait = std::min(wait, std::max(Clock::duration::zero(), d->next - now));
                }
            }
        }
        // Rounded up: a piece due in 0.3 ms waits 1 ms, where rounding down would give 0 and a
        // busy loop until it is due.
        const int timeout = int(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
        if (::poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR)
            break;
        if (polled[0].revents)
            break;
        // New connections: each reaches the phone's same port at once.
        for (std::size_t i = 0; i < m_listeners.size(); ++i) {
            if (!(polled[1 + i].revents & POLLIN))
                continue;
            // The listener does not block, so this takes every connection in the queue and ends
            // when accept4 returns -1.
            for (int program; (program = ::accept4(m_listeners[i].first, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
                const std::uint16_t port = m_listeners[i].second;
                // Still blocking here, so that connect's result is final when it returns; both
                // sockets are made non-blocking afterwards.
                const int phone = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                const sockaddr_in address = addressOf(kPhoneAddress, port);
                if (::connect(phone, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                    say("connection to port " + std::to_string(port) + " refused by the phone");
                    ::close(phone);
                    // The program's connection was already accepted, so the phone's refusal can
                    // only be shown to it as a reset.
                    reset(program);
                    continue;
                }
                setNonBlocking(program);
                setNonBlocking(phone);
                auto c = std::make_unique<Connection>();
                c->number = ++made;
                c->port = port;
                c->toPhone.from = program;
                c->toPhone.to = phone;
                c->toProgram.from = phone;
                c->toProgram.to = program;
                // Each direction gets a generator of its own: connection 1 adds 2 and 3 to the
                // seed's product, connection 2 adds 4 and 5. The same seed and order of
                // connections repeat the same draws, though actual sizes also depend on what has
                // arrived and what the socket takes.
                c->toPhone.random.seed(m_seed * 2654435761u + std::uint32_t(c->number) * 2);
                c->toProgram.random.seed(m_seed * 2654435761u + std::uint32_t(c->number) * 2 + 1);
                say("connection " + std::to_string(c->number) + " to port " + std::to_string(port));
                // Growing the vector moves only the pointers, so those in owners stay valid. The
                // new connection is first polled in the next turn.
                connections.push_back(std::move(c));
            }
        }
        for (std::size_t i = 0; i < datagrams.size(); ++i) {
            Datagrams& d = datagrams[i];
            // Larger than any UDP payload, so no datagram is cut short.
            char buffer[65536];
            if (polled[1 + m_listeners.size() + 2 * i].revents) {
                socklen_t length = sizeof d.sender;
                // Zero counts as success, since a datagram may be empty. The length is set again
                // for each call because recvfrom overwrites it.
                for (ssize_t n; (n = ::recvfrom(d.outer, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&d.sender),
                                                &length)) >= 0;
                     length = sizeof d.sender) {
                    d.heard = true;
                    if (::send(d.inner, buffer, std::size_t(n), 0) >= 0)
                        ++d.toPhone;
                }
            }
            if (polled[2 + m_listeners.size() + 2 * i].revents) {
                for (ssize_t n; (n = ::recv(d.inner, buffer, sizeof buffer, 0)) >= 0;) {
                    if (d.heard && ::sendto(d.outer, buffer, std::size_t(n), 0, reinterpret_cast<const sockaddr*>(&d.sender),
                                            sizeof d.sender) >= 0)
                        ++d.toProgram;
                }
            }
        }
        for (std::size_t i = 0; i < owners.size(); ++i) {
            // With two listeners and one datagram port the first owner is at index 1 + 2 + 2 = 5.
            const pollfd& p = polled[1 + m_listeners.size() + 2 * datagrams.size() + i];
            Direction& d = *owners[i].first;
            if (owners[i].second == POLLOUT) {
                // An error or hang-up clears the mark too; the next send then meets the failure
                // and breaks the connection.
                if (p.revents)
                    d.full = false;
                continue;
            }
            if (!p.revents)
                continue;
            char buffer[65536];
            const ssize_t n = ::recv(d.from, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                // What was sent goes, so that a stream that never drains holds only its rest.
                if (d.sent == d.held.size() || d.sent > kHeldMost) {
                    // Erasing shifts the rest to the front, so it is put off until all is sent or
                    // the sent front passes the limit, not done for every read.
                    d.held.erase(0, d.sent);
                    d.sent = 0;
                }
                d.held.append(buffer, std::size_t(n));
            } else if (n == 0) {
                // What is still held goes out first; the end is passed on after it.
                d.ended = true;
            } else if (errno != EAGAIN && errno != EINTR) {
                d.ended = true;
                // A Direction does not know its connection, so it is looked up by address. Once
                // broken, the bytes still held in both directions are given up.
                for (auto& c : connections) {
                    if (&c->toPhone == &d || &c->toProgram == &d)
                        c->broken = true;
                }
            }
        }
        // Pieces whose time has come.
        const Clock::time_point then = Clock::now();
        for (auto& c : connections) {
            for (Direction* d : {&c->toPhone, &c->toProgram}) {
                // The time is fixed for the pass, so pieces without a delay follow one another
                // here until one draws a pause, the socket is full or the buffer is empty.
                while (!c->broken && d->waiting() && !d->full && d->next <= then) {
                    const std::size_t size = std::min(d->pieceSize(), d->held.size() - d->sent);
                    // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE,
                    // which by default ends the whole test process.
                    const ssize_t n = ::send(d->to, d->held.data() + d->sent, size, MSG_NOSIGNAL | MSG_DONTWAIT);
                    if (n > 0) {
                        // The socket may take less than the piece; the remainder is cut anew.
                        d->sent += std::size_t(n);
                        d->bytes += std::uint64_t(n);
                        ++d->pieces;
                        d->next = then + d->delay();
                    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                        d->full = true;
                    } else if (!(n < 0 && errno == EINTR)) {
                        c->broken = true;
                    }
                }
                // Ends just this direction, so a side that has finished sending can still receive
                // its answer.
                if (d->ended && !d->waiting() && !d->shut) {
                    ::shutdown(d->to, SHUT_WR);
                    d->shut = true;
                }
            }
        }
        // Removal waits until the pointers in owners are no longer used in this turn; the next
        // turn builds them anew.
        for (auto it = connections.begin(); it != connections.end();) {
            Connection& c = **it;
            if (c.broken || (c.toPhone.done() && c.toProgram.done())) {
                closeConnection(c, c.broken ? "broken" : "ended");
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : connections)
        closeConnection(*c, "left open at the end");
    for (const Datagrams& d : datagrams) {
        say("datagrams on port " + std::to_string(d.port) + ": " + std::to_string(d.toPhone) + " to the phone, "
            + std::to_string(d.toProgram) + " to the program");
        for (int fd : {d.outer, d.inner}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
}

// Finds the process's ports by matching the socket inodes among its open descriptors with the
// kernel's table. The result is empty when the process is gone or has no matching socket.
std::vector<std::uint16_t> phonePortsOf(qint64 pid, bool datagrams)
{
    std::set<QByteArray> inodes;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    // The socket links point to no real file, and Qt lists such links only with QDir::System.
    for (const QString& name : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        // readlink writes no terminator, so the text is made from the returned length.
        // "socket:[48213]" has 14 characters, and mid(8, 5) leaves 48213.
        const ssize_t n = ::readlink(QFile::encodeName(fds.filePath(name)).constData(), target, sizeof target - 1);
        const QByteArray text(target, n > 0 ? int(n) : 0);
        if (text.startsWith("socket:["))
            inodes.insert(text.mid(8, text.size() - 9));
    }
    std::vector<std::uint16_t> ports;
    QFile table(datagrams ? QStringLiteral("/proc/net/udp") : QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return ports;
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode; a
        // listener's state is 0A, an unconnected datagram socket's 07.
        if (fields.size() < 10 || fields[3] != (datagrams ? "07" : "0A") || !inodes.count(fields[9]))
            continue;
        const QList<QByteArray> local = fields[1].split(':');
        if (local.size() == 2 && local[0] == "0100007F")
            ports.push_back(std::uint16_t(local[1].toUInt(nullptr, 16)));
    }
    return ports;
}

// False, with seed untouched, when the variable is unset or empty. "0" is a seed like any other
// and turns the cutting on.
bool cutStreamsSeed(std::uint32_t* seed)
{
    const char* text = std::getenv("VQ_PROGRAM_CUT_STREAMS");
    if (!text || !*text)
        return false;
    *seed = std::uint32_t(std::strtoul(text, nullptr, 10));
    return true;
}

bool callBackFromRelay(const QString& host, quint16 port)
{
    // Bound to the relay's address, with a port the system picks, so that the program sees the
    // call come from there. Blocks for up to five seconds.
    QTcpSocket socket;
    if (!socket.bind(QHostAddress(QString::fromLatin1(StreamRelay::kRelayAddress)), 0))
        return false;
    socket.connectToHost(host, port);
    const bool connected = socket.waitForConnected(5000);
    // No data is sent: the connection itself is the whole call.
    socket.abort();
    return connected;
}

} // namespace programtest
