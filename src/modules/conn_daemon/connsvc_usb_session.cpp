// Link set-up in both directions, the configuration merge and the keep-alive.
// The device's one timer lives on the USB timer loop; every operation on it
// runs there, and a handler whose timer is no longer the device's ends its chain.
#include "modules/conn_daemon/connsvc_usb_session.h"

#include "modules/conn_daemon/connsvc_global.h"
#include "modules/conn_daemon/connsvc_usb_dispatch.h"
#include "modules/conn_daemon/connsvc_usb_io.h"
#include "modules/protocol/conn_prot_build.h"
#include "modules/trace/qxtrace.h"

#include <boost/asio/post.hpp>

#include <chrono>
#include <cstring>

namespace asio = boost::asio;

namespace {

// Brings a link up from either end and watches that it stays alive. The initiating end runs
// Connsvc_USB_DeviceInitiate, which exchanges version, device info, attach notice and
// configuration one after the other and then starts the send timer. The answering end serves the
// same requests through its handlers, and the host-attached request starts its check timer. Both
// ends share the device's configuration, state and current timer, the first and last each under a
// lock of its own. When keep-alives fail to come, the timer handler resets the device and reopens
// its handle, and a later set-up provides the next timer.
struct ConnSvc_USB_DeadlineTimer_Deleter {
    void operator()(asio::steady_timer* timer) const
    {
        CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_VERBOSE, "ConnSvc_USB_DeadlineTimer_Deleter %p",
                   static_cast<void*>(timer));
        delete timer;
    }
};

using TimerPtr = std::shared_ptr<asio::steady_timer>;

const _CONNSVC_SETTINGS& settings()
{
    return g_ConnsvcGlobal.Settings;
}

// Reads CONN_NAME_SIZE bytes whatever the text's length, so the source must be that large. A text
// that fills the whole field loses its last character to the terminator.
void copyText(char* field, const char* source)
{
    std::memcpy(field, source, CONN_NAME_SIZE);
    field[CONN_NAME_SIZE - 1] = '\0'; // the phone's 64 bytes need not end in a zero
}

// One synchronous exchange, judged only by the response: a zero length or a
// time-out is -1, a non-zero Status its connection code.
long exchange(const ConnsvcUsbDevicePtr& device, const void* request, uint32_t requestLength, void* response,
              uint32_t responseSize)
{
    // Cleared first, so that whatever the answer does not fill reads as zero and not as leftover
    // stack bytes.
    std::memset(response, 0, responseSize);
    uint32_t length = 0;
    uint32_t status = 0;
    const long result = Connsvc_USB_MessageSend(device, static_cast<const uint8_t*>(request), requestLength,
                                                static_cast<uint8_t*>(response), responseSize, &length, &status);
    if (result < 0 || length == 0) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Response messageLength 0.");
        return CONN_ERROR_FAILURE;
    }
    if (status != CONN_MSG_STATUS_SUCCESS) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Response message return failure. Status : %u", status);
        return ConnProtoMessageStatusToConnError(status);
    }
    return CONN_STATUS_SUCCESS;
}

// Values are copied as the peer sent them; limits are applied only in the merges. A field added to
// the wire structure reaches them only when it is copied here too.
_CONN_CONFIGURATION fromWire(const _CONN_WIRE_CONFIGURATION& wire)
{
    _CONN_CONFIGURATION c;
    c.UsbDeviceOsType = wire.UsbDeviceOsType;
    c.KeepAliveTimeoutMS = wire.KeepAliveTimeoutMS;
    c.UsbBufferSize = wire.UsbBufferSize;
    c.SocketBufferSize = wire.SocketBufferSize;
    c.UsbWriteQueueSize = wire.UsbWriteQueueSize;
    c.UsbReadQueueSize = wire.UsbReadQueueSize;
    c.TcpSocketSendBufSize = wire.TcpSocketSendBufSize;
    c.TcpSocketRecvBufSize = wire.TcpSocketRecvBufSize;
    c.UdpSocketSendBufSize = wire.UdpSocketSendBufSize;
    c.UdpSocketRecvBufSize = wire.UdpSocketRecvBufSize;
    c.UsbTcpSendingBytesHigh = wire.UsbTcpSendingBytesHigh;
    c.UsbTcpSendingBytesLow = wire.UsbTcpSendingBytesLow;
    c.UsbUdpSendingBytesHigh = wire.UsbUdpSendingBytesHigh;
    c.UsbUdpSendingBytesLow = wire.UsbUdpSendingBytesLow;
    return c;
}

