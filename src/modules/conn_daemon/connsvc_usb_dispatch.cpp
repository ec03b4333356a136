// Dispatch of a phone's messages on its read thread, the synchronous request,
// and the phone's APP_ATTACHED. Fixed offsets are read only from messages long
// enough to hold them: the reassembly guarantees 16 bytes, nothing more.
#include "modules/conn_daemon/connsvc_usb_dispatch.h"

#include "modules/conn_daemon/connsvc_global.h"
#include "modules/conn_daemon/connsvc_service_notify.h"
#include "modules/conn_daemon/connsvc_usb_forward.h"
#include "modules/conn_daemon/connsvc_usb_io.h"
#include "modules/conn_daemon/connsvc_usb_session.h"
#include "modules/protocol/conn_prot_build.h"
#include "modules/trace/qxtrace.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The shortest request and response whose fixed fields can be read. Lengths are held against these
// before a request id or a status is taken from a message.
constexpr uint32_t kRequestHead = sizeof(_CONN_STACK_COMMON_REQUEST);
constexpr uint32_t kResponseHead = sizeof(__CONN_STACK_COMMON_RESPONSE);
constexpr uint32_t kAppAttachedSize = sizeof(_CONN_STACK_APP_ATTACHED_IND);

// Builds the short common answer on the stack and hands it to the phone's write queue. Both ids
// are echoed as given, so the phone can match the answer to its request. The return value tells
// nothing about delivery.
long answerCommon(const ConnsvcUsbDevicePtr& device, uint32_t messageId, uint32_t requestId, uint32_t status)
{
    __CONN_STACK_COMMON_RESPONSE response;
    ConnProtBuildCommonRsp(messageId, requestId, status, &response);
    Connsvc_USB_WriteQueuePushWait(*device, reinterpret_cast<const uint8_t*>(&response), sizeof response);
    return CONN_STATUS_SUCCESS;
}

// Shared guard of the three handlers by message type. The tests run in the order device, message,
// length, and the first that fails decides the trace; `missing` is the text for a null message.
// Callers take a result below zero as a refusal and pass it on unchanged.
long checkArguments(const ConnsvcUsbDevicePtr& device, const uint8_t* message, uint32_t length, const char* missing)
{
    if (!device) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "UsbHandle is NULL");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    if (!message) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "%s", missing);
        return CONN_ERROR_INVALID_PARAMETER;
    }
    if (length == 0) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Length is 0");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    return CONN_STATUS_SUCCESS;
}

} // namespace

