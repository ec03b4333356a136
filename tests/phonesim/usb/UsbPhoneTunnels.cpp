// The simulated phone's tunnels: non-blocking loopback sockets serviced on the
// bus thread, one DATA request per read, one DATA response per payload written.
// A UDP pair's phone socket sends to the mapped program of its phone port, or,
// without one, to the program last heard on it.
#include "UsbPhoneTunnels.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace phonesim {

namespace {

// The first two are message types, held at offset 12 of a message; the numbers from kConnect to
// kConnectionClose are message ids, held at offset 4. handle() tells messages apart by both
// together.
constexpr uint32_t kRequest = 1;
constexpr uint32_t kResponse = 2;
constexpr uint32_t kConnect = 3;
constexpr uint32_t kDisconnect = 4;
constexpr uint32_t kData = 5;
constexpr uint32_t kConnectionOpen = 20;
constexpr uint32_t kConnectionClose = 21;
// IP protocol numbers, as they stand in the protocol field of CONNECTIONOPEN and DATA.
constexpr uint32_t kTcp = 6;
constexpr uint32_t kUdp = 17;
// Where a DATA payload starts: 20 bytes from head() plus the nine 32-bit fields sendData() adds,
// 20 + 36 = 56.
constexpr uint32_t kDataHead = 56;
// Marks an owner in m_data and m_polled as a rule's CfgId rather than a stream's PhoneId, as the
// two number ranges overlap. It works only while ids of both kinds stay below this bit.
constexpr uint32_t kRuleOwner = 0x80000000u;
// Reads of one socket per turn of the bus loop, so that one busy socket does not starve the others.
constexpr int kReadsPerTurn = 16;

// Little-endian whatever the host's byte order: 0x12345678 is appended as 78 56 34 12.
void put32(std::vector<uint8_t>& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(uint8_t(value >> (8 * i)));
}

// A field beyond the end reads as 0, so a short message cannot cause a read out of bounds. Where 0
// could pass for a real value, the caller has to check the message size itself.
uint32_t get32(const std::vector<uint8_t>& bytes, size_t offset)
{
    if (offset + 4 > bytes.size())
        return 0;
    return uint32_t(bytes[offset]) | (uint32_t(bytes[offset + 1]) << 8) | (uint32_t(bytes[offset + 2]) << 16)
        | (uint32_t(bytes[offset + 3]) << 24);
}

void putText(std::vector<uint8_t>& bytes, const std::string& text, size_t field)
{
    const size_t n = text.size() < field ? text.size() : field - 1;
    bytes.insert(bytes.end(), text.begin(), text.begin() + long(n));
    bytes.insert(bytes.end(), field - n, 0);
}

std::vector<uint8_t> head(uint32_t messageId, uint32_t messageType, uint32_t requestId)
{
    std::vector<uint8_t> bytes{'C', 'O', 'N', 'N'};
    put32(bytes, messageId);
    // Room for the total length at offset 8, which finished() fills in once the body has been
    // appended.
    put32(bytes, 0);
    put32(bytes, messageType);
    put32(bytes, requestId);
    return bytes;
}

// Must be the last step before sending: bytes appended afterwards would not be counted in the
// length field.
std::vector<uint8_t> finished(std::vector<uint8_t> bytes)
{
    const uint32_t length = uint32_t(bytes.size());
    for (int i = 0; i < 4; ++i)
        bytes[8 + size_t(i)] = uint8_t(length >> (8 * i));
    return bytes;
}

sockaddr_in loopback(uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

void nonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // Without TCP_NODELAY, small payloads could wait in the kernel to be joined with later ones.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Tells which port the system chose after a bind to port 0. The address starts zeroed, so a failed
// lookup yields 0.
uint16_t localPort(int fd)
{
    sockaddr_in a{};
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    return ntohs(a.sin_port);
}

// A bound socket on the phone's side: at the mapped port, or one of the system's choice.
int boundSocket(int type, uint16_t port)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    // Lets a mapped port be bound again while old connections on it are still in TIME_WAIT, as
    // when a tunnel is closed and soon reopened.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a = loopback(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || (type == SOCK_STREAM && ::listen(fd, 16) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

UsbPhoneTunnels::UsbPhoneTunnels(Settings settings, Sender send, EventSink events)
    : m_settings(std::move(settings)), m_send(std::move(send)), m_events(std::move(events))
{
}

UsbPhoneTunnels::~UsbPhoneTunnels()
{
    reset();
}

// Closes everything without telling the daemon. Request ids are not restarted, so a late response
// to an earlier request finds no entry in m_connects or m_data and is ignored.
void UsbPhoneTunnels::reset()
{
    for (auto& [id, stream] : m_streams)
        ::close(stream->Fd);
    m_streams.clear();
    for (auto& [id, rule] : m_rules) {
        if (rule.ListenFd >= 0)
            ::close(rule.ListenFd);
        if (rule.UdpFd >= 0)
            ::close(rule.UdpFd);
    }
    m_rules.clear();
    m_connects.clear();
    m_data.clear();
    m_heldOpens.clear();
}

// 0 stands for "no mapping". boundSocket() then takes it as "let the system choose", while
// onConnect() and onData() treat it as having no program to reach.
uint16_t UsbPhoneTunnels::mapped(uint32_t phonePort) const
{
    auto it = m_settings.PortMap.find(phonePort);
    return it == m_settings.PortMap.end() ? 0 : it->second;
}

// True means the message was consumed here; false leaves it to the caller, as with unknown ids or
// responses to messages the tunnels do not send.
bool UsbPhoneTunnels::handle(uint32_t messageId, uint32_t messageType, const std::vector<uint8_t>& message)
{
    if (messageType == kResponse && (messageId == kConnect || messageId == kDisconnect || messageId == kData)) {
        onResponse(messageId, message);
        return true;
    }
    if (messageType != kRequest)
        return false;
    switch (messageId) {
    case kConnectionOpen: onOpen(message); return true;
    case kConnectionClose: onClose(message); return true;
    case kConnect: onConnect(message); return true;
    case kDisconnect: onDisconnect(message); return true;
    case kData: onData(message); return true;
    default: return false;
    }
}

void UsbPhoneTunnels::onOpen(const std::vector<uint8_t>& m)
{
    // Checked before HoldOpen, so with both set the open is dropped and answerHeldOpens() will not
    // find it.
    if (m_settings.IgnoreOpen) {
        m_events("open unanswered " + m_settings.Name + " " + std::to_string(get32(m, 20)));
        return;
    }
    if (m_settings.HoldOpen) {
        m_heldOpens.push_back(m);
        m_events("open held " + m_settings.Name + " " + std::to_string(get32(m, 20)));
        return;
    }
    answerOpen(m);
}

void UsbPhoneTunnels::answerHeldOpens()
{
    // Cleared first, so that opens arriving from now on are answered directly by onOpen().
    m_settings.HoldOpen = false;
    std::vector<std::vector<uint8_t>> held;
    // The list is emptied before the first answer goes out, so each held open is answered once
    // even if sending leads back into this object.
    held.swap(m_heldOpens);
    for (const std::vector<uint8_t>& m : held)
        answerOpen(m);
}

// Binds the socket the rule needs, records the rule and answers with a status: 0 done, 1 message
// too short, 4 socket not bound, 6 combination of protocol and operation not supported. Every open
// that gets here is answered, failed ones too.
void UsbPhoneTunnels::answerOpen(const std::vector<uint8_t>& m)
{
    const uint32_t requestId = get32(m, 16);
    Rule rule;
    rule.CfgId = get32(m, 20);
    rule.Operation = get32(m, 92);
    rule.Protocol = get32(m, 100);
    rule.Port = get32(m, 104);
    rule.ClientPort = get32(m, 112);
    // The last field read, ClientPort, starts at 112 and so ends at 116. A shorter message would
    // have given zeros for the missing fields.
    uint32_t status = m.size() >= 116 ? 0 : 1;
    uint32_t responsePort = 0;
    uint32_t responseClientPort = 0;
    if (status == 0 && rule.Protocol == kTcp && rule.Operation == 1) {
        // The phone's programs connect here to reach the desktop's port.
        rule.ListenFd = boundSocket(SOCK_STREAM, mapped(rule.Port));
        status = rule.ListenFd < 0 ? 4 : 0;
        if (rule.ListenFd >= 0)
            responsePort = localPort(rule.ListenFd);
    } else if (status == 0 && rule.Protocol == kUdp && rule.Operation >= 1 && rule.Operation <= 3) {
        // Where the phone's programs send to reach the desktop's port: the mapped port;
        // otherwise a port of the system's choice that sends to the mapped program.
        rule.UdpFd = boundSocket(SOCK_DGRAM, rule.Operation == 1 ? mapped(rule.Port) : 0);
        status = rule.UdpFd < 0 ? 4 : 0;
        responseClientPort = rule.Operation == 3 ? rule.ClientPort : 0;
    } else if (status == 0 && !(rule.Protocol == kTcp && rule.Operation == 2)) {
        status = 6;
    }
    if (status == 0) {
        // An earlier rule with the same id is replaced, along with its streams. This happens only
        // once the new one is ready, so a failed open leaves the earlier tunnel running.
        dropRule(rule.CfgId);
        // The port really bound, which differs from the requested one when the system chose it; 0
        // for a rule without a socket.
        const uint16_t bound = rule.ListenFd >= 0 ? localPort(rule.ListenFd) : rule.UdpFd >= 0 ? localPort(rule.UdpFd) : 0;
        m_events("tunnel " + m_settings.Name + " " + std::to_string(rule.CfgId) + " "
                 + (rule.Protocol == kTcp ? "tcp " : "udp ") + std::to_string(rule.Operation) + " "
                 + std::to_string(rule.Port) + " " + std::to_string(bound));
        // From here the map's copy owns the descriptors. They are closed by dropRule() or reset().
        m_rules[rule.CfgId] = rule;
    }
    std::vector<uint8_t> answer = head(kConnectionOpen, kResponse, requestId);
    put32(answer, status);
    put32(answer, rule.CfgId);
    put32(answer, responsePort);
    put32(answer, responseClientPort);
    m_send(finished(std::move(answer)));
}

void UsbPhoneTunnels::onClose(const std::vector<uint8_t>& m)
{
    const uint32_t cfgId = get32(m, 84);
    // Looked up before dropRule(), which would make every id unknown. A second close of the same
    // id is therefore answered with 1.
    const bool known = m_rules.count(cfgId) != 0;
    dropRule(cfgId);
    // Only the answer is withheld; the tunnel is already gone by now.
    if (m_settings.IgnoreClose) {
        m_events("close unanswered " + m_settings.Name + " " + std::to_string(cfgId));
        return;
    }
    std::vector<uint8_t> answer = head(kConnectionClose, kResponse, get32(m, 16));
    put32(answer, known ? 0 : 1);
    m_send(finished(std::move(answer)));
}

// Ends a rule with all its streams. Payloads still queued on them are discarded unanswered and no
// DISCONNECT is sent. Entries left in m_data do no harm, since onResponse() finds no owner for
// them. References to the rule or its streams are invalid afterwards.
void UsbPhoneTunnels::dropRule(uint32_t cfgId)
{
    auto it = m_rules.find(cfgId);
    if (it == m_rules.end())
        return;
    if (it->second.ListenFd >= 0)
        ::close(it->second.ListenFd);
    if (it->second.UdpFd >= 0)
        ::close(it->second.UdpFd);
    m_rules.erase(it);
    for (auto s = m_streams.begin(); s != m_streams.end();) {
        if (s->second->CfgId == cfgId) {
            ::close(s->second->Fd);
            // erase() returns the next element, so the iterator moves on only in the other branch.
            s = m_streams.erase(s);
        } else {
            ++s;
        }
    }
    m_events("untunnel " + m_settings.Name + " " + std::to_string(cfgId));
}

// The daemon asks for a connection to the program mapped to the rule's phone port. Status 1 means
// a short message, an unknown or non-TCP rule, or an unmapped port; status 4 means the connection
// failed, with errno sent beside it.
void UsbPhoneTunnels::onConnect(const std::vector<uint8_t>& m)
{
    const uint32_t requestId = get32(m, 16);
    const uint32_t cfgId = get32(m, 20);
    const uint32_t daemonId = get32(m, 40);
    auto rule = m_rules.find(cfgId);
    uint32_t status = 0;
    int32_t error = 0;
    uint32_t phoneId = 0;
    if (m.size() < 44 || rule == m_rules.end() || rule->second.Protocol != kTcp || !mapped(rule->second.Port)) {
        status = 1;
    } else {
        // Left blocking until connected, so that the result is known when the answer is built.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = loopback(mapped(rule->second.Port));
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            // Saved before close(), which may overwrite errno.
            error = errno;
            status = 4;
            if (fd >= 0)
                ::close(fd);
        } else {
            nonBlocking(fd);
            auto stream = std::make_unique<Stream>();
            stream->Fd = fd;
            stream->CfgId = cfgId;
            stream->PhoneId = phoneId = m_nextPhoneId++;
            stream->DaemonId = daemonId;
            // Both ends' ids are known at once here, so reading may start; an accepted stream has
            // to wait for the daemon's answer in onResponse().
            stream->Forwarding = true;
            m_streams[phoneId] = std::move(stream);
        }
    }
    m_events("connect " + m_settings.Name + " " + std::to_string(cfgId) + (status == 0 ? " ok" : " refused"));
    std::vector<uint8_t> answer = head(kConnect, kResponse, requestId);
    put32(answer, status);
    put32(answer, uint32_t(error));
    put32(answer, cfgId);
    putText(answer, "127.0.0.1", 16);
    put32(answer, phoneId);
    m_send(finished(std::move(answer)));
}

void UsbPhoneTunnels::onDisconnect(const std::vector<uint8_t>& m)
{
    auto it = m_streams.find(get32(m, 40));
    // The stream must also belong to the rule named in the message, so an id from another tunnel
    // cannot close it.
    const bool known = m.size() >= 44 && it != m_streams.end() && it->second->CfgId == get32(m, 20);
    if (known) {
        Stream& stream = *it->second;
        // Payloads already accepted are still written and answered; writeStream() closes the
        // stream after the last one. Clearing Forwarding stops reading, so no new DATA follows.
        stream.CloseWhenWritten = true;
        stream.Forwarding = false;
        if (stream.Out.empty())
            closeStream(stream.PhoneId);
    }
    std::vector<uint8_t> answer = head(kDisconnect, kResponse, get32(m, 16));
    put32(answer, known ? 0 : 1);
    m_send(finished(std::move(answer)));
}

// Frees the stream, so a caller holding a reference to it must not touch it afterwards. An id that
// is already gone is ignored.
void UsbPhoneTunnels::closeStream(uint32_t phoneId)
{
    auto it = m_streams.find(phoneId);
    if (it == m_streams.end())
        return;
    ::close(it->second->Fd);
    m_streams.erase(it);
}

// messageLength is the size of the whole DATA message, head included: 156 for a payload of 100
// bytes.
void UsbPhoneTunnels::answerData(uint32_t requestId, uint32_t status, uint32_t messageLength)
{
    std::vector<uint8_t> answer = head(kData, kResponse, requestId);
    put32(answer, status);
    put32(answer, messageLength);
    put32(answer, 0);
    m_send(finished(std::move(answer)));
}

void UsbPhoneTunnels::onData(const std::vector<uint8_t>& m)
{
    const uint32_t requestId = get32(m, 16);
    const uint32_t length = uint32_t(m.size());
    const uint32_t offset = get32(m, 48);
    const uint32_t size = get32(m, 52);
    // The size is compared with what remains after the offset, because offset + size could wrap:
    // 56 + 0xFFFFFFFF gives 55 in 32 bits and would pass. A message of 156 bytes with offset 56
    // allows a size up to 100.
    if (length < kDataHead || offset < kDataHead || offset > length || size > length - offset) {
        answerData(requestId, 1, length);
        return;
    }
    const uint32_t protocol = get32(m, 20);
    const uint32_t cfgId = get32(m, 24);
    const uint32_t srcPort = get32(m, 32);
    const uint32_t destPort = get32(m, 36);
    if (protocol == kTcp) {
        // For TCP, destPort carries the PhoneId given out when the stream was made, not a port
        // number.
        auto it = m_streams.find(destPort);
        if (it == m_streams.end() || it->second->CfgId != cfgId || it->second->CloseWhenWritten) {
            answerData(requestId, 1, length);
            return;
        }
        Stream& stream = *it->second;
        // Request id and length are queued with the bytes, because the answer is sent only when
        // the whole payload has been written.
        stream.Out.push_back({std::vector<uint8_t>(m.begin() + offset, m.begin() + offset + size), 0, requestId, length});
        // May close and free the stream, so nothing after this may use it.
        writeStream(stream);
        return;
    }
    auto rule = m_rules.find(cfgId);
    if (protocol != kUdp || rule == m_rules.end() || rule->second.UdpFd < 0) {
        answerData(requestId, 1, length);
        return;
    }
    // To the phone-side program: the mapped server (its replies go back to the
    // desktop sender), the program last heard from, or the one the daemon names.
    Rule& r = rule->second;
    uint16_t target = 0;
    if (r.Operation == 2) {
        target = mapped(r.Port);
        // Remembered so that readDatagram() can address the program's reply to this desktop
        // sender. One value is kept per rule, so the latest sender gets the replies.
        r.MacPort = destPort;
    } else if (r.Operation == 3) {
        target = mapped(r.Port) ? mapped(r.Port) : r.PeerPort;
    } else {
        target = uint16_t(srcPort);
    }
    if (target != 0) {
        sockaddr_in a = loopback(target);
        ::sendto(r.UdpFd, m.data() + offset, size, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // The status says whether a target port was known, not whether the datagram arrived.
    answerData(requestId, target ? 0 : 1, length);
}

void UsbPhoneTunnels::onResponse(uint32_t messageId, const std::vector<uint8_t>& m)
{
    const uint32_t requestId = get32(m, 16);
    const uint32_t status = get32(m, 20);
    if (messageId == kConnect) {
        auto pending = m_connects.find(requestId);
        if (pending == m_connects.end())
            return;
        auto it = m_streams.find(pending->second);
        // Removed before anything else is decided, so a repeated response has no effect.
        m_connects.erase(pending);
        if (it == m_streams.end())
            return;
        if (status != 0 || m.size() < 52) {
            m_events("connect " + m_settings.Name + " " + std::to_string(it->second->CfgId) + " refused");
            closeStream(it->first);
            return;
        }
        // Bytes the program sent before this answer have waited in its socket, as collect() does
        // not ask for input until Forwarding is set.
        it->second->DaemonId = get32(m, 48);
        it->second->Forwarding = true;
        m_events("connect " + m_settings.Name + " " + std::to_string(it->second->CfgId) + " ok");
        return;
    }
    if (messageId != kData)
        return;
    auto pending = m_data.find(requestId);
    if (pending == m_data.end())
        return;
    // Copied out, as the entry is erased next. The length recorded when sending is what counts;
    // the one in the response is not read.
    const auto [owner, length] = pending->second;
    m_data.erase(pending);
    int32_t* unanswered = nullptr;
    bool* paused = nullptr;
    if (owner & kRuleOwner) {
        auto rule = m_rules.find(owner & ~kRuleOwner);
        if (rule != m_rules.end()) {
            unanswered = &rule->second.Unanswered;
            paused = &rule->second.Paused;
        }
    } else if (auto it = m_streams.find(owner); it != m_streams.end()) {
        unanswered = &it->second->Unanswered;
        paused = &it->second->Paused;
    }
    // The stream or rule was closed while its DATA was under way, so there is no window left to
    // credit.
    if (!unanswered)
        return;
    *unanswered -= int32_t(length);
    // Reading resumes only at the low mark, not as soon as the count drops below the high one,
    // which keeps a stream from switching on and off with each response.
    if (*paused && *unanswered <= int32_t(m_settings.SendingBytesLow))
        *paused = false;
}

// Sends one DATA request and charges its full size, head included, to the owner's window.
// onResponse() takes the same amount off again through the entry in m_data.
void UsbPhoneTunnels::sendData(uint32_t protocol, uint32_t cfgId, uint32_t srcPort, uint32_t destPort,
                               const uint8_t* payload, size_t length, int32_t* unanswered, bool* paused,
                               uint32_t owner)
{
    const uint32_t requestId = m_nextRequestId++;
    std::vector<uint8_t> message = head(kData, kRequest, requestId);
    // The order fixes the offsets onData() reads on the way in: protocol at 20, cfgId at 24, ports
    // at 32 and 36, payload offset at 48 and size at 52.
    for (uint32_t v : {protocol, cfgId, 4u, srcPort, destPort, 0u, 0u, kDataHead, uint32_t(length)})
        put32(message, v);
    message.insert(message.end(), payload, payload + length);
    message = finished(std::move(message));
    m_data[requestId] = {owner, uint32_t(message.size())};
    *unanswered += int32_t(message.size());
    // Pauses while there is no longer room for one more full message. With a high mark of 100000
    // and buffers of 4095 the limit is 95905: at exactly that count another 4095 still fits, one
    // byte more pauses the owner.
    if (*unanswered > int32_t(m_settings.SendingBytesHigh) - int32_t(m_settings.SocketBufferSize))
        *paused = true;
    m_send(std::move(message));
}

// Appends one entry per socket and records its owner at the same position in m_polled. service()
// pairs the two by index, so it must be given the entries starting at the first one added here, in
// unchanged order.
void UsbPhoneTunnels::collect(std::vector<pollfd>& fds)
{
    m_polled.clear();
    for (auto& [id, rule] : m_rules) {
        if (rule.ListenFd >= 0) {
            fds.push_back({rule.ListenFd, POLLIN, 0});
            m_polled.push_back({rule.ListenFd, id | kRuleOwner});
        } else if (rule.UdpFd >= 0 && !rule.Paused) {
            fds.push_back({rule.UdpFd, POLLIN, 0});
            m_polled.push_back({rule.UdpFd, id | kRuleOwner});
        }
    }
    for (auto& [id, stream] : m_streams) {
        short events = 0;
        if (stream->Forwarding && !stream->ReadEnded && !stream->Paused)
            events |= POLLIN;
        if (!stream->Out.empty())
            events |= POLLOUT;
        // Added even with no events wanted, since poll() reports POLLHUP and POLLERR regardless.
        fds.push_back({stream->Fd, events, 0});
        m_polled.push_back({stream->Fd, id});
    }
}

void UsbPhoneTunnels::service(const pollfd* fds, size_t count)
{
    // Streams and rules may go while others are serviced: each is looked up again.
    const std::vector<std::pair<int, uint32_t>> polled = m_polled;
    for (size_t i = 0; i < count && i < polled.size(); ++i) {
        const short revents = fds[i].revents;
        if (!revents)
            continue;
        const uint32_t owner = polled[i].second;
        if (owner & kRuleOwner) {
            auto rule = m_rules.find(owner & ~kRuleOwner);
            if (rule == m_rules.end())
                continue;
            if (rule->second.ListenFd >= 0)
                acceptOn(rule->second);
            else
                readUdp(rule->second);
            continue;
        }
        auto it = m_streams.find(owner);
        // A descriptor number can be reused after a close, so both id and descriptor must still
        // match what was polled.
        if (it == m_streams.end() || it->second->Fd != polled[i].first)
            continue;
        if (revents & POLLOUT)
            writeStream(*it->second);
        // writeStream() may have closed the stream, which would leave the old iterator dangling.
        it = m_streams.find(owner);
        // A hang-up or an error also goes to readStream(), where recv() shows which it is.
        if (it != m_streams.end() && (revents & (POLLIN | POLLHUP | POLLERR)))
            readStream(*it->second);
    }
}

// Takes one connection per call; others waiting make the listener readable again on the next turn.
// The stream does not forward until the daemon has answered the CONNECT sent here.
void UsbPhoneTunnels::acceptOn(Rule& rule)
{
    const int fd = ::accept4(rule.ListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
        return;
    auto stream = std::make_unique<Stream>();
    stream->Fd = fd;
    stream->CfgId = rule.CfgId;
    stream->PhoneId = m_nextPhoneId++;
    const uint32_t requestId = m_nextRequestId++;
    m_connects[requestId] = stream->PhoneId;
    std::vector<uint8_t> request = head(kConnect, kRequest, requestId);
    put32(request, rule.CfgId);
    putText(request, "127.0.0.1", 16);
    put32(request, stream->PhoneId);
    // Stored before the request is sent, so that the answer finds it. The PhoneId had to be
    // written into the request first, as the pointer is moved away here.
    m_streams[stream->PhoneId] = std::move(stream);
    m_send(finished(std::move(request)));
}

void UsbPhoneTunnels::readStream(Stream& stream)
{
    // As much as is there, one DATA request per buffer, until the window closes.
    std::vector<uint8_t> buffer(m_settings.SocketBufferSize - kDataHead);
    ssize_t n = 0;
    for (int reads = 0; reads < kReadsPerTurn; ++reads) {
        // Tested on each pass, because sendData() can set Paused in the middle of the loop.
        if (!stream.Forwarding || stream.ReadEnded || stream.Paused)
            return;
        n = ::recv(stream.Fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n <= 0)
            break;
        sendData(kTcp, stream.CfgId, stream.PhoneId, stream.DaemonId, buffer.data(), size_t(n), &stream.Unanswered,
                 &stream.Paused, stream.PhoneId);
    }
    // A positive n means the turn's reads were used up with data perhaps remaining; the listed
    // errors mean nothing to read now. Both leave the stream open.
    if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)))
        return;
    // The phone-side program closed (or its socket failed): the daemon hears DISCONNECT.
    stream.ReadEnded = true;
    const uint32_t requestId = m_nextRequestId++;
    std::vector<uint8_t> request = head(kDisconnect, kRequest, requestId);
    put32(request, stream.CfgId);
    putText(request, "127.0.0.1", 16);
    put32(request, stream.DaemonId);
    m_send(finished(std::move(request)));
    // Payloads the daemon sent earlier are still delivered if possible, in case the program closed
    // only its sending side.
    if (stream.Out.empty())
        closeStream(stream.PhoneId);
    else
        stream.CloseWhenWritten = true;
}

// Writes queued payloads in order and answers each when its last byte has been taken. May free the
// stream, on failure or after the last payload of a closing one.
void UsbPhoneTunnels::writeStream(Stream& stream)
{
    while (!stream.Out.empty()) {
        Pending& front = stream.Out.front();
        // An empty payload skips the send and is answered straight away.
        if (front.Written < front.Bytes.size()) {
            const ssize_t n = ::send(stream.Fd, front.Bytes.data() + front.Written, front.Bytes.size() - front.Written,
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            // The payload stays in front with its progress, and a non-empty queue makes collect()
            // ask for POLLOUT.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                return;
            if (n < 0) {
                // The phone-side program is gone: every queued payload is answered as failed.
                for (const Pending& p : stream.Out)
                    answerData(p.RequestId, 1, p.MessageLength);
                stream.Out.clear();
                closeStream(stream.PhoneId);
                return;
            }
            // After a partial write the next one continues from here: with 600 of 1000 bytes
            // taken, it sends the remaining 400 from offset 600.
            front.Written += size_t(n);
            if (front.Written < front.Bytes.size())
                return;
        }
        // Must come before pop_front(), which destroys what front refers to.
        answerData(front.RequestId, 0, front.MessageLength);
        stream.Out.pop_front();
    }
    if (stream.CloseWhenWritten)
        closeStream(stream.PhoneId);
}

void UsbPhoneTunnels::readUdp(Rule& rule)
{
    // Leaves room for the DATA head, so a full message is exactly SocketBufferSize: 4039 bytes of
    // payload with 4095. The setting has to be larger than 56, or the unsigned subtraction wraps.
    std::vector<uint8_t> buffer(m_settings.SocketBufferSize - kDataHead);
    for (int reads = 0; reads < kReadsPerTurn && !rule.Paused; ++reads)
        readDatagram(rule, buffer);
}

void UsbPhoneTunnels::readDatagram(Rule& rule, std::vector<uint8_t>& buffer)
{
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t n = ::recvfrom(rule.UdpFd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &length);
    if (n <= 0)
        return;
    // Kept for onData(), which with operation 3 and no mapped program sends to this port.
    rule.PeerPort = ntohs(from.sin_port);
    // Named as the daemon expects: the desktop port to deliver to, then the daemon's connection port.
    uint32_t srcPort = rule.ClientPort;
    uint32_t destPort = rule.Port;
    // Operation 2 names the desktop sender noted by onData(), operation 1 passes on the sending
    // program's own port as destPort, and operation 3 keeps the two ports from the rule.
    if (rule.Operation == 2) {
        srcPort = rule.MacPort;
    } else if (rule.Operation == 1) {
        srcPort = rule.Port;
        destPort = rule.PeerPort;
    }
    sendData(kUdp, rule.CfgId, srcPort, destPort, buffer.data(), size_t(n), &rule.Unanswered, &rule.Paused,
             rule.CfgId | kRuleOwner);
}

} // namespace phonesim
