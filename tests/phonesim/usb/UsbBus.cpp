// The bus thread: accepts connections, answers watches and claims, and moves
// Data frames between a pipe connection and its phone. Each Data frame is one
// packet of at most the pipe's maximum packet size, as on a real bus: the
// phone's transfers go out cut into packets, and the daemon's packets make up
// the phone's reads, each ending on a short packet, a zero-length packet or a
// full buffer. A transfer that is a whole number of packets therefore reaches
// the other end only with its zero-length packet, or merged with what follows.
#include "UsbBus.h"

#include "modules/conn_daemon/connsvc_usb_simbus.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace phonesim {

// Runs the whole bus on one thread, which polls a wake pipe, the listening Unix socket, the
// connections and the phones' own sockets. Plugging, unplugging and answering held opens are
// queued as closures under a lock and carried out by that thread, so connections and slots need no
// lock. A connection starts as Pending, and its first frame makes it a Watch or a Pipe or ends it.
// A Pipe and its Slot point at each other until drop() clears both. Closed connections stay listed
// until a turn ends, because pointers gathered for polling still refer to them.
struct UsbBus::Connection {
    enum class Kind { Pending, Watch, Pipe };
    int Fd = -1;
    Kind Role = Kind::Pending;
    ConnsvcSimBusFrameReader Reader;
    // Framed bytes the socket has not taken yet; run() asks for POLLOUT while there are some.
    std::vector<uint8_t> Out;
    // Set after a refusal is queued, so that the status is sent before the socket closes.
    bool CloseWhenFlushed = false;
    bool Broken = false; // dropped by the bus loop, never inside a phone's send
    // The descriptor is gone, but the object waits for run() to erase it.
    bool Closed = false;
    Slot* Phone = nullptr;
};

// A phone on the bus together with its claim. Slots are held by unique_ptr, so pointers to them
// stay good while m_phones grows.
struct UsbBus::Slot {
    explicit Slot(UsbPhone p) : Phone(std::move(p)) {}
    UsbPhone Phone;
    // The connection that holds the interface, not owned; null while it is free.
    Connection* Pipe = nullptr;
    // Claims granted since the phone was plugged; refusals are not counted here.
    uint32_t Opens = 0;
    // Claims turned away on purpose, up to BusyReopens; it is not reset by a later grant.
    uint32_t Refused = 0;
    std::vector<uint8_t> Reading; // the phone's bulk-out read so far
};

namespace {

// The phone reads bulk-out data in buffers of this size at most, always a whole number of packets.
constexpr size_t kPhoneReadBytes = 16384;

// A configured 0 counts as 64. With a packet size of 0, the loop that cuts a transfer into packets
// would not move on.
size_t packetSize(uint16_t maxPacketSize)
{
    return maxPacketSize ? maxPacketSize : 64;
}

ConnsvcSimBusInterface interfaceOf(const UsbPhone& phone)
{
    const UsbPhoneConfig& c = phone.config();
    ConnsvcSimBusInterface i;
    i.VendorId = c.VendorId;
    i.ProductId = c.ProductId;
    i.InterfaceClass = c.InterfaceClass;
    i.InterfaceSubClass = c.InterfaceSubClass;
    i.InterfaceProtocol = c.InterfaceProtocol;
    i.InterfaceNumber = c.InterfaceNumber;
    i.Bus = c.Bus;
    i.PortCount = uint8_t(std::min<size_t>(c.Ports.size(), CONNSVC_SIMBUS_MAX_PORTS));
    std::copy(c.Ports.begin(), c.Ports.begin() + i.PortCount, i.Ports);
    i.Speed = c.Speed;
    i.BulkInMaxPacketSize = c.BulkInMaxPacketSize;
    i.BulkOutMaxPacketSize = c.BulkOutMaxPacketSize;
    i.SerialDescriptor = phone.serialDescriptor();
    return i;
}

bool sameAddress(const UsbPhoneConfig& c, const ConnsvcSimBusAddress& a)
{
    // The count is compared before the ports, so std::equal reads no more than PortCount entries
    // of a.Ports.
    return c.Bus == a.Bus && c.InterfaceNumber == a.InterfaceNumber && c.Ports.size() == a.PortCount
        && std::equal(c.Ports.begin(), c.Ports.end(), a.Ports);
}

} // namespace