// Sends a request and blocks until its response arrives or the configured timeout ends. The answer
// comes through Connsvc_USB_SyncResponseHandler, which finds the waiting item by request id, fills
// its buffer and signals it. That happens on the device's read thread, so a call made from that
// thread would hold up the very dispatch it waits for and run into the timeout.
long Connsvc_USB_MessageSend(const ConnsvcUsbDevicePtr& device, const uint8_t* request, uint32_t requestLength,
                             uint8_t* response, uint32_t responseCapacity, uint32_t* responseLength, uint32_t* status)
{
    if (!device) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "UsbHandle is null");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    // Both ids are read from the request below, so it must hold a full request head. The caller's
    // buffer must hold at least a response head, which is the least a successful call copies out.
    if (!request || requestLength < kRequestHead || !response || responseCapacity < kResponseHead || !responseLength) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Parameter is invalid");
        // `status` is optional: a caller that passes null still learns the outcome from the return
        // value.
        if (status)
            *status = CONN_MSG_STATUS_FAILURE;
        return CONN_ERROR_INVALID_PARAMETER;
    }
    const uint32_t messageId = ConnProtReadU32(request, CONN_OFFSET_MESSAGE_ID);
    const uint32_t requestId = ConnProtReadU32(request, CONN_OFFSET_REQUEST_ID);
    // The item has to be in the list before the request is queued. With the order turned round, a
    // quick answer could reach the read thread while nothing is waiting under its id, and it would
    // be dropped as not found.
    std::shared_ptr<_REQUEST_ITEM> item = Connsvc_USB_RequestItemAlloc(*device, requestId);
    if (!item) {
        if (status)
            *status = CONN_MSG_STATUS_FAILURE;
        return CONN_ERROR_NO_MEMORY;
    }
    {
        // Emptied under the item's lock so that whatever is found in the buffer after the wait was
        // filled in for this request. The buffer is released with std::free, so whoever fills it
        // must allocate it from the malloc family.
        std::lock_guard<std::mutex> lock(item->ItemLock);
        std::free(item->ResponseBuffer);
        item->ResponseBuffer = nullptr;
        item->ResponseLength = 0;
        // Lets Connsvc_USB_SyncResponseHandler turn away a response of another kind that carries
        // the same request id. Must be set before the push, since 0 there matches every kind.
        item->MessageId = messageId;
    }
    Connsvc_USB_WriteQueuePushWait(*device, request, requestLength);
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "message(id %u length %u reqid %u) send and wait", messageId,
               requestLength, requestId);

    long result = ConnRequestItemTimedWait(&device->RequestItemList, item,
                                           static_cast<unsigned long>(g_ConnsvcGlobal.Settings.ResponseTimeoutMS));
    if (result < 0) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "ConnRequestItemTimedWait Timeout. Id %u", messageId);
    } else {
        std::lock_guard<std::mutex> lock(item->ItemLock);
        // A wait that ends without an error is not yet an answer: the buffer may still be empty or
        // too short to hold a status. Both cases are reported as a failure.
        if (item->ResponseBuffer && item->ResponseLength >= kResponseHead) {
            // Never more than the caller's record holds, whatever the phone sent.
            *responseLength = std::min(item->ResponseLength, responseCapacity);
            // With room for 64 bytes and a kept answer of 100, responseLength becomes 64 and 64
            // bytes are copied; with a kept answer of 40, both are 40.
            std::memcpy(response, item->ResponseBuffer, *responseLength);
            if (status)
                *status = ConnProtReadU32(item->ResponseBuffer, CONN_OFFSET_STATUS);
            // Success means that an answer came, not that the phone agreed. A refusal by the phone
            // also ends here, with its code in `status`, so callers need to look at both.
            result = CONN_STATUS_SUCCESS;
        } else {
            CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Request Item get response Null");
            if (status)
                *status = CONN_MSG_STATUS_FAILURE;
            result = CONN_ERROR_FAILURE;
        }
    }
    // Done after a timeout as well as after an answer. The read thread may have looked the item up
    // just before; its own shared_ptr keeps the memory valid until it has finished with it.
    ConnRequestItemFree(&device->RequestItemList, item);
    return result;
}

// Entry point for one reassembled message. Anything shorter than an indication head is dropped
// without a trace, because the id and the type could not be relied on. The type then picks one of
// three handlers, each of which switches on the message id.
void Connsvc_USB_OnReadPost(const ConnsvcUsbDevicePtr& device, const uint8_t* message, uint32_t length)
{
    if (!device || !message || length < sizeof(_CONN_STACK_COMMON_INDICATION))
        return;
    const uint32_t messageId = ConnProtReadU32(message, CONN_OFFSET_MESSAGE_ID);
    const uint32_t messageType = ConnProtReadU32(message, CONN_OFFSET_MESSAGE_TYPE);
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_DEBUG, "MessageId %u. MessageType %u", messageId, messageType);
    // A device being closed has had its rules and streams cleaned up: a
    // message still on its way (a read parked behind a full queue carries on
    // as the close clears the queue) would open a stream that nothing ends.
    if (device->DeviceState.load() == CONNSVC_USB_DEVICE_STATE_CLOSING) {
        CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "UsbDevice is dying: message %u dropped", messageId);
        return;
    }
    long result = CONN_STATUS_SUCCESS;
    switch (messageType) {
    case CONN_MSG_TYPE_INDICATION:
        result = Connsvc_USB_MessageIndicationHandler(device, message, length);
        break;
    case CONN_MSG_TYPE_RESPONSE:
        result = Connsvc_USB_MessageResponseHandler(device, message, length);
        break;
    case CONN_MSG_TYPE_REQUEST:
        result = Connsvc_USB_MessageRequestHandler(device, message, length);
        break;
    // An unknown type gets no answer: without knowing that it is a request, there is no reason to
    // think the phone waits for one.
    default:
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Unknown Message type. MessageType : %u", messageType);
        result = CONN_ERROR_UNKNOWN_MESSAGE_TYPE;
        break;
    }
    // Keep-alive messages do not count as traffic, so a link that carries nothing else leaves this
    // flag as it was. Other messages set it even when their handler failed or their type was
    // unknown.
    if (messageId != CONN_MSG_KEEPALIVE)
        device->BusyIO = true;
    if (result < 0)
        CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "last error %ld.", result);
    // Reached whatever the handler returned, so a message that failed still wakes those waiting on
    // this event.
    ConnSvc_WakeupAllSignal(&device->UsbReadQueueAvailableEvent);
}