void traceConfigurations(const _CONN_CONFIGURATION& own, const _CONN_CONFIGURATION& other)
{
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "KeepAliveTimeoutMS : own(%d) other(%d)",
               int32_t(own.KeepAliveTimeoutMS), int32_t(other.KeepAliveTimeoutMS));
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "UsbBufferSize : own(%d) other(%d)", int32_t(own.UsbBufferSize),
               int32_t(other.UsbBufferSize));
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "SocketBufferSize : own(%d) other(%d)",
               int32_t(own.SocketBufferSize), int32_t(other.SocketBufferSize));
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "TcpSocketSendBufSize : own(%d) other(%d)",
               int32_t(own.TcpSocketSendBufSize), int32_t(other.TcpSocketSendBufSize));
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "UdpSocketSendBufSize : own(%d) other(%d)",
               int32_t(own.UdpSocketSendBufSize), int32_t(other.UdpSocketSendBufSize));
}

// A send buffer size of the phone's that marks may come from: a negative one
// would stop reading for good after the first read, a huge one would leave
// the unanswered bytes without a bound.
bool takesSendSize(uint32_t size, const char* name)
{
    // Zero leaves the current marks alone, without a warning.
    if (size == 0)
        return false;
    if (int32_t(size) < 0 || size > CONNSVC_USB_MAX_PEER_SEND_BUFFER) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_WARNING, "%s %d of the phone not taken for the marks", name,
                        int32_t(size));
        return false;
    }
    return true;
}

// The marks both merges take from the phone's send buffer sizes.
void takeSendingMarks(_CONN_CONFIGURATION* config, const _CONN_CONFIGURATION* peer)
{
    // TCP and UDP are judged separately, so one refused size does not hold back the other. An
    // accepted size of 65536 gives a high mark of 32768 and a low mark of 16384.
    if (takesSendSize(peer->TcpSocketSendBufSize, "TcpSocketSendBufSize")) {
        config->UsbTcpSendingBytesHigh = peer->TcpSocketSendBufSize / 2;
        config->UsbTcpSendingBytesLow = peer->TcpSocketSendBufSize / 4;
    }
    if (takesSendSize(peer->UdpSocketSendBufSize, "UdpSocketSendBufSize")) {
        config->UsbUdpSendingBytesHigh = peer->UdpSocketSendBufSize / 2;
        config->UsbUdpSendingBytesLow = peer->UdpSocketSendBufSize / 4;
    }
}

// Larger than ours and not beyond what the daemon is willing to reserve.
bool takesSize(uint32_t own, uint32_t peer, const char* name)
{
    // The comparison is signed: 0xFFFFFFFF counts as -1 and is turned down here as not larger,
    // without the warning below. An equal size changes nothing either.
    if (int32_t(peer) <= int32_t(own))
        return false;
    if (peer > CONNSVC_USB_MAX_TRANSFER_SIZE) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_WARNING, "%s %u of the phone is too large, kept %u", name, peer,
                        own);
        return false;
    }
    return true;
}

// Compares identity, not expiry. The handler holds its own reference to its timer, so the address
// cannot have been reused for a newer one.
bool isCurrentTimer(_CONNSVC_USB_DEVICE& device, const TimerPtr& timer)
{
    std::lock_guard<std::mutex> lock(device.KeepAliveTimerLock);
    return device.pKeepAliveTimer == timer;
}

// A steady_timer must not be used from two threads at once, so the cancel is posted to the timer's
// own loop. The captured pointer keeps the timer alive until then. An empty pointer is accepted.
void cancelOnLoop(const TimerPtr& timer)
{
    if (timer)
        asio::post(timer->get_executor(), [timer] { timer->cancel(); });
}

// Makes the timer the device's current one and ends the chain of the one before. A wait still
// pending is cancelled with an error; a handler already queued without one finds itself replaced
// through isCurrentTimer. The cancel is posted after the lock is released.
void storeTimer(_CONNSVC_USB_DEVICE& device, const TimerPtr& timer)
{
    TimerPtr previous;
    {
        std::lock_guard<std::mutex> lock(device.KeepAliveTimerLock);
        previous = std::move(device.pKeepAliveTimer);
        device.pKeepAliveTimer = timer;
    }
    cancelOnLoop(previous);
}

// The pending wait holds references to both the device and the timer, so neither goes away before
// the handler has run or the wait has been cancelled.
void armSendTimer(const ConnsvcUsbDevicePtr& device, const TimerPtr& timer)
{
    timer->async_wait([device, timer](const boost::system::error_code& error) {
        Connsvc_USB_OnKeepAliveSendTimer(error, device, timer);
    });
}

void armCheckTimer(const ConnsvcUsbDevicePtr& device, const TimerPtr& timer)
{
    timer->async_wait([device, timer](const boost::system::error_code& error) {
        Connsvc_USB_OnKeepAliveCheckTimer(error, device, timer);
    });
}

