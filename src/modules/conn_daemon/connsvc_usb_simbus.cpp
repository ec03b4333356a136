// Frames of the simulated USB bus and the small blocking helpers around them.
#include "modules/conn_daemon/connsvc_usb_simbus.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Appends the low byte first, so 0x1234 goes out as 34 12 whatever the host's byte order. getU16
// and getU32 reverse this and do no bounds check, so callers test the size first.
void putU16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void putU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

uint16_t getU16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t getU32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Bus and port count, seven port slots, then the interface number: 10 bytes.
constexpr size_t kAddressSize = 2 + CONNSVC_SIMBUS_MAX_PORTS + 1;
// Everything before the serial bytes, including their one-byte length: 4 + 4 + 2 + 7 + 1 + 4 + 1 =
// 23. It must change together with the encoder and decoder below.
constexpr size_t kInterfaceFixedSize = 4 + 4 + 2 + CONNSVC_SIMBUS_MAX_PORTS + 1 + 4 + 1;

// Never returns a negative number, which poll would take as "wait for ever". The cast truncates,
// so less than a whole millisecond left gives 0, which callers treat as expired.
int remainingMs(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

} // namespace

std::vector<uint8_t> ConnsvcSimBus_Frame(uint8_t kind, const uint8_t* body, size_t length)
{
    std::vector<uint8_t> frame;
    frame.reserve(5 + length);
    // The length counts the kind byte but not its own four bytes: a 3-byte body gives length 4 and
    // a frame of 8 bytes.
    putU32(frame, uint32_t(length + 1));
    frame.push_back(kind);
    if (length)
        frame.insert(frame.end(), body, body + length);
    return frame;
}

std::vector<uint8_t> ConnsvcSimBus_EncodeInterface(const ConnsvcSimBusInterface& i)
{
    std::vector<uint8_t> body;
    putU16(body, i.VendorId);
    putU16(body, i.ProductId);
    body.push_back(i.InterfaceClass);
    body.push_back(i.InterfaceSubClass);
    body.push_back(i.InterfaceProtocol);
    body.push_back(i.InterfaceNumber);
    body.push_back(i.Bus);
    body.push_back(i.PortCount);
    // All seven slots are written whatever PortCount says, which keeps the later fields at fixed
    // offsets.
    body.insert(body.end(), i.Ports, i.Ports + CONNSVC_SIMBUS_MAX_PORTS);
    body.push_back(i.Speed);
    putU16(body, i.BulkInMaxPacketSize);
    putU16(body, i.BulkOutMaxPacketSize);
    // The serial length travels in one byte, so a longer descriptor is cut to its first 255 bytes.
    const size_t serial = i.SerialDescriptor.size() > 255 ? 255 : i.SerialDescriptor.size();
    body.push_back(uint8_t(serial));
    body.insert(body.end(), i.SerialDescriptor.begin(), i.SerialDescriptor.begin() + long(serial));
    return body;
}

// Fields are filled in as checks proceed, so after false the target may be partly overwritten and
// should not be used.
bool ConnsvcSimBus_DecodeInterface(const std::vector<uint8_t>& body, ConnsvcSimBusInterface* i)
{
    if (body.size() < kInterfaceFixedSize)
        return false;
    const uint8_t* p = body.data();
    i->VendorId = getU16(p);
    i->ProductId = getU16(p + 2);
    i->InterfaceClass = p[4];
    i->InterfaceSubClass = p[5];
    i->InterfaceProtocol = p[6];
    i->InterfaceNumber = p[7];
    i->Bus = p[8];
    i->PortCount = p[9];
    if (i->PortCount > CONNSVC_SIMBUS_MAX_PORTS)
        return false;
    std::memcpy(i->Ports, p + 10, CONNSVC_SIMBUS_MAX_PORTS);
    p += 10 + CONNSVC_SIMBUS_MAX_PORTS;
    i->Speed = p[0];
    i->BulkInMaxPacketSize = getU16(p + 1);
    i->BulkOutMaxPacketSize = getU16(p + 3);
    const size_t serial = p[5];
    // The size must match exactly: an 18-byte serial needs a body of 41 bytes, and trailing bytes
    // are refused as well as missing ones.
    if (body.size() != kInterfaceFixedSize + serial)
        return false;
    i->SerialDescriptor.assign(p + 6, p + 6 + serial);
    return true;
}

std::vector<uint8_t> ConnsvcSimBus_EncodeAddress(const ConnsvcSimBusAddress& a)
{
    std::vector<uint8_t> body;
    body.push_back(a.Bus);
    body.push_back(a.PortCount);
    body.insert(body.end(), a.Ports, a.Ports + CONNSVC_SIMBUS_MAX_PORTS);
    body.push_back(a.InterfaceNumber);
    return body;
}