// Routes a request of the phone to its handler. The message id is read before the length is
// compared with the request head, so a caller must already have made sure that the common header
// is there, as Connsvc_USB_OnReadPost does.
long Connsvc_USB_MessageRequestHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message, uint32_t length)
{
    if (const long status = checkArguments(device, message, length, "RequestMessage is NULL"); status < 0)
        return status;
    const uint32_t messageId = ConnProtReadU32(message, CONN_OFFSET_MESSAGE_ID);
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_DEBUG, "Request message id. MessageId : %u", messageId);
    if (length < kRequestHead) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Request too short. MessageId : %u, MessageLength : %u",
                        messageId, length);
        // The request id may lie beyond the end of so short a message, so it is not read and 0
        // goes out in its place. The phone still gets a failure answer that carries the message
        // id.
        return Connsvc_USB_ShortMsgReqHandler(device, messageId, 0);
    }
    long result = CONN_STATUS_SUCCESS;
    switch (messageId) {
    case CONN_MSG_VERSION:
        result = Connsvc_USB_GetVersionReqHandler(device, message, length);
        break;
    case CONN_MSG_GETDEVICEINFO:
        result = Connsvc_USB_GetDeviceInfoReqHandler(device, message, length);
        break;
    case CONN_MSG_KEEPALIVE:
        result = Connsvc_USB_KeepAliveReqHandler(device, message, length);
        break;
    case CONN_MSG_HOST_ATTACHED:
        result = Connsvc_USB_HostAttachedReqHandler(device, message, length);
        break;
    case CONN_MSG_EXCHANGECONFIG:
        result = Connsvc_USB_ExchangeConfigurationReqHandler(device, message, length);
        break;
    case CONN_MSG_ACTIVATECONFIG:
        result = Connsvc_USB_ActivateConfigurationReqHandler(device, message, length);
        break;
    case CONN_MSG_CONNECTIONOPEN:
        result = Connsvc_USB_ConnectionOpenReqHandler(device, message, length);
        break;
    case CONN_MSG_CONNECTIONCLOSE:
        result = Connsvc_USB_ConnectionCloseReqHandler(device, message, length);
        break;
    case CONN_MSG_CONNECT:
        result = Connsvc_USB_ConnectReqHandler(device, message, length);
        break;
    case CONN_MSG_DISCONNECT:
        result = Connsvc_USB_DisconnectReqHandler(device, message, length);
        break;
    case CONN_MSG_DATA:
        result = Connsvc_USB_DataReqHandler(device, message, length);
        break;
    // Unlike an unknown response or indication, an unknown request is answered, with a status of
    // not supported, so the phone is not left waiting for it.
    default:
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Unknown Message ID. MessageId : %u", messageId);
        result = Connsvc_USB_UnknownMsgReqHandler(device, message, length);
        break;
    }
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_DEBUG, "MessageHandler return status : %ld", result);
    return result;
}

