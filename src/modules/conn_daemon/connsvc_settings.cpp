// Settings defaults of the daemon.
#include "modules/conn_daemon/connsvc_settings.h"

#include "modules/trace/qxtrace.h"

#include <cstdlib>
#include <cstring>

namespace {

// A positive decimal number of at most max, or nothing.
bool readOverride(const char* name, unsigned long max, unsigned long* value)
{
    // The result is written only on success, so a variable that is unset or refused leaves the
    // caller's default as it was.
    const char* text = std::getenv(name);
    if (!text)
        return false;
    char* end = nullptr;
    const unsigned long number = std::strtoul(text, &end, 10);
    // No digits at all (end == text), trailing text such as "5000ms", 0 and anything above max are
    // refused. A number too large for unsigned long needs no errno check: strtoul then returns
    // ULONG_MAX, which is above both limits used below.
    if (end == text || *end != '\0' || number == 0 || number > max) {
        CONN_TRACE_FAIL(CONNSVC_AREA_GENERAL, TRACE_LEVEL_WARNING, "Ignored override %s=%s", name, text);
        return false;
    }
    *value = number;
    return true;
}

} // namespace

void Connsvc_Settings_ConfigRead(_CONNSVC_SETTINGS* s)
{
    DlSetDebugParameter("CSSVC", nullptr, nullptr, 0, 0, 0);

    s->UsbGadgetName = "/dev/vqusbcon";
    s->MainListenAddr = "127.0.0.1";
    s->MainListenPort = 50911;
    s->DataListenAddr = "127.0.0.1";
    s->ResponseTimeoutMS = 5000;
    s->UsbDeviceOsType = 2;
    s->KeepAliveTimeoutMS = 3000;
    s->SocketBufferSize = 4095;
    s->UsbBufferSize = 4095;
    s->UsbGadgetTransferSize = 4095;
    s->UsbWriteQueueHigh = 0;
    s->UsbWriteQueueLow = 0;
    s->TcpConnectionMaxCount = 100;
    s->UdpConnectionMaxCount = 100;
    // Both queue sizes are whole multiples of the 4095-byte buffers above: 262080 is 64 * 4095 and
    // 65520 is 16 * 4095. Changing one of these numbers alone breaks that relation.
    s->UsbWriteQueueSize = 262080;
    s->UsbReadQueueSize = 65520;
    s->TcpSocketSendBufSize = 524288;
    s->TcpSocketRecvBufSize = 524288;
    s->UdpSocketSendBufSize = 524288;
    s->UdpSocketRecvBufSize = 524288;
    s->UsbTcpSendingBytesHigh = 262144;
    s->UsbTcpSendingBytesLow = 131072;
    s->UsbUdpSendingBytesHigh = 262144;
    s->UsbUdpSendingBytesLow = 131072;
    s->TcpAcceptMaxCount = 100;
    s->UdpConnectFlowMaxCount = 64;
    s->UdpConnectFlowIdleMS = 60000;
    s->TcpConnectStreamMaxCount = 128;
    // Kept under the 5000 ms of ResponseTimeoutMS, so that an open that times out is answered
    // while the client still waits.
    s->ConnectionOpenTimeoutMS = 4000;
    // The main channel, the IDC channel and its file share, the mirroring
    // stream and its RTP and RTCP pairs, the phone's HTTP server, keyboard and
    // mouse sharing, and the call audio pairs.
    s->PhoneForwardPorts = {15000, 38001, 8081,  7246,  7236,  6006,  19000, 18000, 19001,
                            18001, 30830, 30831, 13700, 13600, 13601, 13701};
    s->UsbVendorId = CONN_USB_VENDOR_ID;
    s->UsbProductIds = CONN_USB_DEVICE_PID;
    s->UsbSimulatedBusPath.clear();

    // The overrides come after the defaults, since each replaces a value already set. The variable
    // is shared and is read only after a successful call.
    unsigned long value = 0;
    if (readOverride(CONN_SERVICE_PORT_ENV, 65535, &value))
        s->MainListenPort = static_cast<uint32_t>(value);
    // A shorter response time-out pulls the open time-out down with it: 3000 lowers
    // ConnectionOpenTimeoutMS from 4000 to 3000, while 4500 leaves it at 4000.
    if (readOverride(CONN_SERVICE_RESPONSE_TIMEOUT_ENV, 600000, &value)) {
        s->ResponseTimeoutMS = value;
        if (s->ConnectionOpenTimeoutMS > value)
            s->ConnectionOpenTimeoutMS = value;
    }
    if (readOverride(CONN_SERVICE_KEEPALIVE_ENV, 600000, &value))
        s->KeepAliveTimeoutMS = static_cast<uint32_t>(value);
    // A variable that is set but empty counts as unset and keeps the real USB stack.
    if (const char* bus = std::getenv(CONN_SERVICE_SIMBUS_ENV); bus && *bus)
        s->UsbSimulatedBusPath = bus;
}

void Connsvc_Settings_DefaultConfiguration(const _CONNSVC_SETTINGS& s, _CONN_CONFIGURATION* config)
{
    // Clears the whole structure first, so that a field not assigned below reads as 0 and not as
    // leftover memory.
    std::memset(config, 0, sizeof *config);
    config->UsbDeviceOsType = 0;
    config->KeepAliveTimeoutMS = s.KeepAliveTimeoutMS;
    config->UsbBufferSize = s.UsbBufferSize;
    config->SocketBufferSize = s.SocketBufferSize;
    config->UsbWriteQueueSize = s.UsbWriteQueueSize;
    config->UsbReadQueueSize = s.UsbReadQueueSize;
    config->TcpSocketSendBufSize = s.TcpSocketSendBufSize;
    config->TcpSocketRecvBufSize = s.TcpSocketRecvBufSize;
    config->UdpSocketSendBufSize = s.UdpSocketSendBufSize;
    config->UdpSocketRecvBufSize = s.UdpSocketRecvBufSize;
    config->UsbTcpSendingBytesHigh = s.UsbTcpSendingBytesHigh;
    config->UsbTcpSendingBytesLow = s.UsbTcpSendingBytesLow;
    config->UsbUdpSendingBytesHigh = s.UsbUdpSendingBytesHigh;
    config->UsbUdpSendingBytesLow = s.UsbUdpSendingBytesLow;
}