// Starts the next wait of a chain. The period is read afresh each time, so a changed configuration
// counts from the next wait on. The check side waits two periods, to give the sender room for a
// late request: with 3000 ms it looks every 6000 ms. The 64-bit factor keeps the doubling from
// wrapping.
void rearm(const ConnsvcUsbDevicePtr& device, const TimerPtr& timer, bool check)
{
    const uint32_t period = Connsvc_USB_DeviceConfiguration(*device).KeepAliveTimeoutMS;
    timer->expires_after(std::chrono::milliseconds(check ? 2ull * period : period));
    if (check)
        armCheckTimer(device, timer);
    else
        armSendTimer(device, timer);
}

// A reopen that failed (the interface may still be held by transfers of the
// old handle) is tried again a period later, on a timer of its own: the reset
// before it stopped the device's timer. A device being closed gets none.
void retryReopen(const ConnsvcUsbDevicePtr& device, bool check)
{
    const TimerPtr timer = Connsvc_USB_KeepaliveTimerCreate(Connsvc_USB_DeviceConfiguration(*device).KeepAliveTimeoutMS);
    if (!timer)
        return;
    {
        // The close marks the device before it stops the timer under this lock.
        std::lock_guard<std::mutex> lock(device->KeepAliveTimerLock);
        if (device->DeviceState.load() == CONNSVC_USB_DEVICE_STATE_CLOSING)
            return;
        // Assigned directly, because storeTimer would lock the same mutex a second time.
        device->pKeepAliveTimer = timer;
    }
    rearm(device, timer, check);
}

// Queues the answer and reports success; how the push went does not reach the handlers that return
// this value.
long answer(const ConnsvcUsbDevicePtr& device, const void* response, uint32_t length)
{
    Connsvc_USB_WriteQueuePushWait(*device, static_cast<const uint8_t*>(response), length);
    return CONN_STATUS_SUCCESS;
}

} // namespace

// These values are the starting point of the merges, and they stay in force when the configuration
// exchange fails.
void Connsvc_USB_InitDefaultConfiguration(_CONNSVC_USB_DEVICE& device)
{
    std::lock_guard<std::mutex> lock(device.ConfigurationLock);
    Connsvc_Settings_DefaultConfiguration(settings(), &device.Configuration);
}

// Runs the initiating end's set-up step by step, each step waiting for its answer and the first
// failure ending it. A failed version step keeps its own code, such as the version mismatch, while
// later failures all become CONN_ERROR_FAILURE. The configuration step cannot fail the set-up.
long Connsvc_USB_DeviceInitiate(const ConnsvcUsbDevicePtr& device)
{
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "starts %p", static_cast<void*>(device.get()));
    char suid[CONN_SUID_SIZE] = {};
    char modelName[CONN_NAME_SIZE] = {};
    char version[CONN_NAME_SIZE] = {};
    long result = Connsvc_USB_GetProtocolVersion(device);
    if (result < 0) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Connsvc_USB_GetProtocolVersion fail.");
    } else if (Connsvc_USB_GetDeviceInfo(device, suid, modelName, version) < 0) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Connsvc_USB_GetDeviceInfo fail.");
        result = CONN_ERROR_FAILURE;
    } else if (Connsvc_USB_NoticeHostAttached(device) < 0) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Connsvc_USB_NoticeHostAttached fail.");
        result = CONN_ERROR_FAILURE;
    } else {
        // Comes before the timer is created, so that the timer already runs with the merged
        // keep-alive period.
        Connsvc_USB_DecideHostConfiguration(device);
        // No request has been sent yet, so the first tick must not take the missing answer for a
        // dead link.
        device->KeepAliveEchoed = true;
        const TimerPtr timer = Connsvc_USB_KeepaliveTimerCreate(Connsvc_USB_DeviceConfiguration(*device).KeepAliveTimeoutMS);
        if (!timer) {
            CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Connsvc_USB_KeppaliveTimerCreate fail.");
            result = CONN_ERROR_FAILURE;
        } else {
            // Stored before it is armed: a handler whose timer is not the device's current one
            // ends its chain at once.
            storeTimer(*device, timer);
            armSendTimer(device, timer);
            // The texts reach the device only now, after every step has succeeded; a failed set-up
            // leaves the earlier ones as they were.
            std::lock_guard<std::mutex> lock(device->InfoLock);
            copyText(device->Suid, suid);
            copyText(device->ModelName, modelName);
            copyText(device->Version, version);
        }
    }
    const uint32_t state = result == CONN_STATUS_SUCCESS ? CONNSVC_USB_DEVICE_STATE_STABLE
                                                         : CONNSVC_USB_DEVICE_STATE_UNSTABLE;
    // Set last, on success and failure alike. Should the send timer fire before this, its handler
    // sees a state that is not stable and simply waits another period.
    device->DeviceState.exchange(state);
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_WARNING, "ends (DeviceState:%u)", state);
    return result;
}