// Routes the phone's answers to requests sent from this side. Version, device info, host attached
// and the two configuration answers wake a thread blocked in a synchronous request; connect,
// disconnect, data, connection open and connection close run the callback stored with the request.
long Connsvc_USB_MessageResponseHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message, uint32_t length)
{
    if (const long status = checkArguments(device, message, length, "RequestMessage is NULL"); status < 0)
        return status;
    const uint32_t messageId = ConnProtReadU32(message, CONN_OFFSET_MESSAGE_ID);
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_DEBUG, "Request message id. MessageId : %u", messageId);
    // The handlers below read the request id, and a synchronous sender later reads the status from
    // the kept copy, so both fields must be present. A short response is dropped without a reply,
    // as a response is not itself answered.
    if (length < kResponseHead) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Response too short. MessageId : %u, MessageLength : %u",
                        messageId, length);
        return CONN_ERROR_FAILURE;
    }
    long result = CONN_STATUS_SUCCESS;
    switch (messageId) {
    case CONN_MSG_VERSION:
        result = Connsvc_USB_GetVersionRespHandler(device, message, length);
        break;
    case CONN_MSG_GETDEVICEINFO:
        result = Connsvc_USB_GetDeviceInfoRespHandler(device, message, length);
        break;
    case CONN_MSG_HOST_ATTACHED:
        result = Connsvc_USB_HostAttachedRespHandler(device, message, length);
        break;
    case CONN_MSG_EXCHANGECONFIG:
        result = Connsvc_USB_ExchangeConfigurationRespHandler(device, message, length);
        break;
    case CONN_MSG_ACTIVATECONFIG:
        result = Connsvc_USB_ActivateConfiguationRespHandler(device, message, length);
        break;
    case CONN_MSG_CONNECT:
        result = Connsvc_USB_ConnectRespHandler(device, message, length);
        break;
    case CONN_MSG_DISCONNECT:
        result = Connsvc_USB_DisconnectRespHandler(device, message, length);
        break;
    case CONN_MSG_DATA:
        result = Connsvc_USB_DataRespHandler(device, message, length);
        break;
    case CONN_MSG_CONNECTIONOPEN:
        result = Connsvc_USB_ConnectionOpenRespHandler(device, message, length);
        break;
    case CONN_MSG_CONNECTIONCLOSE:
        result = Connsvc_USB_ConnectionCloseRespHandler(device, message, length);
        break;
    // No request item is looked up for a keep-alive. The flag alone records that the phone echoed,
    // whichever keep-alive the echo belongs to.
    case CONN_MSG_KEEPALIVE:
        CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_DEBUG, "keep alive response received(%u)",
                   ConnProtReadU32(message, CONN_OFFSET_REQUEST_ID));
        device->KeepAliveEchoed = true;
        break;
    default:
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Unknown Message ID. MessageId : %u", messageId);
        result = CONN_ERROR_FAILURE;
        break;
    }
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_DEBUG, "MessageHandler return status : %ld", result);
    return result;
}

// Routes messages that expect no answer. There is no further length test here: the attached
// handler is given no message at all, and both ways an APP_ATTACHED can take copy no more than
// `length` bytes into a zeroed record.
long Connsvc_USB_MessageIndicationHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message,
                                          uint32_t length)
{
    if (const long status = checkArguments(device, message, length, "IndicationMessage is NULL"); status < 0)
        return status;
    const uint32_t messageId = ConnProtReadU32(message, CONN_OFFSET_MESSAGE_ID);
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_DEBUG, "Indication message id. MessageId : %u", messageId);
    long result = CONN_STATUS_SUCCESS;
    switch (messageId) {
    case CONN_MSG_DEVICE_ATTACHED:
        result = Connsvc_USB_DeviceAttachedIndicationHandler(device);
        break;
    case CONN_MSG_APP_ATTACHED:
        result = Connsvc_USB_AppAttachedIndicationHandlerEx(device, message, length);
        break;
    default:
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Unknown Message ID. MessageId : %u", messageId);
        result = CONN_ERROR_FAILURE;
        break;
    }
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_DEBUG, "MessageHandler return status : %ld", result);
    return result;
}

// Hands a response to the thread waiting in Connsvc_USB_MessageSend. `keptSize` is the size of the
// record for this kind of response, and bytes beyond it are cut off. The message must hold a full
// response head, which Connsvc_USB_MessageResponseHandler has checked.
long Connsvc_USB_SyncResponseHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message, uint32_t length,
                                     uint32_t keptSize)
{
    const uint32_t requestId = ConnProtReadU32(message, CONN_OFFSET_REQUEST_ID);
    const uint32_t messageId = ConnProtReadU32(message, CONN_OFFSET_MESSAGE_ID);
    std::shared_ptr<_REQUEST_ITEM> item = ConnRequestItemFind(&device->RequestItemList, requestId);
    bool answers = false;
    if (item) {
        std::lock_guard<std::mutex> lock(item->ItemLock);
        // An item with a callback belongs to an asynchronous request and is left alone here.
        // Otherwise the kinds must agree: a device info response that carries the request id of a
        // waiting version request is turned away. A MessageId of 0 means that no kind was
        // recorded, and any response is accepted.
        answers = !item->Callback && (item->MessageId == 0 || item->MessageId == messageId);
    }
    if (!answers) {
        // Also a response of another kind that names a waiting request: its
        // own answer may still come, and its record is sized for that one.
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_WARNING, "request item not found: request id - %u (MessageId %u)",
                        requestId, messageId);
        return CONN_ERROR_NOT_FOUND;
    }
    // Filling comes before signalling, because the woken thread looks at the buffer at once and
    // takes an empty one as a failure.
    ConnRequestItemFillBuffer(item, message, std::min(length, keptSize));
    ConnRequestItemSignal(item);
    return CONN_STATUS_SUCCESS;
}

