// The daemon's settings: built-in defaults, no settings file.
#pragma once

#include "modules/protocol/conn_protocol.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Developer overrides read from the environment: the simulated USB bus the
// daemon uses instead of libusb, and shorter intervals for tests.
constexpr const char* CONN_SERVICE_SIMBUS_ENV = "VQ_CONN_SERVICE_USB_SIMBUS";
constexpr const char* CONN_SERVICE_RESPONSE_TIMEOUT_ENV = "VQ_CONN_SERVICE_RESPONSE_TIMEOUT_MS";
constexpr const char* CONN_SERVICE_KEEPALIVE_ENV = "VQ_CONN_SERVICE_KEEPALIVE_MS";

// The phone maker's USB vendor id (the application watches the same one) and
// the eight product ids of phones that offer the link interface.
constexpr uint16_t CONN_USB_VENDOR_ID = 0x3F7C;
constexpr std::array<uint16_t, 8> CONN_USB_DEVICE_PID = {0x4100, 0x4101, 0x4102, 0x4103,
                                                         0x4104, 0x4105, 0x4106, 0x4107};

struct _CONNSVC_SETTINGS {
    std::string UsbGadgetName;
    std::string MainListenAddr;
    uint32_t MainListenPort = 0;
    std::string DataListenAddr;
    uint64_t ResponseTimeoutMS = 0;
    uint32_t UsbDeviceOsType = 0;
    uint32_t KeepAliveTimeoutMS = 0;
    uint32_t SocketBufferSize = 0;
    uint32_t UsbBufferSize = 0;
    uint32_t UsbGadgetTransferSize = 0;
    uint64_t UsbWriteQueueHigh = 0;
    uint64_t UsbWriteQueueLow = 0;
    uint32_t TcpConnectionMaxCount = 0;
    uint32_t UdpConnectionMaxCount = 0;
    uint32_t UsbWriteQueueSize = 0;
    uint32_t UsbReadQueueSize = 0;
    uint32_t TcpSocketSendBufSize = 0;
    uint32_t TcpSocketRecvBufSize = 0;
    uint32_t UdpSocketSendBufSize = 0;
    uint32_t UdpSocketRecvBufSize = 0;
    uint32_t UsbTcpSendingBytesHigh = 0;
    uint32_t UsbTcpSendingBytesLow = 0;
    uint32_t UsbUdpSendingBytesHigh = 0;
    uint32_t UsbUdpSendingBytesLow = 0;
    uint32_t TcpAcceptMaxCount = 0;
    // A phone names the flows of a UDP connect rule by ports of its own, and
    // each new one takes a socket and a connection id: a phone holds this many
    // at most. Only a flow of a rule the phone opened, with no datagram on its
    // way, gives way: one unused for UdpConnectFlowIdleMS when the phone opens
    // another, then at the cap the least recently used; with none, the new
    // flow is refused.
    uint32_t UdpConnectFlowMaxCount = 0;
    uint32_t UdpConnectFlowIdleMS = 0;
    // Each CONNECT of the phone takes a local socket and a connection id until
    // the stream ends: a phone holds this many streams at most, and a CONNECT
    // past it is refused (a live stream is never dropped to make room).
    uint32_t TcpConnectStreamMaxCount = 0;
    // How long a tunnel open waits for the phone's answer before the rule goes
    // and the client hears of the time-out; below the library's own wait, so
    // that the answer reaches it.
    uint64_t ConnectionOpenTimeoutMS = 0;
    // The desktop ports a phone may open forwards to: those the suite's own
    // channels use. Any other port a phone asks for is refused.
    std::vector<uint16_t> PhoneForwardPorts;
    uint16_t UsbVendorId = 0;
    std::array<uint16_t, 8> UsbProductIds{};
    // Empty: the real USB stack. Otherwise the Unix socket of a simulated bus.
    std::string UsbSimulatedBusPath;
};

// Fills the settings with the defaults and sets up the trace with the tag "CSSVC".
void Connsvc_Settings_ConfigRead(_CONNSVC_SETTINGS* settings);

// The daemon's default link configuration (its own OS type left 0).
void Connsvc_Settings_DefaultConfiguration(const _CONNSVC_SETTINGS& settings, _CONN_CONFIGURATION* config);