long Connsvc_USB_GetProtocolVersion(const ConnsvcUsbDevicePtr& device)
{
    _CONN_STACK_VERSION_REQ request;
    ConnProtBuildVersionReq(&request);
    _CONN_STACK_VERSION_RESP response;
    const long result = exchange(device, &request, sizeof request, &response, sizeof response);
    if (result < 0)
        return result;
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "My protocol version %u.%u", CONN_PROTOCOL_MAJOR_VERSION,
               CONN_PROTOCOL_MINOR_VERSION);
    // The %.64s bounds the print, since SWVersion is taken straight from the answer and need not
    // end in a zero.
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "Peer protocol version %u.%u SWVersion %.64s",
               response.MajorVersion, response.MinorVersion, response.SWVersion);
    // Both numbers must be equal, so even a peer that differs only in the minor version is
    // refused.
    if (response.MajorVersion != CONN_PROTOCOL_MAJOR_VERSION || response.MinorVersion != CONN_PROTOCOL_MINOR_VERSION) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Protocol version mismatch");
        return CONN_ERROR_VERSION_MISMATCH;
    }
    return CONN_STATUS_SUCCESS;
}

long Connsvc_USB_GetDeviceInfo(const ConnsvcUsbDevicePtr& device, char* suid, char* modelName, char* version)
{
    _CONN_STACK_GETDEVICEINFO_REQ request;
    ConnProtBuildDeviceInfoReq(&request);
    _CONN_STACK_GETDEVICEINFO_RESP response;
    const long result = exchange(device, &request, sizeof request, &response, sizeof response);
    if (result < 0)
        return result;
    // Copied before the trace, which prints with %s and relies on the terminator that copyText
    // sets. After a failed exchange the caller's buffers are left untouched.
    copyText(suid, response.Suid);
    copyText(modelName, response.ModelName);
    copyText(version, response.FileVersion);
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "Suid %s ModelName %s Version %s", suid, modelName, version);
    return CONN_STATUS_SUCCESS;
}

// The answer carries nothing that is used beyond its status. Connsvc_USB_HostAttachedReqHandler is
// the receiving counterpart.
long Connsvc_USB_NoticeHostAttached(const ConnsvcUsbDevicePtr& device)
{
    _CONN_STACK_HOST_ATTACHED_REQ request;
    ConnProtBuildHostAttachedReq(&request);
    _CONN_STACK_HOST_ATTACHED_RESP response;
    return exchange(device, &request, sizeof request, &response, sizeof response);
}

// Offers our values, merges the peer's into the device's configuration, resizes the queues and
// then has the peer activate. It returns nothing, because the link can also work with the values
// it already has.
void Connsvc_USB_DecideHostConfiguration(const ConnsvcUsbDevicePtr& device)
{
    _CONN_CONFIGURATION own = Connsvc_USB_DeviceConfiguration(*device);
    // Changed in the local copy only. In the device's own configuration this field takes the
    // peer's type when the merge runs.
    own.UsbDeviceOsType = settings().UsbDeviceOsType;
    _CONN_CONFIGURATION peer{};
    const long result = Connsvc_USB_ExchangeConfiguration(device, &own, &peer);
    if (result < 0) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_WARNING,
                        "Connsvc_USB_ExchangeConfiguration failed(%ld). Use default configuration", result);
        // Leaves before the merge, so the configuration and the queues stay as they are and no
        // activation is sent.
        return;
    }
    Connsvc_USB_UpdateHostConfiguration(device.get(), &peer);
    const _CONN_CONFIGURATION merged = Connsvc_USB_DeviceConfiguration(*device);
    // The queues have their merged sizes before the peer is told to activate. The result of the
    // activation is not used.
    Connsvc_USB_QueuesResize(*device, merged.UsbWriteQueueSize, merged.UsbReadQueueSize);
    Connsvc_USB_ActivateConfigutaion(device);
}

// The peer's values are written only on success; on any failure the output keeps what the caller
// put there.
long Connsvc_USB_ExchangeConfiguration(const ConnsvcUsbDevicePtr& device, const _CONN_CONFIGURATION* own,
                                       _CONN_CONFIGURATION* peer)
{
    if (!device || !own || !peer)
        return CONN_ERROR_INVALID_PARAMETER;
    _CONN_STACK_EXCHANGECONFIG_REQ request;
    ConnProtBuildExchangeConfigReq(own, &request);
    _CONN_STACK_EXCHANGECONFIG_RESP response;
    const long result = exchange(device, &request, sizeof request, &response, sizeof response);
    if (result < 0)
        return result;
    *peer = fromWire(response.Config);
    return CONN_STATUS_SUCCESS;
}