// Counterpart of the synchronous handler for requests that nobody blocks on: the stored callback
// runs right here, on the thread that dispatches the phone's messages. A slow callback therefore
// delays the messages behind it.
long Connsvc_USB_AsyncResponseHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message, uint32_t length)
{
    const uint32_t requestId = ConnProtReadU32(message, CONN_OFFSET_REQUEST_ID);
    std::shared_ptr<_REQUEST_ITEM> item = ConnRequestItemFind(&device->RequestItemList, requestId);
    std::function<long(const uint8_t*, uint32_t)> callback;
    if (item) {
        std::lock_guard<std::mutex> lock(item->ItemLock);
        // Copied under the lock but called after it is released, so the callback runs without
        // ItemLock held and may take it itself.
        callback = item->Callback;
    }
    if (!item || !callback) {
        // Also a response that names a synchronous request: that one waits for its own answer.
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_WARNING, "request item not found: request id - %u", requestId);
        return CONN_ERROR_NOT_FOUND;
    }
    // The callback sees the message at its full length, not cut to a record size, and `message` is
    // the dispatcher's own pointer rather than a copy. It has to do its own length checks for
    // anything beyond the response head.
    const long result = callback(message, length);
    if (result != CONN_STATUS_SUCCESS)
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_WARNING, "RequestItem Callbcak returns fail status : %ld", result);
    // One response uses up the request: the item is freed even if the callback failed.
    ConnRequestItemFree(&device->RequestItemList, item);
    return result;
}

// Drops the result of the hand-over: a version response that nobody waits for is traced there but
// counts as handled. The other synchronous kinds pass the not-found error up to the dispatcher.
long Connsvc_USB_GetVersionRespHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message, uint32_t length)
{
    Connsvc_USB_SyncResponseHandler(device, message, length, sizeof(_CONN_STACK_VERSION_RESP));
    return CONN_STATUS_SUCCESS;
}

// As with the handlers that follow for host attached and the configuration messages, the record's
// size sets how much of the phone's answer is kept. It must cover what the sender of that request
// reads, or the sender gets a cut answer.
long Connsvc_USB_GetDeviceInfoRespHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message, uint32_t length)
{
    return Connsvc_USB_SyncResponseHandler(device, message, length, sizeof(_CONN_STACK_GETDEVICEINFO_RESP));
}

long Connsvc_USB_HostAttachedRespHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message, uint32_t length)
{
    return Connsvc_USB_SyncResponseHandler(device, message, length, sizeof(_CONN_STACK_HOST_ATTACHED_RESP));
}

long Connsvc_USB_ExchangeConfigurationRespHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message,
                                                  uint32_t length)
{
    return Connsvc_USB_SyncResponseHandler(device, message, length, sizeof(_CONN_STACK_EXCHANGECONFIG_RESP));
}

long Connsvc_USB_ActivateConfiguationRespHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message,
                                                 uint32_t length)
{
    return Connsvc_USB_SyncResponseHandler(device, message, length, sizeof(_CONN_STACK_ACTIVATECONFIG_RESP));
}

// A missing request item and a failed callback both end as success here, after being traced. For
// disconnect, data, connection open and connection close the callback's result goes back to the
// dispatcher.
long Connsvc_USB_ConnectRespHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message, uint32_t length)
{
    Connsvc_USB_AsyncResponseHandler(device, message, length);
    return CONN_STATUS_SUCCESS;
}

long Connsvc_USB_DisconnectRespHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message, uint32_t length)
{
    return Connsvc_USB_AsyncResponseHandler(device, message, length);
}

long Connsvc_USB_DataRespHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message, uint32_t length)
{
    return Connsvc_USB_AsyncResponseHandler(device, message, length);
}

long Connsvc_USB_ConnectionOpenRespHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message,
                                           uint32_t length)
{
    return Connsvc_USB_AsyncResponseHandler(device, message, length);
}

long Connsvc_USB_ConnectionCloseRespHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message,
                                            uint32_t length)
{
    return Connsvc_USB_AsyncResponseHandler(device, message, length);
}

