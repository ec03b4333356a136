// The daemon's settings: built-in defaults, no settings file.
#pragma once

#include "modules/protocol/conn_protocol.h"

#include <cstdint>
#include <string>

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
};

// Fills the settings with the defaults and sets up the trace with the tag "CSSVC".
void Connsvc_Settings_ConfigRead(_CONNSVC_SETTINGS* settings);

// The daemon's default link configuration (its own OS type left 0).
void Connsvc_Settings_DefaultConfiguration(const _CONNSVC_SETTINGS& settings, _CONN_CONFIGURATION* config);