UsbBus::UsbBus(std::string socketPath, EventSink events) : m_path(std::move(socketPath)), m_events(std::move(events))
{
}

UsbBus::~UsbBus()
{
    stop();
}

bool UsbBus::start()
{
    sockaddr_un address{};
    // The path has to be shorter than the field, so that the zeroed struct still ends it with a
    // zero byte.
    if (m_path.empty() || m_path.size() >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, m_path.data(), m_path.size());
    ::unlink(m_path.c_str());
    // The unlink comes first because bind fails on a path that exists, such as a socket file left
    // by an earlier run.
    m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listen, 16) != 0 || ::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        // m_running is still false, so no thread is joined and stop() just releases what was
        // opened so far.
        stop();
        return false;
    }
    m_running = true;
    m_thread = std::thread([this] { run(); });
    return true;
}

// The thread is joined before anything is closed, since it uses the connections and descriptors
// without a lock. A repeated call finds the flag false, the list empty and the descriptors at -1,
// and does nothing more.
void UsbBus::stop()
{
    if (m_running.exchange(false)) {
        wake();
        m_thread.join();
    }
    for (auto& connection : m_connections) {
        if (connection->Fd >= 0)
            ::close(connection->Fd);
    }
    m_connections.clear();
    if (m_listen >= 0) {
        ::close(m_listen);
        ::unlink(m_path.c_str());
    }
    m_listen = -1;
    for (int& fd : m_wake) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void UsbBus::wake()
{
    if (m_wake[1] >= 0) {
        // The pipe does not block. When it is full the byte is lost, but those already in it wake
        // the poll just as well.
        const uint8_t byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &byte, 1);
    }
}

void UsbBus::plug(const UsbPhoneConfig& config)
{
    {
        std::lock_guard<std::mutex> lock(m_commandLock);
        // The config is copied into the closure, as plug() returns before the bus thread gets to
        // it.
        m_commands.push_back([this, config] { doPlug(config); });
    }
    wake();
}

void UsbBus::unplug(const std::string& name)
{
    {
        std::lock_guard<std::mutex> lock(m_commandLock);
        m_commands.push_back([this, name] { doUnplug(name); });
    }
    wake();
}

void UsbBus::answerHeldOpens(const std::string& name)
{
    {
        std::lock_guard<std::mutex> lock(m_commandLock);
        m_commands.push_back([this, name] { doAnswerHeldOpens(name); });
    }
    wake();
}

// Takes the whole list under the lock and runs it unlocked, so callers of plug() and unplug() do
// not wait for the work. A command queued meanwhile runs in the next turn, for which its wake byte
// is waiting.
void UsbBus::runCommands()
{
    std::vector<std::function<void()>> commands;
    {
        std::lock_guard<std::mutex> lock(m_commandLock);
        commands.swap(m_commands);
    }
    for (auto& command : commands)
        command();
}

void UsbBus::announce(uint8_t kind, const UsbPhone& phone)
{
    const std::vector<uint8_t> body = ConnsvcSimBus_EncodeInterface(interfaceOf(phone));
    for (auto& connection : m_connections) {
        if (connection->Role == Connection::Kind::Watch && !connection->Closed)
            queueFrame(*connection, kind, body);
    }
}

void UsbBus::doPlug(const UsbPhoneConfig& config)
{
    // A phone of the same name leaves first, so watchers get LEFT for the old one before ARRIVED
    // for the new one.
    doUnplug(config.Name);
    m_phones.push_back(std::make_unique<Slot>(UsbPhone(config, m_events)));
    announce(CONNSVC_SIMBUS_ARRIVED, m_phones.back()->Phone);
    m_events("plugged " + config.Name);
}