// Refuses a request whose id is unknown, echoing its message id and request id. The length test
// covers the read of the request id; the device is not tested here, so the caller must have done
// that.
long Connsvc_USB_UnknownMsgReqHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* request, uint32_t length)
{
    if (!request || length < kRequestHead) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Message is NULL");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    return answerCommon(device, ConnProtReadU32(request, CONN_OFFSET_MESSAGE_ID),
                        ConnProtReadU32(request, CONN_OFFSET_REQUEST_ID), CONN_MSG_STATUS_NOT_SUPPORTED);
}

// Takes the ids as plain values rather than the message, because a message that is too short may
// not contain them.
long Connsvc_USB_ShortMsgReqHandler(const ConnsvcUsbDevicePtr& device, uint32_t messageId, uint32_t requestId)
{
    return answerCommon(device, messageId, requestId, CONN_MSG_STATUS_FAILURE);
}

// Decides what becomes of the phone's APP_ATTACHED: ignored while the USB module is not running,
// kept while the device is not ready, sent to the clients once it is. An ignored one still counts
// as success and is not kept for later.
long Connsvc_USB_AppAttachedIndicationHandlerEx(const ConnsvcUsbDevicePtr& device, const uint8_t* indication,
                                                uint32_t length)
{
    // Held across both the test of AppAttachReady and the keeping or sending, so another holder of
    // this lock cannot change the readiness in between and leave an indication stored after the
    // kept one was already taken.
    std::lock_guard<std::mutex> lock(device->AppAttachLock);
    const uint32_t usbState = g_ConnsvcGlobal.Usb.UsbState.load();
    if (usbState != CONNSVC_USB_STATE_RUNNING) {
        CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_WARNING,
                   "USB State not stable. Usb State : %u. Ignore App Attached indication.", usbState);
        return CONN_STATUS_SUCCESS;
    }
    if (device->AppAttachReady == 0) {
        CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_WARNING, "Usb Device Ready State NO. need to save app attached.");
        return Connsvc_USB_KeepAppAttachedIndication(device, indication, length);
    }
    if (device->AppAttachReady == 1) {
        CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_WARNING, "Usb Device Ready State YES. Send to Service.");
        return Connsvc_USB_AppAttachedIndicationHandler(device, indication, length);
    }
    // Any AppAttachReady other than 0 or 1 drops the indication and reports success.
    return CONN_STATUS_SUCCESS;
}

// Stores a copy, since the message belongs to the caller. There is room for one: a later
// indication replaces the earlier one. The caller holds AppAttachLock, which covers the swap of
// KeptAppAttached.
long Connsvc_USB_KeepAppAttachedIndication(const ConnsvcUsbDevicePtr& device, const uint8_t* indication,
                                           uint32_t length)
{
    // The nothrow form turns a failed allocation into an error code instead of an exception on the
    // read thread. An indication kept earlier then stays in place.
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[kAppAttachedSize]);
    if (!copy) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Keep App Attached Indication Msg allocation failed");
        return CONN_ERROR_NO_MEMORY;
    }
    std::memset(copy.get(), 0, kAppAttachedSize);
    // The copy has the full 336-byte size whatever arrived. From 100 bytes, 100 are copied and the
    // other 236 stay zero; from 400, the first 336 are kept.
    std::memcpy(copy.get(), indication, std::min(length, kAppAttachedSize));
    device->KeptAppAttached = std::move(copy);
    return CONN_STATUS_SUCCESS;
}

long Connsvc_USB_AppAttachedIndicationHandler(const ConnsvcUsbDevicePtr& /*device*/, const uint8_t* indication,
                                              uint32_t length)
{
    // Clients read fixed fields up to the Suid and take at most 1024-byte
    // messages: the phone's bytes go out as one whole 336-byte record.
    _CONN_STACK_APP_ATTACHED_IND record;
    std::memset(&record, 0, sizeof record);
    std::memcpy(&record, indication, std::min<uint32_t>(length, sizeof record));
    // Must follow the copy, which brings in the phone's own length. An indication that arrived
    // with 300 bytes goes out as 336, and a length field still saying 300 would not match what the
    // clients receive.
    record.Head.StackHeader.Header.MessageLength = sizeof record;
    // The precision bounds the print: the tag is raw data from the phone and may fill its field
    // without a closing zero.
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "AppTag %.256s", record.AppTag);
    return Connsvc_Service_SendToDeviceScanClients(reinterpret_cast<const uint8_t*>(&record), sizeof record);
}