bool ConnsvcSimBus_DecodeAddress(const std::vector<uint8_t>& body, ConnsvcSimBusAddress* a)
{
    // The size test comes first, so body[1] exists when it is read. Nothing is written to the
    // address on failure.
    if (body.size() != kAddressSize || body[1] > CONNSVC_SIMBUS_MAX_PORTS)
        return false;
    a->Bus = body[0];
    a->PortCount = body[1];
    std::memcpy(a->Ports, body.data() + 2, CONNSVC_SIMBUS_MAX_PORTS);
    a->InterfaceNumber = body[2 + CONNSVC_SIMBUS_MAX_PORTS];
    return true;
}

std::vector<uint8_t> ConnsvcSimBus_EncodeStatus(int32_t status)
{
    std::vector<uint8_t> body;
    // The cast keeps the two's complement bits, so -13 travels as F3 FF FF FF and DecodeStatus
    // casts it back.
    putU32(body, uint32_t(status));
    return body;
}

bool ConnsvcSimBus_DecodeStatus(const std::vector<uint8_t>& body, int32_t* status)
{
    if (body.size() != 4)
        return false;
    *status = int32_t(getU32(body.data()));
    return true;
}

void ConnsvcSimBusFrameReader::Feed(const uint8_t* bytes, size_t length)
{
    // Once every byte has been consumed, the buffer restarts at zero without moving any data.
    if (m_start > 0 && m_start == m_bytes.size()) {
        m_bytes.clear();
        m_start = 0;
    }
    m_bytes.insert(m_bytes.end(), bytes, bytes + length);
}

bool ConnsvcSimBusFrameReader::Next(uint8_t* kind, std::vector<uint8_t>* body)
{
    if (m_failed || Buffered() < 4)
        return false;
    const uint32_t length = getU32(m_bytes.data() + m_start);
    // Length 1 is valid and means a kind with an empty body. The kind counts towards the maximum,
    // so the largest body is 1048575 bytes. After a bad length the next frame boundary is unknown,
    // so the error stays set.
    if (length == 0 || length > CONNSVC_SIMBUS_MAX_FRAME) {
        m_failed = true;
        return false;
    }
    // Nothing is consumed until the whole frame is here; a later call reads the same length again.
    if (Buffered() < 4 + size_t(length))
        return false;
    const uint8_t* frame = m_bytes.data() + m_start + 4;
    *kind = frame[0];
    // The end is frame + length because length includes the kind: length 4 copies frame[1] to
    // frame[3].
    body->assign(frame + 1, frame + length);
    m_start += 4 + length;
    // Keep the buffer from growing while frames keep coming.
    if (m_start > 65536) {
        // Erasing shifts the unread tail to the front, so it waits until over 64 KiB is consumed
        // instead of running for each frame. The body has already been copied out, so the move
        // cannot disturb it.
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + long(m_start));
        m_start = 0;
    }
    return true;
}

// On false some bytes may already have gone out, and the count is not reported, so the peer may
// hold part of a frame and the stream cannot be resumed.
bool ConnsvcSimBus_WriteAll(int fd, const std::vector<uint8_t>& bytes, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_DONTWAIT leaves the waiting to poll, which keeps the deadline in force even on a
        // blocking socket. MSG_NOSIGNAL turns a closed peer into an error return instead of
        // SIGPIPE.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        pollfd p{fd, POLLOUT, 0};
        // Recomputed on each pass, so the time-out covers the whole write and partial progress
        // does not extend it.
        const int left = remainingMs(deadline);
        if (left == 0 || ::poll(&p, 1, left) <= 0)
            return false;
    }
    return true;
}

bool ConnsvcSimBus_ReadFrame(int fd, ConnsvcSimBusFrameReader& reader, uint8_t* kind, std::vector<uint8_t>* body,
                             int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Frames already buffered are returned before the socket is touched, even with a zero
    // time-out. One recv may bring several frames, so the same reader must be passed for the life
    // of the connection or the surplus is lost.
    while (!reader.Next(kind, body)) {
        if (reader.Failed())
            return false;
        pollfd p{fd, POLLIN, 0};
        const int left = remainingMs(deadline);
        if (left == 0 || ::poll(&p, 1, left) <= 0)
            return false;
        uint8_t chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        // Zero means the peer closed its end; any incomplete frame stays in the reader and the
        // call fails.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return false;
        if (n > 0)
            reader.Feed(chunk, size_t(n));
    }
    return true;
}

int ConnsvcSimBus_Connect(const std::string& path)
{
    sockaddr_un address{};
    // Equal length is refused too, leaving room for the terminating zero that the zeroed struct
    // supplies.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // The descriptor is closed here on failure; on success the caller owns it and must close it.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}