long Connsvc_USB_ActivateConfigutaion(const ConnsvcUsbDevicePtr& device)
{
    _CONN_STACK_ACTIVATECONFIG_REQ request;
    ConnProtBuildActivateConfigReq(&request);
    _CONN_STACK_ACTIVATECONFIG_RESP response;
    return exchange(device, &request, sizeof request, &response, sizeof response);
}

// The initiating end's merge: buffer sizes can only grow, and only up to the limit in takesSize.
// The caller holds the configuration lock when the target is a device's own configuration.
void Connsvc_USB_MergeHostConfiguration(_CONN_CONFIGURATION* config, const _CONN_CONFIGURATION* peer)
{
    config->UsbDeviceOsType = peer->UsbDeviceOsType;
    // A period of 0 would make the keep-alive timer fire again and again without a pause, so ours
    // is kept.
    if (peer->KeepAliveTimeoutMS != 0)
        config->KeepAliveTimeoutMS = peer->KeepAliveTimeoutMS;
    // Both queue sizes follow the buffer size and change only along with it. Going from 16384 to
    // an accepted 65536 gives a write queue of 4194304 bytes and a read queue of 1048576. The
    // limit on the buffer size thereby limits the queues too.
    if (takesSize(config->UsbBufferSize, peer->UsbBufferSize, "UsbBufferSize")) {
        config->UsbBufferSize = peer->UsbBufferSize;
        config->UsbWriteQueueSize = 64 * peer->UsbBufferSize;
        config->UsbReadQueueSize = 16 * peer->UsbBufferSize;
    }
    if (takesSize(config->SocketBufferSize, peer->SocketBufferSize, "SocketBufferSize"))
        config->SocketBufferSize = peer->SocketBufferSize;
    takeSendingMarks(config, peer);
}

// The answering end's merge: the gadget's transfer size decides every buffer and queue size,
// whatever the peer asked for, and the keep-alive period stays ours. Only the system type and the
// sending marks come from the peer. A transfer size of 16384 gives queues of 1048576 and 262144
// bytes.
void Connsvc_USB_MergeDeviceConfiguration(_CONN_CONFIGURATION* config, const _CONN_CONFIGURATION* peer,
                                          uint32_t gadgetTransferSize)
{
    config->UsbDeviceOsType = peer->UsbDeviceOsType;
    config->UsbBufferSize = gadgetTransferSize;
    config->UsbWriteQueueSize = 64 * gadgetTransferSize;
    config->UsbReadQueueSize = 16 * gadgetTransferSize;
    config->SocketBufferSize = gadgetTransferSize;
    takeSendingMarks(config, peer);
}

void Connsvc_USB_UpdateHostConfiguration(_CONNSVC_USB_DEVICE* device, const _CONN_CONFIGURATION* peer)
{
    if (!device || !peer) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Invalid Parameter");
        return;
    }
    std::lock_guard<std::mutex> lock(device->ConfigurationLock);
    // Traced before the merge, which overwrites our own values. The lock covers both, so the trace
    // shows exactly what was merged.
    traceConfigurations(device->Configuration, *peer);
    Connsvc_USB_MergeHostConfiguration(&device->Configuration, peer);
}

void Connsvc_USB_UpdateDeviceConfiguration(_CONNSVC_USB_DEVICE* device, const _CONN_CONFIGURATION* peer)
{
    if (!device || !peer) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Invalid Parameter");
        return;
    }
    std::lock_guard<std::mutex> lock(device->ConfigurationLock);
    traceConfigurations(device->Configuration, *peer);
    Connsvc_USB_MergeDeviceConfiguration(&device->Configuration, peer, settings().UsbGadgetTransferSize);
}

