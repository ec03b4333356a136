// Wire format of the simulated USB bus that tests put in place of the real
// one. The bus serves a Unix stream socket; every connection carries frames of
// u32 length (kind and body), u8 kind, body, little-endian.
//
// A watch connection starts with Watch; the bus answers with Arrived for every
// interface present, SnapshotEnd, then Arrived and Left as phones come and go.
// A pipe connection starts with Open naming an interface; the bus answers
// Opened with a status, then both ends exchange Data frames, each one bulk
// transfer (daemon to phone: bulk out; phone to daemon: bulk in). Closing the
// connection gives the interface back; the bus closes it when the phone leaves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum ConnsvcSimBusFrameKind : uint8_t {
    CONNSVC_SIMBUS_WATCH = 1,
    CONNSVC_SIMBUS_ARRIVED = 2,
    CONNSVC_SIMBUS_LEFT = 3,
    CONNSVC_SIMBUS_SNAPSHOT_END = 4,
    CONNSVC_SIMBUS_OPEN = 5,
    CONNSVC_SIMBUS_OPENED = 6,
    CONNSVC_SIMBUS_DATA = 7,
};

// Frames above this size end the connection: neither end makes one.
constexpr uint32_t CONNSVC_SIMBUS_MAX_FRAME = 1u << 20;
constexpr uint32_t CONNSVC_SIMBUS_MAX_PORTS = 7;

// Open statuses besides 0.
constexpr int32_t CONNSVC_SIMBUS_OPEN_NOT_FOUND = -13;
constexpr int32_t CONNSVC_SIMBUS_OPEN_BUSY = -25;

// Where an interface sits and what it is.
struct ConnsvcSimBusInterface {
    uint16_t VendorId = 0;
    uint16_t ProductId = 0;
    uint8_t InterfaceClass = 0;
    uint8_t InterfaceSubClass = 0;
    uint8_t InterfaceProtocol = 0;
    uint8_t InterfaceNumber = 0;
    uint8_t Bus = 0;
    uint8_t PortCount = 0;
    uint8_t Ports[CONNSVC_SIMBUS_MAX_PORTS] = {};
    uint8_t Speed = 0; // 1 low, 2 full, 3 high, 4 super
    uint16_t BulkInMaxPacketSize = 0;
    uint16_t BulkOutMaxPacketSize = 0;
    // The raw serial-number string descriptor; empty when the device has none.
    std::vector<uint8_t> SerialDescriptor;
};

// The address an Open frame names.
struct ConnsvcSimBusAddress {
    uint8_t Bus = 0;
    uint8_t PortCount = 0;
    uint8_t Ports[CONNSVC_SIMBUS_MAX_PORTS] = {};
    uint8_t InterfaceNumber = 0;
};

std::vector<uint8_t> ConnsvcSimBus_Frame(uint8_t kind, const uint8_t* body, size_t length);
std::vector<uint8_t> ConnsvcSimBus_EncodeInterface(const ConnsvcSimBusInterface& interface);
bool ConnsvcSimBus_DecodeInterface(const std::vector<uint8_t>& body, ConnsvcSimBusInterface* interface);
std::vector<uint8_t> ConnsvcSimBus_EncodeAddress(const ConnsvcSimBusAddress& address);
bool ConnsvcSimBus_DecodeAddress(const std::vector<uint8_t>& body, ConnsvcSimBusAddress* address);
std::vector<uint8_t> ConnsvcSimBus_EncodeStatus(int32_t status);
bool ConnsvcSimBus_DecodeStatus(const std::vector<uint8_t>& body, int32_t* status);

// Cuts frames out of a byte stream.
class ConnsvcSimBusFrameReader {
public:
    void Feed(const uint8_t* bytes, size_t length);
    // True with the next whole frame. A frame of length 0 or above the maximum
    // sets the error, after which no frame is given.
    bool Next(uint8_t* kind, std::vector<uint8_t>* body);
    bool Failed() const { return m_failed; }
    size_t Buffered() const { return m_bytes.size() - m_start; }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_start = 0;
    bool m_failed = false;
};

// Blocking helpers for the set-up exchanges, bounded by a time-out.
bool ConnsvcSimBus_WriteAll(int fd, const std::vector<uint8_t>& bytes, int timeoutMs);
bool ConnsvcSimBus_ReadFrame(int fd, ConnsvcSimBusFrameReader& reader, uint8_t* kind, std::vector<uint8_t>* body,
                             int timeoutMs);
// A connected stream socket to the bus, or -1.
int ConnsvcSimBus_Connect(const std::string& path);
