// The simulated phone's link behaviour, with its own framing of "CONN" messages.
#include "UsbPhone.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace phonesim {

namespace {

// Plays the phone's end of the link: it cuts the incoming byte stream into messages, answers
// requests and adds the misbehaviour its config asks for. received() finds whole messages and
// handle() offers them to the tunnels before it treats them itself. Replies pass through send(),
// which packs them until the bus calls flush(), or transmits at once when garbage, merging or
// splitting is set. The sink given to opened() lasts until closed(), and a null sink means there
// is no link. The set-up and stall flags survive closed(), so a reopened link carries on from
// them.
constexpr uint32_t kRequest = 1;
constexpr uint32_t kResponse = 2;
constexpr uint32_t kIndication = 3;

// Message ids, found at offset 4 of a message; the three types above stand at offset 12.
constexpr uint32_t kVersion = 2;
constexpr uint32_t kData = 5;
constexpr uint32_t kGetDeviceInfo = 9;
constexpr uint32_t kKeepAlive = 10;
constexpr uint32_t kHostAttached = 11;
constexpr uint32_t kAppAttached = 12;
constexpr uint32_t kDeviceAttached = 13;
constexpr uint32_t kExchangeConfig = 22;
constexpr uint32_t kActivateConfig = 23;

// A larger length field is taken as noise by received(), which would otherwise wait for bytes that
// may not come.
constexpr size_t kLongestMessage = 1u << 20;

// Numbers are written low byte first, whatever the byte order of the machine running the test.
void put16(std::vector<uint8_t>& bytes, uint16_t value)
{
    bytes.push_back(uint8_t(value));
    bytes.push_back(uint8_t(value >> 8));
}

void put32(std::vector<uint8_t>& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(uint8_t(value >> (8 * i)));
}

// 0 for a field the message does not reach.
uint32_t get32(const std::vector<uint8_t>& bytes, size_t offset)
{
    if (offset + 4 > bytes.size())
        return 0;
    return uint32_t(bytes[offset]) | (uint32_t(bytes[offset + 1]) << 8) | (uint32_t(bytes[offset + 2]) << 16)
        | (uint32_t(bytes[offset + 3]) << 24);
}

// Writes exactly field bytes, with at least one zero at the end. In a field of 64, a text of 10
// characters is followed by 54 zeros, and one of 70 is cut to 63 and a single zero.
void putText(std::vector<uint8_t>& bytes, const std::string& text, size_t field)
{
    const size_t n = text.size() < field ? text.size() : field - 1;
    bytes.insert(bytes.end(), text.begin(), text.begin() + long(n));
    bytes.insert(bytes.end(), field - n, 0);
}

// The 16 bytes that start a message: signature, id, length and type. The result is not fit to send
// until finished() has filled in the length.
std::vector<uint8_t> head(uint32_t messageId, uint32_t messageType)
{
    std::vector<uint8_t> bytes{'C', 'O', 'N', 'N'};
    put32(bytes, messageId);
    put32(bytes, 0); // the length, written when the message is whole
    put32(bytes, messageType);
    return bytes;
}

// Writes the total size, head included, into bytes 8 to 11, so it has to come after the last field
// is appended. A message without a body gets 16.
std::vector<uint8_t> finished(std::vector<uint8_t> bytes)
{
    const uint32_t length = uint32_t(bytes.size());
    for (int i = 0; i < 4; ++i)
        bytes[8 + size_t(i)] = uint8_t(length >> (8 * i));
    return bytes;
}

// The request's id goes to offset 16 and the status to 20, 24 bytes in all. The caller appends
// further fields and then calls finished().
std::vector<uint8_t> response(uint32_t messageId, uint32_t requestId, uint32_t status)
{
    std::vector<uint8_t> bytes = head(messageId, kResponse);
    put32(bytes, requestId);
    put32(bytes, status);
    return bytes;
}

// A signature with a length too short to be a message, then noise.
std::vector<uint8_t> garbage(uint32_t count)
{
    static const uint8_t pattern[] = {0x00, 'C', 'O', 'N', 'C', 'O', 'N', 'N', 0x02, 0x00, 0x00, 0x00,
                                      0x05, 0x00, 0x00, 0x00, 0xAA, 0x5A, 'N', 0xFF};
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < count; ++i)
        bytes.push_back(pattern[i % sizeof pattern]);
    return bytes;
}