// Starts the answering end of the link: reset, answer, then a check timer over two periods. A
// repeated request goes through the same steps again and replaces the timer.
long Connsvc_USB_HostAttachedReqHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message, uint32_t /*length*/)
{
    if (!message) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Message is NULL");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    const uint32_t requestId = ConnProtReadU32(message, CONN_OFFSET_REQUEST_ID);
    // The reset stops the device's timer, so it has to come before the new one is stored;
    // afterwards it would end the new chain.
    Connsvc_USB_DeviceReset(device);
    Connsvc_USB_HostAttachedResponse(device, requestId, CONN_MSG_STATUS_SUCCESS);
    const TimerPtr timer =
        Connsvc_USB_KeepaliveTimerCreate(2 * Connsvc_USB_DeviceConfiguration(*device).KeepAliveTimeoutMS);
    if (!timer) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Connsvc_USB_KeppaliveTimerCreate fail. (%ld)",
                        CONN_ERROR_FAILURE);
        return CONN_ERROR_FAILURE;
    }
    // Lets the first check pass although no request may have come yet. With a 3000 ms period and a
    // silent peer, the check at 6 s clears the flag and the one at 12 s resets the device.
    device->KeepAliveReceived = true;
    device->DeviceState.exchange(CONNSVC_USB_DEVICE_STATE_STABLE);
    // Stored before it is armed, for the same reason as in Connsvc_USB_DeviceInitiate.
    storeTimer(*device, timer);
    armCheckTimer(device, timer);
    return CONN_STATUS_SUCCESS;
}

// The message must reach at least past its request id field; this holds for each handler here that
// ignores the length. The id goes back in the answer to tie it to the request.
long Connsvc_USB_GetVersionReqHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message, uint32_t /*length*/)
{
    return Connsvc_USB_GetVersionResponse(device, ConnProtReadU32(message, CONN_OFFSET_REQUEST_ID),
                                          CONN_MSG_STATUS_SUCCESS);
}

long Connsvc_USB_GetDeviceInfoReqHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message,
                                         uint32_t /*length*/)
{
    return Connsvc_USB_GetDeviceInfoResponse(device, ConnProtReadU32(message, CONN_OFFSET_REQUEST_ID),
                                             CONN_MSG_STATUS_SUCCESS);
}

long Connsvc_USB_KeepAliveReqHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message, uint32_t /*length*/)
{
    const uint32_t requestId = ConnProtReadU32(message, CONN_OFFSET_REQUEST_ID);
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_DEBUG, "keep alive request received(%u)", requestId);
    Connsvc_USB_KeepAliveResponse(device, requestId, CONN_MSG_STATUS_SUCCESS);
    // Connsvc_USB_OnKeepAliveCheckTimer reads and clears this flag, so a single request within its
    // two periods is enough to keep the link.
    device->KeepAliveReceived = true;
    return CONN_STATUS_SUCCESS;
}

// Takes the peer's configuration, applies the merge at once and answers with the outcome, so that
// the peer learns the sizes really in use.
long Connsvc_USB_ExchangeConfigurationReqHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message,
                                                 uint32_t length)
{
    const uint32_t requestId = ConnProtReadU32(message, CONN_OFFSET_REQUEST_ID);
    // Must come before the copy below, which reads a whole request structure. A short request is
    // still answered, under its own id.
    if (length < sizeof(_CONN_STACK_EXCHANGECONFIG_REQ)) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "EXCHANGECONFIG too short. MessageLength : %u", length);
        return Connsvc_USB_ShortMsgReqHandler(device, CONN_MSG_EXCHANGECONFIG, requestId);
    }
    _CONN_STACK_EXCHANGECONFIG_REQ request;
    // Copied out because the message bytes need not be aligned for the structure.
    std::memcpy(&request, message, sizeof request);
    const _CONN_CONFIGURATION peer = fromWire(request.Config);
    Connsvc_USB_UpdateDeviceConfiguration(device.get(), &peer);
    _CONN_CONFIGURATION result = Connsvc_USB_DeviceConfiguration(*device);
    // Resized before the answer is queued: a ring that cannot keep its stored bytes in the new
    // size drops them, and the answer could be among them.
    Connsvc_USB_QueuesResize(*device, result.UsbWriteQueueSize, result.UsbReadQueueSize);
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "final usbbuffersize %u", result.UsbBufferSize);
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "final socketbuffersize %u", result.SocketBufferSize);
    // The merge has put the peer's type into this field, while the answer must carry ours. Only
    // the local copy is changed.
    result.UsbDeviceOsType = settings().UsbDeviceOsType;
    _CONN_STACK_EXCHANGECONFIG_RESP response;
    ConnProtBuildExchangeConfigRsp(requestId, CONN_MSG_STATUS_SUCCESS, &result, &response);
    return answer(device, &response, sizeof response);
}

// Only confirms. The merged sizes already took effect while the configuration exchange was being
// handled.
long Connsvc_USB_ActivateConfigurationReqHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message,
                                                 uint32_t /*length*/)
{
    _CONN_STACK_ACTIVATECONFIG_RESP response;
    ConnProtBuildActivateConfigRsp(ConnProtReadU32(message, CONN_OFFSET_REQUEST_ID), CONN_MSG_STATUS_SUCCESS,
                                   &response);
    return answer(device, &response, sizeof response);
}

