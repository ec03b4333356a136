// The information dump. Every line goes to the trace in area 1 at level 2, so
// that the default trace settings let it through; it runs on the service's
// completion thread and takes the phone list lock, then per phone its rule-list
// locks with one rule's lock at a time, and only then the service's list lock.
#include "modules/conn_daemon/connsvc_service_dump.h"

#include "modules/conn_daemon/connsvc_data.h"
#include "modules/conn_daemon/connsvc_global.h"
#include "modules/trace/qxtrace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Printed beside the device list's actual size and capacity in the global section; it sizes
// nothing here, so changing it alters only the text of the dump.
constexpr uint32_t kPhoneListReserved = 20;
constexpr uint32_t kServiceListReserved = 100;
// Shown with each phone's request list. Like the two figures above it, it is only an argument to a
// trace line.
constexpr uint32_t kRequestListReserved = 1000;

// The format attribute lets the compiler check every call's arguments against its format string,
// so a wrong specifier for a counter or pointer shows up at build time instead of garbling the
// dump.
void line(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats one dump line into a stack buffer and hands it to the trace. vsnprintf bounds the write
// to 512 bytes with the terminator, so a longer line is cut after 511 characters.
void line(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The finished text goes in as an argument of "%s" and not as the format itself: a device name
    // or path holding a percent sign would otherwise be read as a conversion.
    CONN_TRACE(CONNSVC_AREA_GENERAL, TRACE_LEVEL_WARNING, "%s", text);
}

const char* yesNo(bool value)
{
    return value ? "true" : "false";
}

// Turns a fixed-size character field into a string, stopping at the first NUL or at the end of the
// field, so a field filled to its last byte is not read past. Callers pass the c_str() of the
// temporary straight to line(), which works because the temporary lives until that statement ends.
std::string text(const char* field, size_t size)
{
    return std::string(field, strnlen(field, size));
}

// Whole messages stored in a ring; the caller holds its lock.
int messageCount(const ConnsvcByteRing& ring)
{
    int count = 0;
    uint32_t offset = 0;
    // Twelve bytes are enough to reach the length, a 32-bit value at byte 8. The unsigned
    // subtraction cannot wrap, because the check below never lets offset pass ring.Size(). With 40
    // bytes stored as messages of 24 and 16, offset goes 0, 24, 40 and the count is 2.
    while (ring.Size() - offset >= 12) {
        uint8_t head[12];
        // Peek copies the head out from the given offset, so counting leaves the queue as it was
        // for the threads that use it.
        ring.Peek(offset, head, sizeof head);
        uint32_t length = 0;
        std::memcpy(&length, head + 8, sizeof length);
        // A length under 16 ends the walk; a zero length would otherwise keep offset in place and
        // loop forever. A length beyond the bytes left is a message only partly stored, so it is
        // not counted: with 40 bytes stored, a first message of 24 and a second claiming 32, the
        // result is 1.
        if (length < 16 || length > ring.Size() - offset)
            break;
        ++count;
        offset += length;
    }
    return count;
}

// Prints one direction of a phone's USB traffic; side is "Write" or "Read" and becomes part of
// each label. The caller must pass the lock that belongs to the given queue, since messageCount
// relies on it being held.
void dumpQueue(const char* side, _CONNSVC_USB_DEVICE& device, ConnsvcByteRing& queue, std::mutex& lock,
               _EVENT_ITEM& event, _EVENT_ITEM& available, int transfers)
{
    uint32_t size = 0;
    uint32_t capacity = 0;
    int messages = 0;
    {
        // Size, capacity and message count are taken under one hold of the lock, so they describe
        // the same moment. The lines are written after it is released, which keeps formatting and
        // tracing out of the time the queue is blocked. The event states are read later and may
        // already reflect a newer queue.
        std::lock_guard<std::mutex> guard(lock);
        size = queue.Size();
        capacity = queue.Capacity();
        messages = messageCount(queue);
    }
    line(" + Usb%sThread : N/A  ", side);
    line(" + Usb%sQueue : %u/%u  ", side, size, capacity);
    line(" + Usb%sQueueEvent : %d  ", side, int(event.SignalState.load()));
    line(" + Usb%sQueueAvailableEvent : %d  ", side, int(available.SignalState.load()));
    line(" + Usb%sQueueCount : %d  ", side, messages);
    line(" + Usb%sCount : %d  ", side, transfers);
}

// Prints one phone's identity, state, timers and queues. Each lock is held only for its own group
// of lines, so the block is not a single snapshot: a value near the end can be newer than one near
// the top. The caller holds the phone list lock, which keeps the reference valid.
void dumpPhone(int n, _CONNSVC_USB_DEVICE& device)
{
    line("===========================================  ");
    line("### [%d] Usb Device Information ###  ", n);
    {
        // The three texts are read under one hold of InfoLock, so they belong together even if the
        // phone's information is being updated meanwhile.
        std::lock_guard<std::mutex> lock(device.InfoLock);
        line(" + Suid : %s  ", text(device.Suid, sizeof device.Suid).c_str());
        line(" + ModelName : %s  ", text(device.ModelName, sizeof device.ModelName).c_str());
        line(" + Version : %s  ", text(device.Version, sizeof device.Version).c_str());
    }
    line(" + devicePath : %s  ", text(device.devicePath, sizeof device.devicePath).c_str());
    line(" + hDevice : %p  ", static_cast<void*>(Connsvc_USB_DeviceHandle(device).get()));
    line(" + DeviceState : %u  ", device.DeviceState.load());
    {
        std::lock_guard<std::mutex> lock(device.TcpConfigListLock);
        // Only size and capacity appear here; the rules themselves are printed by dumpTcpRules and
        // dumpUdpRules, which take this same lock again. It must therefore be released before they
        // run, as std::mutex is not recursive.
        line(" + TcpConfigList : %zu/%zu  ", device.TcpConfigList.size(), device.TcpConfigList.capacity());
    }
    {
        std::lock_guard<std::mutex> lock(device.UdpConfigListLock);
        line(" + UdpConfigList : %zu/%zu  ", device.UdpConfigList.size(), device.UdpConfigList.capacity());
    }
    {
        std::lock_guard<std::mutex> lock(device.KeepAliveTimerLock);
        line(" + pKeepAliveTimer : %p  ", static_cast<void*>(device.pKeepAliveTimer.get()));
    }
    line(" + KeepAliveEchoed : %s  ", yesNo(device.KeepAliveEchoed.load()));
    line(" + KeepAliveReceived : %s  ", yesNo(device.KeepAliveReceived.load()));
    line(" + BusyIO : %s  ", yesNo(device.BusyIO.load()));
    line(" + Id : %u  ", device.Id);
    dumpQueue("Write", device, device.UsbWriteQueue, device.UsbWriteQueueLock, device.UsbWriteQueueEvent,
              device.UsbWriteQueueAvailableEvent, device.UsbWriteCount.load());
    dumpQueue("Read", device, device.UsbReadQueue, device.UsbReadQueueLock, device.UsbReadQueueEvent,
              device.UsbReadQueueAvailableEvent, device.UsbReadCount.load());
    // This lock needs no scope of its own because nothing but the one line follows it.
    std::lock_guard<std::mutex> lock(device.RequestItemList.ListLock);
    line(" + RequestItemList : %zu/%zu (reserved %u)  ", device.RequestItemList.Items.size(),
         device.RequestItemList.Items.capacity(), kRequestListReserved);
}

// The lines every forwarding rule shows, whichever its protocol.
template <typename Config>
void dumpRuleHead(int i, bool tcp, const Config& config)
{
    // Being a template, this works for both rule types as long as each offers the same member
    // names. A field added here must exist in the TCP and the UDP rule alike; one that only UDP
    // has, such as ResponseClientPort, is printed by its own caller.
    const _CONN_CONNECTION_PARAM& p = config.ConnParam;
    line("------------------------------------------  ");
    if (tcp)
        line("### [%d] Data Tcp Config Information ###  ", i);
    else
        line("### [%d] Data Udp Config Information ###  ", i);
    line(" + Type : %u  ", config.Type);
    line(" + CfgId : %u  ", config.CfgId);
    line(" + UsbDevice : %p  ", static_cast<void*>(config.UsbDevice.get()));
    line(" + Operation : %u  ", p.Operation);
    line(" + IpFamily : %u  ", p.IpFamily);
    line(" + Protorol : %u  ", p.Protocol);
    line(" + Port : %u  ", p.Port);
    line(" + DynamicPort : %u  ", p.DynamicPort);
    line(" + ClientPort : %u  ", p.ClientPort);
    line(" + ResponsePort : %u  ", config.ResponsePort.load());
}

// Walks a phone's TCP rules and, inside each, its connections. Three counters number the output: n
// is the phone, i the rule within the phone, j the connection within the rule.
void dumpTcpRules(int n, _CONNSVC_USB_DEVICE& device)
{
    // A copy of the phone's configuration, read once before the list lock is taken, so every
    // connection below is shown against the same low and high limits.
    const _CONN_CONFIGURATION link = Connsvc_USB_DeviceConfiguration(device);
    std::lock_guard<std::mutex> lock(device.TcpConfigListLock);
    if (device.TcpConfigList.empty()) {
        line("### [%d]UsbDevice->TcpConfigList == NULL ###  ", n);
        return;
    }
    int i = 0;
    for (const ConnsvcTcpConfigPtr& config : device.TcpConfigList) {
        dumpRuleHead(i, true, *config);
        // Declared inside the loop body, so it is released at the end of each turn, before the
        // next rule's lock is taken.
        std::lock_guard<std::mutex> ruleLock(config->ConnTcpListLock);
        line(" + ConnTcpList : %zu/%zu (reserved %zu)  ", config->ConnTcpList.size(), config->ConnTcpList.capacity(),
             CONNSVC_DATA_CONNECTIONS_RESERVED);
        // An empty list gets a line of its own, but the function goes on: the loop below simply
        // does nothing and the next rule follows.
        if (config->ConnTcpList.empty())
            line("### [%d]TcpConfig->ConnTcpList == NULL ###  ", i);
        int j = 0;
        for (const ConnsvcTcpConnectionPtr& c : config->ConnTcpList) {
            line("### [%d] Data Tcp Connection Information ###  ", j++);
            line(" + State : %u  ", c->State.load());
            line(" + ConnectionId : %u  ", unsigned(c->ConnectionId));
            line(" + DataConfig : %p  ", static_cast<void*>(c->DataConfig.get()));
            line(" + UsbDevice : %p  ", static_cast<void*>(c->UsbDevice.get()));
            line(" + TcpSocket : N/A  ");
            line(" + SrcIpAddr : %s  ", text(c->Src.IpAddr, sizeof c->Src.IpAddr).c_str());
            line(" + SrcPort : %u  ", c->Src.Port);
            line(" + SrcDynamicPort : %u  ", c->Src.DynamicPort);
            line(" + DestIpAddr : %s  ", text(c->Dest.IpAddr, sizeof c->Dest.IpAddr).c_str());
            line(" + DestPort : %u  ", c->Dest.Port);
            line(" + DestDynamicPort : %u  ", c->Dest.DynamicPort);
            line(" + TcpSendingCount : %d  ", c->TcpSendingCount.load());
            line(" + bDeleteFlag : %s  ", yesNo(c->bDeleteFlag.load()));
            // The bytes in flight are followed by the low and high limits in brackets:
            // 5000(1000~8000) would mean 5000 bytes against a low limit of 1000 and a high limit
            // of 8000. The bReadPause line after it shows whether reading is paused.
            line(" + UsbSendingBytes : %d(%u~%u)  ", c->UsbSendingBytes.load(), link.UsbTcpSendingBytesLow,
                 link.UsbTcpSendingBytesHigh);
            line(" + bReadPause : %s  ", yesNo(c->bReadPause.load()));
        }
        ++i;
    }
}

// The UDP counterpart of dumpTcpRules, with the same locking and numbering. A connection here
// shows one address instead of a source and a destination, and its limits come from the UDP pair
// of the configuration.
void dumpUdpRules(int n, _CONNSVC_USB_DEVICE& device)
{
    const _CONN_CONFIGURATION link = Connsvc_USB_DeviceConfiguration(device);
    std::lock_guard<std::mutex> lock(device.UdpConfigListLock);
    if (device.UdpConfigList.empty()) {
        line("### [%d]UsbDevice->UdpConfigList == NULL ###  ", n);
        return;
    }
    int i = 0;
    for (const ConnsvcUdpConfigPtr& config : device.UdpConfigList) {
        dumpRuleHead(i, false, *config);
        line(" + ResponseClientPort : %u  ", config->ResponseClientPort.load());
        // Taken after the rule's head is printed: the head reads only the rule's own fields, while
        // the connection list needs this lock.
        std::lock_guard<std::mutex> ruleLock(config->ConnUdpListLock);
        line(" + ConnUdpList : %zu/%zu (reserved %zu)  ", config->ConnUdpList.size(), config->ConnUdpList.capacity(),
             CONNSVC_DATA_CONNECTIONS_RESERVED);
        if (config->ConnUdpList.empty())
            line("### [%d]UdpConfig->ConnUdpList == NULL ###  ", i);
        int j = 0;
        for (const ConnsvcUdpConnectionPtr& c : config->ConnUdpList) {
            line("### [%d] Data Udp Connection Information ###  ", j++);
            line(" + State : %u  ", c->State.load());
            line(" + ConnectionId : %u  ", unsigned(c->ConnectionId));
            line(" + DataConfig : %p  ", static_cast<void*>(c->DataConfig.get()));
            line(" + UsbDevice : %p  ", static_cast<void*>(c->UsbDevice.get()));
            line(" + UdpSocket : N/A  ");
            line(" + IpAddr : %s  ", text(c->Address.IpAddr, sizeof c->Address.IpAddr).c_str());
            line(" + Port : %u  ", c->Address.Port);
            line(" + DynamicPort : %u  ", c->Address.DynamicPort);
            line(" + UsbSendingBytes : %d(%u~%u)  ", c->UsbSendingBytes.load(), link.UsbUdpSendingBytesLow,
                 link.UsbUdpSendingBytesHigh);
            line(" + bReadPause : %s  ", yesNo(c->bReadPause.load()));
        }
        ++i;
    }
}

// Lists the connected clients. The list lock is held for the whole walk and given up on return,
// which dumpGlobal depends on because it takes the same lock itself.
void dumpService()
{
    _CONNSVC_SERVICE& svc = g_ConnsvcGlobal.Service;
    std::lock_guard<std::mutex> lock(svc.ServiceConnectionListLock);
    if (svc.ServiceConnectionList.empty()) {
        line("### Global.Service.ServiceConnectionList == NULL ###  ");
        return;
    }
    int k = 0;
    for (const ConnsvcServiceConnectionPtr& connection : svc.ServiceConnectionList) {
        line("-------------------------------------------  ");
        line("### [%d] Service Connection Information ###  ", k++);
        line(" + ServiceMode : %u  ", connection->ServiceMode.load());
        line(" + ConnectionState : %u  ", connection->ConnectionState.load());
        // Prints the address of the socket object only. The socket is not touched, so its
        // SocketLock is not needed.
        line(" + pClientSocket : %p  ", static_cast<void*>(connection->pClientSocket.get()));
    }
}

// Prints identity, settings and counters. It takes the phone list lock and then the service list
// lock, each in a short scope and never together, so it must be entered with neither held.
void dumpGlobal()
{
    const _CONNSVC_GLOBAL_DATA& g = g_ConnsvcGlobal;
    const _CONNSVC_SETTINGS& s = g.Settings;
    _CONNSVC_SERVICE& svc = g_ConnsvcGlobal.Service;
    _CONNSVC_USB& usb = g_ConnsvcGlobal.Usb;
    line("-------------------------------------------  ");
    line("SelfSuid : %s  ", text(g.SelfSuid, sizeof g.SelfSuid).c_str());
    line("SelfModelName : %s  ", text(g.SelfModelName, sizeof g.SelfModelName).c_str());
    line("SelfFileVersion : %s  ", text(g.SelfFileVersion, sizeof g.SelfFileVersion).c_str());
    line("Service.ServiceState : %u  ", svc.ServiceState.load());
    line("Settings.UsbGadgetName : %s  ", s.UsbGadgetName.c_str());
    line("Settings.MainListenAddr : %s  ", s.MainListenAddr.c_str());
    line("Settings.MainListenPort : %u  ", s.MainListenPort);
    line("Settings.DataListenAddr : %s  ", s.DataListenAddr.c_str());
    line("Settings.SocketBufferSize : %u  ", s.SocketBufferSize);
    line("Settings.UsbBufferSize : %u  ", s.UsbBufferSize);
    // The cast makes the argument match %lu whatever integer type the setting has.
    line("Settings.UsbWriteQueueHigh : %lu  ", static_cast<unsigned long>(s.UsbWriteQueueHigh));
    line("Settings.UsbWriteQueueLow : %lu  ", static_cast<unsigned long>(s.UsbWriteQueueLow));
    line("Settings.TcpConnectionMaxCount : %u  ", s.TcpConnectionMaxCount);
    line("Settings.UdpConnectionMaxCount : %u  ", s.UdpConnectionMaxCount);
    line("Settings.UsbWriteQueueSize : %u  ", s.UsbWriteQueueSize);
    line("Settings.UsbReadQueueSize : %u  ", s.UsbReadQueueSize);
    line("Settings.TcpSocketSendBufSize : %u  ", s.TcpSocketSendBufSize);
    line("Settings.TcpSocketRecvBufSize : %u  ", s.TcpSocketRecvBufSize);
    line("Settings.UdpSocketSendBufSize : %u  ", s.UdpSocketSendBufSize);
    line("Settings.UdpSocketRecvBufSize : %u  ", s.UdpSocketRecvBufSize);
    line("Settings.UsbTcpSendingBytesHigh : %u  ", s.UsbTcpSendingBytesHigh);
    line("Settings.UsbTcpSendingBytesLow : %u  ", s.UsbTcpSendingBytesLow);
    line("Settings.UsbUdpSendingBytesHigh : %u  ", s.UsbUdpSendingBytesHigh);
    line("Settings.UsbUdpSendingBytesLow : %u  ", s.UsbUdpSendingBytesLow);
    line("Settings.TcpAcceptMaxCount : %u  ", s.TcpAcceptMaxCount);
    line("Settings.UsbGadgetTransferSize : %u  ", s.UsbGadgetTransferSize);
    line("Usb.UsbState : %u  ", usb.UsbState.load());
    line("Usb.hUSBIocp : %p  ", static_cast<void*>(usb.Backend.get()));
    {
        // Locking a std::mutex twice on one thread is undefined behaviour and typically hangs, so
        // the handler must have left its own hold of this lock by now.
        std::lock_guard<std::mutex> lock(usb.UsbDeviceListLock);
        line("Usb.UsbDeviceList : %zu/%zu (reserved %u)  ", usb.UsbDeviceList.size(), usb.UsbDeviceList.capacity(),
             kPhoneListReserved);
    }
    line("Usb.DeviceId : %u  ", usb.DeviceId.load());
    {
        std::lock_guard<std::mutex> lock(svc.ServiceConnectionListLock);
        line("Service.ServiceConnectionList : %zu/%zu (reserved %u)  ", svc.ServiceConnectionList.size(),
             svc.ServiceConnectionList.capacity(), kServiceListReserved);
    }
    line("Service.pServiceListenSocketAcceptor : %p  ", static_cast<void*>(svc.pServiceListenSocketAcceptor.get()));
    line("Service.pServiceListenSocketEndpoint : %p  ", static_cast<void*>(svc.pServiceListenSocketEndpoint.get()));
    line("Service.CurrentConnectionIdValue : %u  ", unsigned(svc.CurrentConnectionIdValue.load()));
    line("Service.CurrentCfgIdValue : %u  ", unsigned(svc.CurrentCfgIdValue.load()));
    line("Service.UdpPreQueuePushCount : %u  ", svc.UdpPreQueuePushCount.load());
    line("Service.UdpOnSendCount : %u  ", svc.UdpOnSendCount);
    line("Service.UdpOnSendFailCount : %u  ", svc.UdpOnSendFailCount);
    line("-------------------------------------------  ");
}

} // namespace