// Base 0 lets strtoul take decimal, 0x and leading-zero octal numbers, so "0x10" is 16 and "010"
// is 8. Empty text, trailing characters or a number above max fail and leave *value as it was.
bool toNumber(const std::string& text, unsigned long max, unsigned long* value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    const unsigned long number = std::strtoul(text.c_str(), &end, 0);
    if (*end != '\0' || number > max)
        return false;
    *value = number;
    return true;
}

} // namespace

// Writes over the config it is given, so keys that are left out keep the values they had. When an
// item fails, those before it have already been stored.
bool parsePhoneDescription(const std::string& description, UsbPhoneConfig* c)
{
    std::stringstream items(description);
    std::string item;
    while (std::getline(items, item, ',')) {
        // Lets a doubled or trailing comma pass.
        if (item.empty())
            continue;
        const size_t equals = item.find('=');
        if (equals == std::string::npos)
            return false;
        const std::string key = item.substr(0, equals);
        const std::string value = item.substr(equals + 1);
        unsigned long n = 0;
        if (key == "name") {
            c->Name = value;
        } else if (key == "serial") {
            c->Serial = value;
        } else if (key == "suid") {
            c->Suid = value;
        } else if (key == "model") {
            c->ModelName = value;
        } else if (key == "apptag") {
            c->AppTag = value;
        } else if (key == "map") {
            // Phone port, slash, loopback port: map=80/4001 stores 4001 under 80. The key may be
            // repeated for more ports, and the same phone port again replaces the earlier entry.
            const size_t slash = value.find('/');
            unsigned long phonePort = 0;
            unsigned long loopbackPort = 0;
            if (slash == std::string::npos || !toNumber(value.substr(0, slash), 0xFFFF, &phonePort)
                || !toNumber(value.substr(slash + 1), 0xFFFF, &loopbackPort))
                return false;
            c->PortMap[uint32_t(phonePort)] = uint16_t(loopbackPort);
        } else if (key == "version") {
            const size_t dot = value.find('.');
            unsigned long major = 0;
            unsigned long minor = 0;
            if (dot == std::string::npos || !toNumber(value.substr(0, dot), 0xFFFFFFFF, &major)
                || !toNumber(value.substr(dot + 1), 0xFFFFFFFF, &minor))
                return false;
            c->MajorVersion = uint32_t(major);
            c->MinorVersion = uint32_t(minor);
        } else if (key == "ports") {
            // The list is replaced and not extended: ports=1.4.2 gives 1, 4 and 2, and an empty
            // value leaves no ports.
            c->Ports.clear();
            std::stringstream ports(value);
            std::string port;
            while (std::getline(ports, port, '.')) {
                if (!toNumber(port, 255, &n))
                    return false;
                c->Ports.push_back(uint8_t(n));
            }
            if (c->Ports.size() > 7)
                return false;
        } else if (!toNumber(value, 0xFFFFFFFF, &n)) {
            // The keys below all take a number, parsed once here. A known key out of its range
            // matches no branch and reaches the final return false, as packet=4 does.
            return false;
        } else if (key == "vendor" && n <= 0xFFFF) {
            c->VendorId = uint16_t(n);
        } else if (key == "product" && n <= 0xFFFF) {
            c->ProductId = uint16_t(n);
        } else if (key == "class" && n <= 0xFF) {
            c->InterfaceClass = uint8_t(n);
        } else if (key == "bus" && n <= 0xFF) {
            c->Bus = uint8_t(n);
        } else if (key == "interface" && n <= 0xFF) {
            c->InterfaceNumber = uint8_t(n);
        } else if (key == "speed" && n <= 0xFF) {
            c->Speed = uint8_t(n);
        } else if (key == "packet" && n >= 8 && n <= 1024) {
            c->BulkInMaxPacketSize = uint16_t(n);
            c->BulkOutMaxPacketSize = uint16_t(n);
        } else if (key == "keepalive") {
            c->KeepAliveTimeoutMS = uint32_t(n);
        } else if (key == "usbbuffer") {
            c->UsbBufferSize = uint32_t(n);
        } else if (key == "socketbuffer") {
            c->SocketBufferSize = uint32_t(n);
        } else if (key == "silent") {
            c->Silent = n != 0;
        } else if (key == "stall") {
            c->StallOnce = n != 0;
        } else if (key == "garbage") {
            c->GarbageBytes = uint32_t(n);
        } else if (key == "split") {
            c->SplitBytes = uint32_t(n);
        } else if (key == "merge") {
            c->Merge = n != 0;
        } else if (key == "hostattach") {
            c->HostAttach = n != 0;
        } else if (key == "keepalivereq") {
            c->KeepAliveRequestMs = uint32_t(n);
        } else if (key == "busyreopens") {
            c->BusyReopens = uint32_t(n);
        } else if (key == "ignoreopen") {
            c->IgnoreOpen = n != 0;
        } else if (key == "ignoreclose") {
            c->IgnoreClose = n != 0;
        } else if (key == "holdopen") {
            c->HoldOpen = n != 0;
        } else {
            return false;
        }
    }
    return true;
}