long Connsvc_USB_HostAttachedResponse(const ConnsvcUsbDevicePtr& device, uint32_t requestId, uint32_t status)
{
    _CONN_STACK_HOST_ATTACHED_RESP response;
    ConnProtBuildHostAttachedRsp(requestId, status, &response);
    return answer(device, &response, sizeof response);
}

long Connsvc_USB_GetVersionResponse(const ConnsvcUsbDevicePtr& device, uint32_t requestId, uint32_t status)
{
    _CONN_STACK_VERSION_RESP response;
    ConnProtBuildVersionRsp(requestId, status, CONN_PROTOCOL_MAJOR_VERSION, CONN_PROTOCOL_MINOR_VERSION,
                            g_ConnsvcGlobal.SelfFileVersion, &response);
    return answer(device, &response, sizeof response);
}

long Connsvc_USB_GetDeviceInfoResponse(const ConnsvcUsbDevicePtr& device, uint32_t requestId, uint32_t status)
{
    _CONN_STACK_GETDEVICEINFO_RESP response;
    ConnProtBuildDeviceInfoRsp(requestId, status, g_ConnsvcGlobal.SelfSuid, CONN_SUID_SIZE,
                               g_ConnsvcGlobal.SelfModelName, CONN_NAME_SIZE, g_ConnsvcGlobal.SelfFileVersion,
                               CONN_NAME_SIZE, &response);
    return answer(device, &response, sizeof response);
}

long Connsvc_USB_KeepAliveResponse(const ConnsvcUsbDevicePtr& device, uint32_t requestId, uint32_t status)
{
    _CONN_STACK_KEEPALIVE_RESP response;
    ConnProtBuildKeepAliveRsp(requestId, status, &response);
    return answer(device, &response, sizeof response);
}

// Gives a timer on the completion loop whose time starts running now but which nobody waits for
// yet; the caller stores it and then arms it. An empty pointer means that it could not be created.
std::shared_ptr<asio::steady_timer> Connsvc_USB_KeepaliveTimerCreate(uint32_t milliseconds)
{
    try {
        // When the shared pointer's own allocation throws, it still runs the deleter on the timer,
        // so nothing leaks on the way to the catch.
        return std::shared_ptr<asio::steady_timer>(
            new asio::steady_timer(g_ConnsvcGlobal.Usb.CompletionLoop.IoService, std::chrono::milliseconds(milliseconds)),
            ConnSvc_USB_DeadlineTimer_Deleter());
    } catch (const std::exception&) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "alloc steady_timer failed.");
        return {};
    }
}

// Can be called again or without a timer, and then does nothing. It does not wait for a handler
// that is already running; one that is only queued finds that its timer is no longer current and
// ends.
void Connsvc_USB_KeepAliveTimerStop(_CONNSVC_USB_DEVICE& device)
{
    TimerPtr timer;
    {
        std::lock_guard<std::mutex> lock(device.KeepAliveTimerLock);
        timer = std::move(device.pKeepAliveTimer);
        device.pKeepAliveTimer.reset();
    }
    cancelOnLoop(timer);
}

// One tick of the initiating end: it judges the request of the last tick and then sends the next.
// On an idle link with a 3000 ms period, the first request goes out at 3 s and, if unanswered,
// leads to the reset at 6 s.
void Connsvc_USB_OnKeepAliveSendTimer(const boost::system::error_code& error, const ConnsvcUsbDevicePtr& device,
                                      const TimerPtr& timer)
{
    // A replaced timer can still get here without an error when its handler was queued before the
    // cancel ran, hence the second test.
    if (error || !isCurrentTimer(*device, timer)) {
        CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "Connsvc_USB_OnKeepAliveSendTimer error(%d) usbdeviceOfuse_count %ld",
                   error.value(), device.use_count());
        return;
    }
    const uint32_t state = device->DeviceState.load();
    if (state != CONNSVC_USB_DEVICE_STATE_STABLE) {
        CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "UsbDevice %p is not stable. current state %u",
                   static_cast<void*>(device.get()), state);
        // Nothing is sent or judged in this state, but the chain goes on so that it can resume
        // once the device is stable.
        rearm(device, timer, false);
        return;
    }
    // Tested before BusyIO, so other traffic does not by itself excuse a request that was left
    // unanswered.
    if (!device->KeepAliveEchoed) {
        Connsvc_USB_DeviceReset(device);
        if (Connsvc_USB_HandleReopen(device) < 0) {
            CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Connsvc_USB_HandleReopen fail.");
            // Only a failed reopen gets a new timer here. After a successful one this chain ends,
            // and Connsvc_USB_DeviceInitiate creates the next timer when the link is set up again.
            retryReopen(device, false);
        } else {
            CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_WARNING, "UsbDevice %p has no response about Keepalive.",
                       static_cast<void*>(device.get()));
        }
        return;
    }
    // A set BusyIO counts as a sign of life and saves the request for this period. Clearing it in
    // the same step makes the next period prove itself anew.
    if (device->BusyIO.exchange(false)) {
        device->KeepAliveEchoed = true;
    } else {
        _CONN_STACK_KEEPALIVE_REQ request;
        const uint32_t requestId = ConnProtBuildKeepAliveReq(&request);
        CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_DEBUG, "keep alive send(%u)", requestId);
        // Cleared first: the answer may come before the push returns.
        device->KeepAliveEchoed = false;
        Connsvc_USB_WriteQueuePushWait(*device, reinterpret_cast<const uint8_t*>(&request), sizeof request);
    }
    rearm(device, timer, false);
}