// Runs the dump on the calling thread and returns once every line has been handed to the trace.
// The socket is unnamed because no reply goes out; the return value is the only result.
long Connsvc_Service_InformationDumpReqHandler(const SPIP_STREAM_SOCKET&, const _CONN_STACK_INFORMATIONDUMP_REQ* request)
{
    if (!request || request->RequestId > 3) {
        CONN_TRACE_FAIL(CONNSVC_AREA_GENERAL, TRACE_LEVEL_ERROR, "Invalid parameter");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    // The dump level travels in the request's RequestId field. It is unsigned, so the check
    // against 3 above covers the whole range.
    const uint32_t level = request->RequestId;
    const bool phones = level == 0 || level == 3;
    // Level 2, for example, leaves phones false and rules true: the loop prints each phone's TCP
    // and UDP rules without the phone block, and the function returns before the service section.
    const bool rules = level == 0 || level == 2;
    {
        _CONNSVC_USB& usb = g_ConnsvcGlobal.Usb;
        // Held for the whole walk, so whoever adds or removes phones under this lock waits until
        // the last one is printed, and n numbers a stable list.
        std::lock_guard<std::mutex> lock(usb.UsbDeviceListLock);
        // Level 1 does not cover phones, so an empty list is not reported there; the loop still
        // runs for it but prints nothing.
        if (usb.UsbDeviceList.empty() && level != 1)
            line("### Global.Usb.UsbDeviceList == NULL ###  ");
        int n = 0;
        for (const ConnsvcUsbDevicePtr& device : usb.UsbDeviceList) {
            if (phones)
                dumpPhone(n, *device);
            if (rules) {
                dumpTcpRules(n, *device);
                dumpUdpRules(n, *device);
            }
            ++n;
        }
    }
    // Levels 2 and 3 end here. The block above has closed by this point and released the phone
    // list lock, which dumpGlobal takes again.
    if (level != 0 && level != 1)
        return CONN_STATUS_SUCCESS;
    dumpService();
    dumpGlobal();
    return CONN_STATUS_SUCCESS;
}