UsbPhone::UsbPhone(UsbPhoneConfig config, EventSink events) : m_config(std::move(config)), m_events(std::move(events))
{
}

std::vector<uint8_t> UsbPhone::serialDescriptor() const
{
    if (m_config.Serial.empty())
        return {};
    // The first byte holds the descriptor's whole length, 2 + 2 * n, and cannot pass 255; 126
    // characters give 254. The serial "AB" becomes 6, 3, 'A', 0, 'B', 0, as each character takes
    // two bytes.
    const size_t n = m_config.Serial.size() > 126 ? 126 : m_config.Serial.size();
    std::vector<uint8_t> descriptor{uint8_t(2 + 2 * n), 3};
    for (size_t i = 0; i < n; ++i) {
        descriptor.push_back(uint8_t(m_config.Serial[i]));
        descriptor.push_back(0);
    }
    return descriptor;
}

// True for good on a silent phone, and on a stalled one until the next opened(), which sets
// m_stallDone.
bool UsbPhone::ignoring() const
{
    return m_config.Silent || (m_stalled && !m_stallDone);
}

void UsbPhone::opened(TransferSink sink)
{
    m_sink = std::move(sink);
    m_inbound.clear();
    UsbPhoneTunnels::Settings tunnels;
    tunnels.Name = m_config.Name;
    tunnels.PortMap = m_config.PortMap;
    tunnels.SocketBufferSize = m_config.SocketBufferSize;
    tunnels.IgnoreOpen = m_config.IgnoreOpen;
    tunnels.IgnoreClose = m_config.IgnoreClose;
    tunnels.HoldOpen = m_config.HoldOpen;
    // Tunnels are made anew for each claim and send through send(), so their messages are packed
    // or scripted like the phone's own.
    m_tunnels = std::make_unique<UsbPhoneTunnels>(
        tunnels, [this](std::vector<uint8_t> message) { send(std::move(message)); }, m_events);
    m_events("open " + m_config.Name);
    // Claiming the interface again is what ends a stall. m_stallDone then stays set, which keeps
    // stallOnce() from starting another.
    if (m_stalled && !m_stallDone) {
        m_stallDone = true;
        m_events("recovered " + m_config.Name);
        // A phone that set the link up itself waits for the daemon's DEVICE_ATTACHED instead.
        if (!m_config.HostAttach)
            send(finished(head(kDeviceAttached, kIndication)));
    }
}

void UsbPhone::answerHeldOpens()
{
    // Changed in the config as well, so that tunnels made by a later opened() do not hold their
    // opens either.
    m_config.HoldOpen = false;
    if (m_tunnels)
        m_tunnels->answerHeldOpens();
}

void UsbPhone::closed()
{
    // The tunnels hold a callback into send(), so they go before the queue is emptied and leave
    // nothing in it for the next link.
    m_tunnels.reset();
    m_outgoing.clear();
    m_sink = nullptr;
    m_inbound.clear();
    m_attached = false;
    // The latest possible time keeps tick() quiet until sendHostAttached() sets a real one.
    m_nextKeepAlive = std::chrono::steady_clock::time_point::max();
    m_events("close " + m_config.Name);
}

// Adds the bytes to what was left over and handles every whole message in the buffer; an
// unfinished one waits for the next call. Noise between messages is skipped by looking for the
// signature.
void UsbPhone::received(const uint8_t* bytes, size_t length)
{
    m_inbound.insert(m_inbound.end(), bytes, bytes + length);
    // Consumed bytes go once, at the end: a transfer holds many messages.
    size_t start = 0;
    for (;;) {
        // Stops with 3 bytes left, since they may be the start of a signature whose rest comes
        // with the next transfer.
        while (m_inbound.size() - start >= 4 && std::memcmp(m_inbound.data() + start, "CONN", 4) != 0)
            ++start;
        // The length field ends at byte 12, so nothing can be decided with less.
        if (m_inbound.size() - start < 12)
            break;
        const uint32_t messageLength = get32(m_inbound, start + 8);
        // A length below the 16-byte head or above the limit means the signature was part of
        // noise. Moving on by a single byte keeps a real message that begins inside it.
        if (messageLength < 16 || messageLength > kLongestMessage) {
            ++start;
            continue;
        }
        if (m_inbound.size() - start < messageLength)
            break;
        // Copied out, so the message stays whole even if m_inbound is cleared while it is handled.
        std::vector<uint8_t> message(m_inbound.begin() + long(start), m_inbound.begin() + long(start + messageLength));
        // With 5 bytes of noise before a 24-byte message, start goes from 5 to 29.
        start += messageLength;
        handle(message);
        // The link went while the message was handled.
        if (!m_sink)
            return;
    }
    m_inbound.erase(m_inbound.begin(), m_inbound.begin() + long(start));
}