// The answering end's tick. It sends no keep-alive itself but looks whether one has come since the
// last check, and rebuilds the link if not.
void Connsvc_USB_OnKeepAliveCheckTimer(const boost::system::error_code& error, const ConnsvcUsbDevicePtr& device,
                                       const TimerPtr& timer)
{
    if (error || !isCurrentTimer(*device, timer)) {
        CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "Connsvc_USB_OnKeepAliveCheckTimer fail. status %d",
                   error.value());
        return;
    }
    const uint32_t state = device->DeviceState.load();
    if (state != CONNSVC_USB_DEVICE_STATE_STABLE) {
        CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "UsbDevice %p is not stable. current state %u",
                   static_cast<void*>(device.get()), state);
        rearm(device, timer, true);
        return;
    }
    // Read and cleared in one atomic step; with a separate load and store, a request arriving in
    // between would be wiped out unseen.
    if (device->KeepAliveReceived.exchange(false)) {
        CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_DEBUG, "keep alive check");
        rearm(device, timer, true);
        return;
    }
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_WARNING, "device reset");
    Connsvc_USB_DeviceReset(device);
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_WARNING, "reopen");
    if (Connsvc_USB_HandleReopen(device) < 0) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Connsvc_USB_HandleReopen fail.");
        // Tries again after two periods, as the true makes the new timer a check timer.
        retryReopen(device, true);
        return;
    }
    // Sent over the reopened handle so that the other end starts the set-up again. Its
    // host-attached request then brings this device a new check timer; the old one is not armed
    // again.
    Connsvc_USB_NoticeDeviceAttached(device);
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_WARNING, "send deviceattach");
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_WARNING, "UsbDevice %p has not received Keepalive.",
               static_cast<void*>(device.get()));
}

// An indication has no answer, so this only queues it and does not wait, unlike the requests that
// go through exchange.
long Connsvc_USB_NoticeDeviceAttached(const ConnsvcUsbDevicePtr& device)
{
    if (!device)
        return CONN_ERROR_INVALID_PARAMETER;
    _CONN_STACK_DEVICE_ATTACHED_IND indication;
    ConnProtBuildDeviceAttachInd(&indication);
    Connsvc_USB_WriteQueuePushWait(*device, reinterpret_cast<const uint8_t*>(&indication), sizeof indication);
    return CONN_STATUS_SUCCESS;
}

long Connsvc_USB_DeviceAttachedIndicationHandler(const ConnsvcUsbDevicePtr& device)
{
    const uint32_t state = device->DeviceState.load();
    // Only a device in one of these two states may be set up again; in any other, such as closing,
    // the indication is refused.
    if (state != CONNSVC_USB_DEVICE_STATE_UNSTABLE && state != CONNSVC_USB_DEVICE_STATE_STABLE) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_WARNING, "No un/stable DeviceState %u", state);
        return CONN_ERROR_DEVICE_STATE;
    }
    // Run on the job loop so that the message handler can return at once. The captured pointer
    // keeps the device alive until the job has run.
    asio::post(g_ConnsvcGlobal.Usb.JobLoop.IoService,
               [device] { Connsvc_USB_DeviceAttachNotificationThread(eventTypeDeviceAttached, device); });
    return CONN_STATUS_SUCCESS;
}

void Connsvc_USB_DeviceAttachNotificationThread(uint32_t type, const ConnsvcUsbDevicePtr& device)
{
    if (type != eventTypeDeviceAttached) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Notification Type Unknown Type : %u", type);
        return;
    }
    // Checked again because the device may have begun to close while the job was waiting in the
    // queue.
    if (device->DeviceState.load() != CONNSVC_USB_DEVICE_STATE_CLOSING)
        Connsvc_USB_DeviceAttachedEvent(device);
}
