// Bodies of the simulated bus's messages, explicit little-endian.
#include "kernel/qxmtp/driver/QXUsbSimBus.h"

#include "modules/conn_daemon/connsvc_usb_simbus.h"

#include <algorithm>

namespace qxmtp::simbus {
namespace {

void putU8(std::vector<std::uint8_t>& out, std::uint8_t v) { out.push_back(v); }

void putU16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

void putU32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

void putBytes(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Reads fields off a body; once a read runs past the end every later one fails.
class Reader {
public:
    explicit Reader(const std::vector<std::uint8_t>& body) : m_body(body) {}

    bool u8(std::uint8_t* v)
    {
        if (!take(1))
            return false;
        *v = m_body[m_at - 1];
        return true;
    }
    bool u16(std::uint16_t* v)
    {
        if (!take(2))
            return false;
        *v = std::uint16_t(m_body[m_at - 2] | (m_body[m_at - 1] << 8));
        return true;
    }
    bool u32(std::uint32_t* v)
    {
        if (!take(4))
            return false;
        const std::uint8_t* p = m_body.data() + m_at - 4;
        *v = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
        return true;
    }
    bool i32(IOReturn* v)
    {
        std::uint32_t raw = 0;
        if (!u32(&raw))
            return false;
        *v = IOReturn(raw);
        return true;
    }
    bool bytes(std::size_t count, std::vector<std::uint8_t>* out)
    {
        if (!take(count))
            return false;
        out->assign(m_body.begin() + std::ptrdiff_t(m_at - count), m_body.begin() + std::ptrdiff_t(m_at));
        return true;
    }
    std::size_t left() const { return m_failed ? 0 : m_body.size() - m_at; }
    bool done() const { return !m_failed && m_at == m_body.size(); }

private:
    bool take(std::size_t count)
    {
        if (m_failed || m_body.size() - m_at < count) {
            m_failed = true;
            return false;
        }
        m_at += count;
        return true;
    }

    const std::vector<std::uint8_t>& m_body;
    std::size_t m_at = 0;
    bool m_failed = false;
};

bool knownTransferType(std::uint8_t type) { return type <= std::uint8_t(QXUsbTransferType::Interrupt); }

} // namespace

std::vector<std::uint8_t> frame(Kind kind, const std::vector<std::uint8_t>& body)
{
    return ConnsvcSimBus_Frame(kind, body.data(), body.size());
}

std::vector<std::uint8_t> encodeInterface(const QXUsbInterfaceInfo& i)
{
    std::vector<std::uint8_t> body;
    putU16(body, i.vendorId);
    putU16(body, i.productId);
    putU32(body, i.locationId);
    putU8(body, i.interfaceNumber);
    putU8(body, i.interfaceClass);
    putU8(body, i.interfaceSubClass);
    putU8(body, i.interfaceProtocol);
    const std::size_t name = std::min<std::size_t>(i.name.size(), 255);
    putU8(body, std::uint8_t(name));
    body.insert(body.end(), i.name.begin(), i.name.begin() + std::ptrdiff_t(name));
    const std::size_t endpoints = std::min<std::size_t>(i.endpoints.size(), 32);
    putU8(body, std::uint8_t(endpoints));
    for (std::size_t e = 0; e < endpoints; ++e) {
        putU8(body, i.endpoints[e].address);
        putU8(body, std::uint8_t(i.endpoints[e].type));
        putU16(body, i.endpoints[e].maxPacketSize);
    }
    return body;
}

bool decodeInterface(const std::vector<std::uint8_t>& body, QXUsbInterfaceInfo* i)
{
    Reader r(body);
    std::uint8_t nameLength = 0;
    std::vector<std::uint8_t> name;
    std::uint8_t endpoints = 0;
    if (!r.u16(&i->vendorId) || !r.u16(&i->productId) || !r.u32(&i->locationId) || !r.u8(&i->interfaceNumber)
        || !r.u8(&i->interfaceClass) || !r.u8(&i->interfaceSubClass) || !r.u8(&i->interfaceProtocol)
        || !r.u8(&nameLength) || !r.bytes(nameLength, &name) || !r.u8(&endpoints) || endpoints > 32
        || r.left() != std::size_t(endpoints) * 4)
        return false;
    i->name.assign(name.begin(), name.end());
    i->endpoints.clear();
    for (std::uint8_t e = 0; e < endpoints; ++e) {
        QXUsbEndpointInfo endpoint;
        std::uint8_t type = 0;
        if (!r.u8(&endpoint.address) || !r.u8(&type) || !knownTransferType(type) || !r.u16(&endpoint.maxPacketSize))
            return false;
        endpoint.type = QXUsbTransferType(type);
        i->endpoints.push_back(endpoint);
    }
    return r.done();
}

std::vector<std::uint8_t> encodeLocation(std::uint32_t location)
{
    std::vector<std::uint8_t> body;
    putU32(body, location);
    return body;
}

bool decodeLocation(const std::vector<std::uint8_t>& body, std::uint32_t* location)
{
    Reader r(body);
    return r.u32(location) && r.done();
}

std::vector<std::uint8_t> encodeOpen(const OpenRequest& open)
{
    std::vector<std::uint8_t> body;
    putU32(body, open.request);
    putU32(body, open.location);
    putU8(body, open.interfaceNumber);
    return body;
}

bool decodeOpen(const std::vector<std::uint8_t>& body, OpenRequest* open)
{
    Reader r(body);
    return r.u32(&open->request) && r.u32(&open->location) && r.u8(&open->interfaceNumber) && r.done();
}

std::vector<std::uint8_t> encodeTransfer(const TransferRequest& t)
{
    std::vector<std::uint8_t> body;
    putU32(body, t.handle);
    putU32(body, t.transfer);
    putU8(body, t.endpoint);
    putU32(body, t.length);
    putU32(body, t.timeoutMs);
    putBytes(body, t.data);
    return body;
}

bool decodeTransfer(const std::vector<std::uint8_t>& body, TransferRequest* t)
{
    Reader r(body);
    if (!r.u32(&t->handle) || !r.u32(&t->transfer) || !r.u8(&t->endpoint) || !r.u32(&t->length)
        || !r.u32(&t->timeoutMs) || t->length > kMaxTransferLength)
        return false;
    // Out: exactly the bytes the length names; in: none.
    const std::size_t expected = (t->endpoint & 0x80) ? 0 : t->length;
    return r.left() == expected && r.bytes(expected, &t->data) && r.done();
}

std::vector<std::uint8_t> encodeControl(const ControlRequest& c)
{
    std::vector<std::uint8_t> body;
    putU32(body, c.handle);
    putU32(body, c.transfer);
    putU8(body, c.setup.bmRequestType);
    putU8(body, c.setup.bRequest);
    putU16(body, c.setup.wValue);
    putU16(body, c.setup.wIndex);
    putU16(body, c.setup.wLength);
    putU32(body, c.timeoutMs);
    putBytes(body, c.data);
    return body;
}

bool decodeControl(const std::vector<std::uint8_t>& body, ControlRequest* c)
{
    Reader r(body);
    if (!r.u32(&c->handle) || !r.u32(&c->transfer) || !r.u8(&c->setup.bmRequestType) || !r.u8(&c->setup.bRequest)
        || !r.u16(&c->setup.wValue) || !r.u16(&c->setup.wIndex) || !r.u16(&c->setup.wLength) || !r.u32(&c->timeoutMs))
        return false;
    const std::size_t expected = (c->setup.bmRequestType & 0x80) ? 0 : c->setup.wLength;
    return r.left() == expected && r.bytes(expected, &c->data) && r.done();
}

std::vector<std::uint8_t> encodeDone(const DoneReply& d)
{
    std::vector<std::uint8_t> body;
    putU32(body, d.transfer);
    putU32(body, std::uint32_t(d.status));
    putU32(body, d.transferred);
    putBytes(body, d.data);
    return body;
}

bool decodeDone(const std::vector<std::uint8_t>& body, DoneReply* d)
{
    Reader r(body);
    if (!r.u32(&d->transfer) || !r.i32(&d->status) || !r.u32(&d->transferred))
        return false;
    // The bytes that came in are all there is after the count, never more than it says.
    const std::size_t rest = r.left();
    return rest <= d->transferred && r.bytes(rest, &d->data) && r.done();
}

std::vector<std::uint8_t> encodeHandleRequest(Kind kind, const HandleRequest& request)
{
    std::vector<std::uint8_t> body;
    putU32(body, request.handle);
    putU32(body, request.request);
    if (kind != Close)
        putU8(body, request.endpoint);
    return body;
}

bool decodeHandleRequest(Kind kind, const std::vector<std::uint8_t>& body, HandleRequest* request)
{
    Reader r(body);
    if (!r.u32(&request->handle) || !r.u32(&request->request))
        return false;
    request->endpoint = 0;
    if (kind != Close && !r.u8(&request->endpoint))
        return false;
    return r.done();
}

std::vector<std::uint8_t> encodeStatus(const StatusReply& reply)
{
    std::vector<std::uint8_t> body;
    putU32(body, reply.request);
    putU32(body, std::uint32_t(reply.status));
    return body;
}

bool decodeStatus(const std::vector<std::uint8_t>& body, StatusReply* reply)
{
    Reader r(body);
    return r.u32(&reply->request) && r.i32(&reply->status) && r.done();
}

} // namespace qxmtp::simbus
