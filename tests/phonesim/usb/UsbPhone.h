// The simulated phone's half of the USB link: it reads the daemon's bulk-out
// transfers, answers the link set-up and keep-alive, and can misbehave on
// purpose. It frames and parses "CONN" messages with its own code, so that a
// misreading shared with the daemon would not go unseen.
#pragma once

#include "UsbPhoneTunnels.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace phonesim {

struct UsbPhoneConfig {
    std::string Name = "phone";
    // Where it sits and what it is on the bus.
    uint16_t VendorId = 0x3F7C;
    uint16_t ProductId = 0x4100;
    uint8_t InterfaceClass = 255;
    uint8_t InterfaceSubClass = 0x40;
    uint8_t InterfaceProtocol = 1;
    uint8_t InterfaceNumber = 0;
    uint8_t Bus = 1;
    std::vector<uint8_t> Ports{1};
    uint8_t Speed = 3;
    uint16_t BulkInMaxPacketSize = 512;
    uint16_t BulkOutMaxPacketSize = 512;
    std::string Serial = "SIMSERIAL0001"; // empty: the device has no serial-number string
    // What it answers.
    std::string Suid = "sim-phone-suid";
    std::string ModelName = "NT-SIM";
    std::string FileVersion = "5.0.0";
    uint32_t MajorVersion = 2;
    uint32_t MinorVersion = 0;
    uint32_t KeepAliveTimeoutMS = 0; // announced; 0 leaves the daemon's period
    uint32_t UsbBufferSize = 4095;
    uint32_t SocketBufferSize = 4095;
    uint32_t TcpSocketSendBufSize = 524288;
    uint32_t UdpSocketSendBufSize = 524288;
    // Scripted behaviour.
    bool Silent = false;    // never answers
    bool StallOnce = false; // after the set-up stops answering until its interface is reopened
    uint32_t GarbageBytes = 0; // noise before every message it sends
    uint32_t SplitBytes = 0;   // cuts every message into transfers of this size
    bool Merge = false;        // sends a harmless KEEPALIVE answer in the same transfer as every message
    bool HostAttach = false;   // once the daemon's set-up is done, sets the link up from its own end
    uint32_t KeepAliveRequestMs = 0; // its own KEEPALIVE requests once it attached
    uint32_t BusyReopens = 0;        // opens after the first refused as busy, as an interface still claimed
    bool IgnoreOpen = false;         // its forwards' CONNECTIONOPEN goes unanswered
    bool IgnoreClose = false;        // its forwards' CONNECTIONCLOSE goes unanswered
    bool HoldOpen = false;           // its forwards' CONNECTIONOPEN waits for answerHeldOpens
    std::string AppTag;              // APP_ATTACHED sent after the set-up
    // Phone ports and the loopback ports their programs use on the phone's side.
    std::map<uint32_t, uint16_t> PortMap;
};

// Reads "key=value,key=value" (name, product, vendor, bus, ports "1.2.3",
// interface, serial, suid, model, version "2.1", packet (both bulk pipes' max packet size), keepalive, usbbuffer,
// socketbuffer, silent, stall, garbage, split, merge, hostattach,
// keepalivereq, busyreopens, ignoreopen, ignoreclose, holdopen, apptag, and map "PHONEPORT/LOOPBACKPORT", once per port);
// false with an unknown key or a bad value.
bool parsePhoneDescription(const std::string& description, UsbPhoneConfig* config);

class UsbPhone {
public:
    // A bulk-in transfer for the daemon.
    using TransferSink = std::function<void(const std::vector<uint8_t>& transfer)>;
    using EventSink = std::function<void(const std::string& line)>;

    UsbPhone(UsbPhoneConfig config, EventSink events);

    const UsbPhoneConfig& config() const { return m_config; }
    // The daemon claimed the interface, or gave it back.
    void opened(TransferSink sink);
    void closed();
    // One bulk-out transfer from the daemon.
    void received(const uint8_t* bytes, size_t length);
    // When the next timed action is due; max when none.
    std::chrono::steady_clock::time_point nextDue() const { return m_nextKeepAlive; }
    void tick(std::chrono::steady_clock::time_point now);

    // The raw serial-number string descriptor, empty without a serial number.
    std::vector<uint8_t> serialDescriptor() const;

    // Sends what this turn of the bus loop queued, packed into transfers of at most UsbBufferSize.
    void flush();

    // Answers the CONNECTIONOPENs held so far, and every later one at once.
    void answerHeldOpens();

    // The tunnels' sockets, polled on the bus thread with everything else.
    void collect(std::vector<pollfd>& fds);
    void service(const pollfd* fds, size_t count);

private:
    void handle(const std::vector<uint8_t>& message);
    void handleRequest(uint32_t messageId, uint32_t requestId, const std::vector<uint8_t>& message);
    void send(std::vector<uint8_t> message);
    // One bulk-in transfer, ended by a zero-length packet when it fills its last packet.
    void transmit(const std::vector<uint8_t>& transfer);
    void sendHostAttached();
    void stallOnce();
    bool ignoring() const;

    UsbPhoneConfig m_config;
    EventSink m_events;
    TransferSink m_sink;
    std::vector<uint8_t> m_inbound;
    bool m_setupDone = false;
    bool m_stalled = false;
    bool m_stallDone = false;
    bool m_attached = false;
    uint32_t m_nextRequestId = 0x70000001;
    std::chrono::steady_clock::time_point m_nextKeepAlive = std::chrono::steady_clock::time_point::max();
    // Made when the interface is claimed, so that its sender's phone stays in place.
    std::unique_ptr<UsbPhoneTunnels> m_tunnels;
    std::vector<std::vector<uint8_t>> m_outgoing;
};

} // namespace phonesim