void UsbBus::doAnswerHeldOpens(const std::string& name)
{
    for (auto& slot : m_phones) {
        if (slot->Phone.config().Name == name)
            slot->Phone.answerHeldOpens();
    }
}

void UsbBus::doUnplug(const std::string& name)
{
    auto it = std::find_if(m_phones.begin(), m_phones.end(),
                           [&](const std::unique_ptr<Slot>& slot) { return slot->Phone.config().Name == name; });
    // An unknown name changes nothing and reports no event, which lets doPlug() call this without
    // looking first.
    if (it == m_phones.end())
        return;
    Slot& slot = **it;
    // The interface goes first, as when a cable is pulled, then the bus reports it.
    if (slot.Pipe)
        drop(*slot.Pipe);
    // Sent before the erase, because the frame is built from the phone's own config.
    announce(CONNSVC_SIMBUS_LEFT, slot.Phone);
    m_phones.erase(it);
    m_events("unplugged " + name);
}

void UsbBus::queueFrame(Connection& connection, uint8_t kind, const std::vector<uint8_t>& body)
{
    const std::vector<uint8_t> frame = ConnsvcSimBus_Frame(kind, body.data(), body.size());
    connection.Out.insert(connection.Out.end(), frame.begin(), frame.end());
    flush(connection);
}