void UsbPhone::handle(const std::vector<uint8_t>& message)
{
    const uint32_t messageId = get32(message, 4);
    const uint32_t messageType = get32(message, 12);
    // Data is too much to list line by line.
    if (messageId != kData)
        m_events("recv " + m_config.Name + " " + std::to_string(messageType) + " " + std::to_string(messageId) + " "
                 + std::to_string(message.size()));
    // The recv event is reported before this, so a test can see what reached a phone that gives no
    // answer.
    if (ignoring())
        return;
    // The tunnels see a message first and return true for one they have dealt with.
    if (m_tunnels && m_tunnels->handle(messageId, messageType, message))
        return;
    if (messageType == kRequest)
        handleRequest(messageId, get32(message, 16), message);
    else if (messageType == kIndication && messageId == kDeviceAttached && m_config.HostAttach)
        sendHostAttached();
}

void UsbPhone::handleRequest(uint32_t messageId, uint32_t requestId, const std::vector<uint8_t>& /*message*/)
{
    std::vector<uint8_t> answer;
    switch (messageId) {
    case kVersion:
        answer = response(kVersion, requestId, 0);
        put32(answer, m_config.MajorVersion);
        put32(answer, m_config.MinorVersion);
        putText(answer, m_config.FileVersion, 64);
        break;
    case kGetDeviceInfo:
        answer = response(kGetDeviceInfo, requestId, 0);
        putText(answer, m_config.Suid, 64);
        putText(answer, m_config.ModelName, 64);
        putText(answer, m_config.FileVersion, 64);
        break;
    case kExchangeConfig:
        answer = response(kExchangeConfig, requestId, 0);
        put16(answer, 1); // UsbDeviceOsType
        // Written one after another as 32-bit fields, so their order is the layout and an inserted
        // value would shift those behind it. Two follow from UsbBufferSize: 16384 gives 1048576
        // and 262144.
        for (uint32_t value : {m_config.KeepAliveTimeoutMS, m_config.UsbBufferSize, m_config.SocketBufferSize,
                               64 * m_config.UsbBufferSize, 16 * m_config.UsbBufferSize, m_config.TcpSocketSendBufSize,
                               524288u, m_config.UdpSocketSendBufSize, 524288u, 262144u, 131072u, 262144u, 131072u})
            put32(answer, value);
        break;
    case kHostAttached:
    case kActivateConfig:
    case kKeepAlive:
        answer = response(messageId, requestId, 0);
        break;
    default:
        // A request this phone does not know is still answered, with a status other than 0, so the
        // daemon is not left without a reply.
        answer = response(messageId, requestId, 8);
        break;
    }
    send(finished(std::move(answer)));
    // The answer above is queued first, so the daemon gets it ahead of the phone's own request.
    // m_attached keeps later keep-alives on the same link from repeating this.
    if (messageId == kKeepAlive && m_setupDone && m_config.HostAttach && !m_attached) {
        // The daemon's first KEEPALIVE shows its own set-up done: the phone takes the link over now.
        sendHostAttached();
        // Ignoring starts after the request is queued; flush() does not look at the stall, so the
        // request still goes out.
        stallOnce();
        return;
    }
    if (messageId != kActivateConfig)
        return;
    // Not cleared by closed(): on a reopened link a keep-alive is enough for the phone to attach
    // again.
    m_setupDone = true;
    m_events("setup " + m_config.Name);
    if (!m_config.AppTag.empty()) {
        std::vector<uint8_t> app = head(kAppAttached, kIndication);
        putText(app, m_config.AppTag, 256);
        putText(app, m_config.Suid, 64);
        send(finished(std::move(app)));
    }
    // With HostAttach the stall waits until the phone has taken the link over, in the keep-alive
    // branch above.
    if (!m_config.HostAttach)
        stallOnce();
}

// Starts a stall at most once for this phone, because m_stalled is not cleared afterwards.
void UsbPhone::stallOnce()
{
    if (m_config.StallOnce && !m_stallDone && !m_stalled) {
        m_stalled = true;
        m_events("stalled " + m_config.Name);
    }
}

