// The simulated phone's side of the tunnels: the daemon's CONNECTIONOPEN,
// CONNECTIONCLOSE, CONNECT, DISCONNECT and DATA, bridged to real loopback
// sockets on the phone's side, so that ordinary programs at either end talk
// through the daemon. A phone port is reached at the loopback port its
// description maps it to. The phone limits its own unanswered DATA bytes as the
// daemon does. It parses and builds the messages with its own code.
#pragma once

#include <poll.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace phonesim {

class UsbPhoneTunnels {
public:
    using Sender = std::function<void(std::vector<uint8_t> message)>;
    using EventSink = std::function<void(const std::string& line)>;

    struct Settings {
        std::string Name;
        std::map<uint32_t, uint16_t> PortMap; // phone port -> loopback port on the phone's side
        uint32_t SocketBufferSize = 4095;
        uint32_t SendingBytesHigh = 262144;
        uint32_t SendingBytesLow = 131072;
        // A phone whose app no longer serves its forwards: CONNECTIONOPEN or
        // CONNECTIONCLOSE goes unanswered.
        bool IgnoreOpen = false;
        bool IgnoreClose = false;
        // A phone slow to answer: CONNECTIONOPEN waits until answerHeldOpens.
        bool HoldOpen = false;
    };

    UsbPhoneTunnels(Settings settings, Sender send, EventSink events);
    ~UsbPhoneTunnels();
    UsbPhoneTunnels(const UsbPhoneTunnels&) = delete;
    UsbPhoneTunnels& operator=(const UsbPhoneTunnels&) = delete;

    // A message of the daemon that tunnels take: true when it was one of theirs.
    bool handle(uint32_t messageId, uint32_t messageType, const std::vector<uint8_t>& message);
    // The sockets to poll, and what the poll found for them (same order, same count).
    void collect(std::vector<pollfd>& fds);
    void service(const pollfd* fds, size_t count);
    // The link went: every rule and socket goes with it.
    void reset();
    // Answers the opens held so far, and every later one at once.
    void answerHeldOpens();

private:
    struct Pending {
        std::vector<uint8_t> Bytes;
        size_t Written = 0;
        uint32_t RequestId = 0; // 0: nothing to answer once written
        uint32_t MessageLength = 0;
    };
    struct Stream {
        int Fd = -1;
        uint32_t CfgId = 0;
        uint32_t PhoneId = 0;  // this side's port on the wire
        uint32_t DaemonId = 0; // the daemon's ConnectionId
        bool Forwarding = false;
        bool ReadEnded = false;
        bool CloseWhenWritten = false;
        int32_t Unanswered = 0;
        bool Paused = false;
        std::deque<Pending> Out;
    };
    struct Rule {
        uint32_t CfgId = 0;
        uint32_t Protocol = 0;
        uint32_t Operation = 0; // as the daemon asked
        uint32_t Port = 0;
        uint32_t ClientPort = 0;
        int ListenFd = -1; // a TCP rule the phone's side connects through
        int UdpFd = -1;
        uint16_t PeerPort = 0;   // the phone-side program last heard on UdpFd
        uint32_t MacPort = 0;    // the desktop sender a reply goes back to
        int32_t Unanswered = 0;
        bool Paused = false;
    };

    void onOpen(const std::vector<uint8_t>& message);
    void answerOpen(const std::vector<uint8_t>& message);
    void onClose(const std::vector<uint8_t>& message);
    void onConnect(const std::vector<uint8_t>& message);
    void onDisconnect(const std::vector<uint8_t>& message);
    void onData(const std::vector<uint8_t>& message);
    void onResponse(uint32_t messageId, const std::vector<uint8_t>& message);

    void acceptOn(Rule& rule);
    void readStream(Stream& stream);
    void writeStream(Stream& stream);
    void readUdp(Rule& rule);
    void readDatagram(Rule& rule, std::vector<uint8_t>& buffer);
    void sendData(uint32_t protocol, uint32_t cfgId, uint32_t srcPort, uint32_t destPort, const uint8_t* payload,
                  size_t length, int32_t* unanswered, bool* paused, uint32_t owner);
    void answerData(uint32_t requestId, uint32_t status, uint32_t messageLength);
    void closeStream(uint32_t phoneId);
    void dropRule(uint32_t cfgId);
    uint16_t mapped(uint32_t phonePort) const;

    Settings m_settings;
    Sender m_send;
    EventSink m_events;
    std::map<uint32_t, Rule> m_rules;
    std::map<uint32_t, std::unique_ptr<Stream>> m_streams; // by PhoneId
    // Requests of this side waiting for the daemon's answer.
    std::map<uint32_t, uint32_t> m_connects;  // RequestId -> PhoneId
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> m_data; // RequestId -> (owner, MessageLength)
    std::vector<std::vector<uint8_t>> m_heldOpens;
    uint32_t m_nextPhoneId = 20000;
    uint32_t m_nextRequestId = 0x60000001;
    // The fds handed out by the last collect, to match the poll's answers.
    std::vector<std::pair<int, uint32_t>> m_polled; // fd, owner (PhoneId, or CfgId | 0x80000000 for a rule)
};

} // namespace phonesim