// Sends what the socket takes without blocking and leaves the rest in Out for a later POLLOUT. A
// failed socket is marked Broken and not dropped here: this also runs inside the phone's sink, and
// drop() would make the phone clear that very sink while it is executing.
void UsbBus::flush(Connection& connection)
{
    while (!connection.Out.empty() && !connection.Closed) {
        const ssize_t n = ::send(connection.Fd, connection.Out.data(), connection.Out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        if (n <= 0) {
            connection.Broken = true;
            return;
        }
        connection.Out.erase(connection.Out.begin(), connection.Out.begin() + n);
    }
    // For a refused claim the status has now been handed to the socket, so the end of the turn may
    // close it.
    if (connection.Out.empty() && connection.CloseWhenFlushed)
        connection.Broken = true;
}

// Closes the socket and ends the claim on both sides: the half-filled read is discarded and the
// phone learns of it through closed(). A second call returns at once, so callers need not check
// Closed.
void UsbBus::drop(Connection& connection)
{
    if (connection.Closed)
        return;
    connection.Closed = true;
    ::close(connection.Fd);
    connection.Fd = -1;
    if (connection.Phone) {
        Slot* slot = connection.Phone;
        connection.Phone = nullptr;
        slot->Pipe = nullptr;
        slot->Reading.clear();
        slot->Phone.closed();
    }
}

void UsbBus::accept()
{
    // Takes every waiting connection; the listener does not block, so accept4 fails when none is
    // left and ends the loop.
    for (;;) {
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        auto connection = std::make_unique<Connection>();
        connection->Fd = fd;
        m_connections.push_back(std::move(connection));
    }
}

void UsbBus::handleFrame(Connection& connection, uint8_t kind, const std::vector<uint8_t>& body)
{
    if (connection.Role == Connection::Kind::Pipe) {
        if (kind == CONNSVC_SIMBUS_DATA && connection.Phone)
            receivePacket(connection, *connection.Phone, body);
        return;
    }
    if (connection.Role == Connection::Kind::Watch)
        return;
    if (kind == CONNSVC_SIMBUS_WATCH) {
        connection.Role = Connection::Kind::Watch;
        // Snapshot and later announcements come from the same thread, so no plug or unplug can
        // fall between them unseen.
        for (auto& slot : m_phones)
            queueFrame(connection, CONNSVC_SIMBUS_ARRIVED, ConnsvcSimBus_EncodeInterface(interfaceOf(slot->Phone)));
        queueFrame(connection, CONNSVC_SIMBUS_SNAPSHOT_END, {});
        m_events("watch");
        return;
    }
    ConnsvcSimBusAddress address;
    // A first frame that is neither a watch nor a well-formed open ends the connection without an
    // answer.
    if (kind != CONNSVC_SIMBUS_OPEN || !ConnsvcSimBus_DecodeAddress(body, &address)) {
        drop(connection);
        return;
    }
    Slot* found = nullptr;
    for (auto& slot : m_phones) {
        if (sameAddress(slot->Phone.config(), address))
            found = slot.get();
    }
    // Plays an interface that is still busy when it is claimed again. With BusyReopens 2 the first
    // claim is granted because Opens is 0; once it is closed, the next two are refused as Refused
    // goes to 1 and 2, and the fourth is granted.
    const bool refused = found && !found->Pipe && found->Opens > 0
        && found->Refused < found->Phone.config().BusyReopens;
    if (!found || found->Pipe || refused) {
        // A claim refused because another connection holds the pipe is also told busy, but it does
        // not use up BusyReopens.
        if (refused) {
            ++found->Refused;
            m_events("busy " + found->Phone.config().Name);
        }
        queueFrame(connection, CONNSVC_SIMBUS_OPENED,
                   ConnsvcSimBus_EncodeStatus(found ? CONNSVC_SIMBUS_OPEN_BUSY : CONNSVC_SIMBUS_OPEN_NOT_FOUND));
        connection.CloseWhenFlushed = true;
        // queueFrame() flushed before CloseWhenFlushed was set, so this second call is what marks
        // the connection when nothing is left to send.
        flush(connection);
        return;
    }
    ++found->Opens;
    connection.Role = Connection::Kind::Pipe;
    connection.Phone = found;
    found->Pipe = &connection;
    // Queued before opened(), in which the phone may already send: the answer to the claim has to
    // come ahead of any Data frame.
    queueFrame(connection, CONNSVC_SIMBUS_OPENED, ConnsvcSimBus_EncodeStatus(0));
    // The sink keeps this plain pointer. It stays good because drop() calls the phone's closed(),
    // which clears the sink, before the connection is erased.
    Connection* pipe = &connection;
    const size_t packet = packetSize(found->Phone.config().BulkInMaxPacketSize);
    found->Phone.opened([this, pipe, packet](const std::vector<uint8_t>& transfer) {
        // An empty transfer is a zero-length packet; the phone decides when it sends one.
        size_t offset = 0;
        // With 512-byte packets, 1100 bytes become frames of 512, 512 and 76. The test comes last,
        // so that an empty transfer still passes once and gives one frame without a body.
        do {
            const size_t n = std::min(packet, transfer.size() - offset);
            const std::vector<uint8_t> frame = ConnsvcSimBus_Frame(CONNSVC_SIMBUS_DATA, transfer.data() + offset, n);
            pipe->Out.insert(pipe->Out.end(), frame.begin(), frame.end());
            offset += n;
        } while (offset < transfer.size());
        flush(*pipe);
    });
}

void UsbBus::receivePacket(Connection& connection, Slot& slot, const std::vector<uint8_t>& packet)
{
    const size_t maxPacket = packetSize(slot.Phone.config().BulkOutMaxPacketSize);
    if (packet.size() > maxPacket) {
        // No host sends that: the bus takes the interface away so that the test sees it.
        m_events("babble " + slot.Phone.config().Name + " " + std::to_string(packet.size()));
        drop(connection);
        return;
    }
    slot.Reading.insert(slot.Reading.end(), packet.begin(), packet.end());
    // A full packet keeps the read open while another one would fit; a shorter or empty packet
    // ends it. With 512-byte packets the read is handed over after 32 of them, at 16384 bytes;
    // with 1000-byte packets after 16, since 16000 + 1000 would pass the limit.
    if (packet.size() == maxPacket && slot.Reading.size() + maxPacket <= kPhoneReadBytes)
        return;
    const std::vector<uint8_t> read = std::move(slot.Reading);
    slot.Reading.clear();
    slot.Phone.received(read.data(), read.size());
}

void UsbBus::serve(Connection& connection, short revents)
{
    // A command run earlier in this turn may have unplugged the phone and closed this pipe after
    // it was polled.
    if (connection.Closed)
        return;
    if (revents & POLLOUT)
        flush(connection);
    if (connection.Closed || !(revents & (POLLIN | POLLHUP | POLLERR)))
        return;
    uint8_t chunk[65536];
    const ssize_t n = ::recv(connection.Fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    // The peer's end of stream and a socket error are treated alike.
    if (n <= 0) {
        drop(connection);
        return;
    }
    connection.Reader.Feed(chunk, size_t(n));
    uint8_t kind = 0;
    std::vector<uint8_t> body;
    // One read may hold several frames or part of one; the reader keeps the remainder. Handling a
    // frame can drop the connection, and the frames behind it are then left alone.
    while (!connection.Closed && connection.Reader.Next(&kind, &body))
        handleFrame(connection, kind, body);
    if (connection.Reader.Failed())
        drop(connection);
}

void UsbBus::run()
{
    using Clock = std::chrono::steady_clock;
    while (m_running) {
        // The order of fds is relied on below: 0 is the wake pipe, 1 the listener, and polled[i]
        // belongs to fds[2 + i].
        std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
        std::vector<Connection*> polled;
        for (auto& connection : m_connections) {
            if (connection->Closed)
                continue;
            fds.push_back({connection->Fd, short(POLLIN | (connection->Out.empty() ? 0 : POLLOUT)), 0});
            polled.push_back(connection.get());
        }
        // Then each phone's tunnel sockets, in phone order.
        std::vector<std::pair<Slot*, size_t>> phoneFds;
        for (auto& slot : m_phones) {
            // A phone adds as many entries as it likes, so its start index is noted; its range
            // ends where the next phone's begins, or at the end of fds.
            const size_t before = fds.size();
            slot->Phone.collect(fds);
            phoneFds.push_back({slot.get(), before});
        }
        // A turn comes at least about every 200 ms, and sooner when a phone has something due.
        Clock::time_point due = Clock::now() + std::chrono::milliseconds(200);
        for (auto& slot : m_phones)
            due = std::min(due, slot->Phone.nextDue());
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
        ::poll(fds.data(), fds.size(), wait > 0 ? int(wait) : 0);

        if (fds[0].revents & POLLIN) {
            uint8_t drain[64];
            while (::read(m_wake[0], drain, sizeof drain) > 0) {
            }
        }
        // Run after the drain: a command queued too late for this turn leaves its wake byte in the
        // pipe, so the next poll returns at once.
        runCommands();
        if (fds[1].revents & POLLIN)
            accept();
        // Connections just accepted are not in polled and get their first turn in the next round.
        for (size_t i = 0; i < polled.size(); ++i)
            serve(*polled[i], fds[2 + i].revents);
        for (size_t p = 0; p < phoneFds.size(); ++p) {
            const size_t end = p + 1 < phoneFds.size() ? phoneFds[p + 1].second : fds.size();
            Slot* slot = phoneFds[p].first;
            // A command above may have unplugged it; only phones still on the bus are serviced.
            if (std::any_of(m_phones.begin(), m_phones.end(), [slot](const auto& s) { return s.get() == slot; }))
                slot->Phone.service(fds.data() + phoneFds[p].second, end - phoneFds[p].second);
        }
        const Clock::time_point now = Clock::now();
        for (auto& slot : m_phones) {
            // tick() may queue a keep-alive, so it comes before the flush() that sends what the
            // phone gathered in this turn.
            slot->Phone.tick(now);
            slot->Phone.flush();
        }
        for (auto& connection : m_connections) {
            if (connection->Broken)
                drop(*connection);
        }
        // The pointers in polled are not used after this point and are gathered afresh in the next
        // turn.
        m_connections.erase(std::remove_if(m_connections.begin(), m_connections.end(),
                                           [](const std::unique_ptr<Connection>& c) { return c->Closed; }),
                            m_connections.end());
    }
}

} // namespace phonesim