// Counts the link as attached as soon as the request is queued, without waiting for the response.
// A KeepAliveRequestMs of 0 leaves the phone's own keep-alives off.
void UsbPhone::sendHostAttached()
{
    std::vector<uint8_t> request = head(kHostAttached, kRequest);
    put32(request, m_nextRequestId++);
    send(finished(std::move(request)));
    m_attached = true;
    if (m_config.KeepAliveRequestMs)
        m_nextKeepAlive = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_config.KeepAliveRequestMs);
}

void UsbPhone::flush()
{
    std::vector<std::vector<uint8_t>> transfers;
    // Taken out first, so the loop does not depend on m_outgoing, which may change while a
    // transfer is being sent.
    transfers.swap(m_outgoing);
    for (const std::vector<uint8_t>& transfer : transfers) {
        if (!m_sink)
            return;
        transmit(transfer);
    }
}

void UsbPhone::transmit(const std::vector<uint8_t>& transfer)
{
    m_sink(transfer);
    // The daemon reads more than a transfer holds: one that fills its last
    // packet would wait in its read for the next transfer, unless it is ended.
    const size_t packet = m_config.BulkInMaxPacketSize ? m_config.BulkInMaxPacketSize : 64;
    // With 512-byte packets, 1024 bytes are followed by an empty transfer, while 1000 are not, as
    // their last packet of 488 is short already. An empty transfer is itself an end and gets no
    // second one.
    if (m_sink && !transfer.empty() && transfer.size() % packet == 0)
        m_sink({});
}

void UsbPhone::collect(std::vector<pollfd>& fds)
{
    // An ignoring phone offers no sockets, so its tunnels stand still as well.
    if (m_tunnels && !ignoring())
        m_tunnels->collect(fds);
}

void UsbPhone::service(const pollfd* fds, size_t count)
{
    // Things may have changed since collect(): a claim served in between has made tunnels that had
    // no entries in fds, or a stall has begun and the entries are left alone.
    if (m_tunnels && !ignoring())
        m_tunnels->service(fds, count);
}

void UsbPhone::tick(std::chrono::steady_clock::time_point now)
{
    if (now < m_nextKeepAlive)
        return;
    // Counted from now and not from the time missed, so a late turn gives one request and no
    // burst. It moves on even when nothing is sent below; a due time left in the past would make
    // the bus poll without waiting.
    m_nextKeepAlive = now + std::chrono::milliseconds(m_config.KeepAliveRequestMs);
    if (ignoring() || !m_sink)
        return;
    std::vector<uint8_t> request = head(kKeepAlive, kRequest);
    put32(request, m_nextRequestId++);
    send(finished(std::move(request)));
}

void UsbPhone::send(std::vector<uint8_t> message)
{
    if (!m_sink)
        return;
    // Each of these sets the exact bounds of a transfer, so such messages go past the packing and
    // out at once.
    const bool scripted = m_config.GarbageBytes || m_config.Merge || m_config.SplitBytes;
    // A message longer than UsbBufferSize is not cut; it gets a transfer of its own.
    if (!scripted) {
        // Packed with the messages that follow in this turn, as a phone fills its transfers.
        if (!m_outgoing.empty() && m_outgoing.back().size() + message.size() <= m_config.UsbBufferSize)
            m_outgoing.back().insert(m_outgoing.back().end(), message.begin(), message.end());
        else
            m_outgoing.push_back(std::move(message));
        return;
    }
    std::vector<uint8_t> bytes = garbage(m_config.GarbageBytes);
    bytes.insert(bytes.end(), message.begin(), message.end());
    if (m_config.Merge) {
        // A complete 24-byte keep-alive response to request 0, so that one transfer holds two
        // messages.
        const std::vector<uint8_t> extra = finished(response(kKeepAlive, 0, 0));
        bytes.insert(bytes.end(), extra.begin(), extra.end());
    }
    if (m_config.SplitBytes == 0) {
        transmit(bytes);
        return;
    }
    // Garbage and the merged response are cut along with the message. With SplitBytes 10, 24 bytes
    // go out as transfers of 10, 10 and 4, each ended by transmit() when it fills its last packet.
    for (size_t offset = 0; offset < bytes.size(); offset += m_config.SplitBytes) {
        const size_t n = std::min<size_t>(m_config.SplitBytes, bytes.size() - offset);
        transmit(std::vector<uint8_t>(bytes.begin() + long(offset), bytes.begin() + long(offset + n)));
    }
}

} // namespace phonesim
