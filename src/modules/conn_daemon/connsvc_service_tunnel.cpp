// Tunnel open and close for local clients. Requests arrive on the local
// service's completion thread; the phone's answers on its read thread, from
// where the client is answered. A pending request and its time-out answer the
// client once between them.
#include "modules/conn_daemon/connsvc_service_tunnel.h"

#include "modules/conn_daemon/connsvc_global.h"
#include "modules/conn_daemon/connsvc_usb_io.h"
#include "modules/protocol/conn_prot_build.h"
#include "modules/trace/qxtrace.h"

#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <cstring>
#include <new>

namespace asio = boost::asio;

namespace {

// Turns a client's open or close into a local rule plus a request to the phone, and turns the
// phone's answer back into one for the client. A handler finds the client and the phone, makes or
// closes the rule, then calls a ReqSend function, which registers a callback under the phone
// request's id, arms a timer and queues the record. The callback leads to a RespPost function,
// which finishes the rule and answers. A negative result before the timer is armed is answered by
// the handler; after that, callback and timer share one atomic flag, and whoever sets it first
// answers.
constexpr unsigned long kArea = CONNSVC_AREA_SERVICE;

// Refers to the live global settings and copies nothing, so a time-out or listen address is read
// at the moment it is used.
const _CONNSVC_SETTINGS& settings()
{
    return g_ConnsvcGlobal.Settings;
}

using AnsweredFlag = std::shared_ptr<std::atomic<bool>>;

// Gives up on a request the phone has not answered in time: its pending
// request goes, then whatever the time-out must do.
void armTimeout(const ConnsvcUsbDevicePtr& device, uint32_t requestId, const AnsweredFlag& answered,
                std::function<void()> onTimeout)
{
    // The handler holds the timer's own shared pointer. Without it the timer would be destroyed
    // when this function returns, which cancels the wait and ends the handler with an error
    // instead of a time-out. Nothing here cancels the timer after an answer: it still expires,
    // finds the flag set and does nothing, and it keeps the phone's object alive until then.
    auto timer = std::make_shared<asio::steady_timer>(g_ConnsvcGlobal.Service.ServiceIoService);
    // Closes wait by this setting too, since both ReqSend functions arm their timer here. With
    // 5000 the handler runs about five seconds after the request was registered, not after it
    // reached the phone.
    timer->expires_after(std::chrono::milliseconds(settings().ConnectionOpenTimeoutMS));
    timer->async_wait([timer, device, requestId, answered, onTimeout](const boost::system::error_code& error) {
        // The exchange sets the flag and returns its former value in one step, so of the timer and
        // the answer callback, which may run on different threads, just one reads false and goes
        // on. A separate test and set would let both answer the client. A wait that ended in error
        // returns before it touches the flag, leaving the request to the callback.
        if (error || answered->exchange(true))
            return;
        // The pending request is removed before the time-out's own work, so a late answer no
        // longer finds it under this id. It may be gone already, in which case there is nothing to
        // free.
        if (std::shared_ptr<_REQUEST_ITEM> item = ConnRequestItemFind(&device->RequestItemList, requestId))
            ConnRequestItemFree(&device->RequestItemList, item);
        onTimeout();
    });
}

// Answers an open with the error translated to a message status. Rule id and both ports are 0, as
// the callers have no usable rule to report.
void answerOpenFailure(const SPIP_STREAM_SOCKET& socket, uint32_t requestId, long error)
{
    Connsvc_Service_ConnectionOpenResponse(socket, requestId, ConnProtoMessageStatus(error), 0, 0, 0);
}

// Copies the name under InfoLock, so the caller can use it after the lock is released. The length
// is bounded by the array: a name that fills it without a terminator comes back whole, and nothing
// past the array is read.
std::string suidOf(_CONNSVC_USB_DEVICE& device)
{
    std::lock_guard<std::mutex> lock(device.InfoLock);
    return std::string(device.Suid, strnlen(device.Suid, sizeof device.Suid));
}

// The phone a client's open names; the name is ended first, as a client may send it unended.
ConnsvcUsbDevicePtr requestedDevice(_CONN_STACK_CONNECTIONOPEN_REQ* request)
{
    // Writes into the caller's record, which is why the open handlers take it non-const and are
    // given a private copy. A name that fills the field to its last byte loses that byte to the
    // terminator.
    request->Suid[sizeof request->Suid - 1] = '\0';
    const ConnsvcUsbDevicePtr device = Connsvc_USB_DeviceFindBySuid(request->Suid);
    if (!device)
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Can not find UsbDevice. Suid : %s", request->Suid);
    return device;
}

// The phone an open was sent to, looked up again once it answers.
ConnsvcUsbDevicePtr answeringDevice(const _CONN_STACK_CONNECTIONOPEN_REQ& phoneRequest)
{
    // The phone's request is const and shared with the callback, so its name is ended in a local
    // copy instead. The array starts zeroed and one byte fewer than its size is copied, which
    // leaves a terminator in the last place.
    char suid[CONN_SUID_SIZE] = {};
    std::memcpy(suid, phoneRequest.Suid, sizeof suid - 1);
    const ConnsvcUsbDevicePtr device = Connsvc_USB_DeviceFindBySuid(suid);
    if (!device)
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Can not find UsbDevice. Suid : %s", suid);
    return device;
}

// Copies the phone's answer (a short one zero-filled); false, with the error, when the phone refused.
bool readOpenAnswer(const uint8_t* response, uint32_t length, _CONN_STACK_CONNECTIONOPEN_RESP* answer, long* refused)
{
    // Zeroing first gives fields beyond a short answer the value 0 rather than stack contents: an
    // answer 4 bytes short leaves the record's last 4 bytes at 0. Bytes beyond the record are
    // ignored. Callers that need the phone's ports must still check the length, since a
    // zero-filled port looks like a reported one.
    std::memset(answer, 0, sizeof *answer);
    std::memcpy(answer, response, std::min<uint32_t>(length, sizeof *answer));
    if (answer->Head.Status != CONN_MSG_STATUS_SUCCESS) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "ConnectionOpen Response status failure. requestId : %u, Status : %u",
                        answer->Head.RequestId, answer->Head.Status);
        *refused = ConnProtoMessageStatusToConnError(answer->Head.Status);
        return false;
    }
    return true;
}

// Passes a client's open on to the phone once its rule is in place.
long sendOpenToPhone(const ConnsvcUsbDevicePtr& device, const ConnsvcServiceConnectionPtr& client, int cfgId,
                     const _CONN_STACK_CONNECTIONOPEN_REQ* request)
{
    const long sent = Connsvc_Service_ConnectionOpenReqSend(device, client, cfgId, request);
    if (sent < 0)
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Connsvc_Service_ConnectionOpenRequestSend failed. status : %ld",
                        sent);
    return sent;
}

} // namespace

// Sends one open answer to the client. requestId must be the client's own id, not the one used
// towards the phone. If no buffer can be had, nothing is sent and the caller gets
// CONN_ERROR_NO_MEMORY.
long Connsvc_Service_ConnectionOpenResponse(const SPIP_STREAM_SOCKET& socket, uint32_t requestId, uint32_t status,
                                            uint32_t cfgId, uint32_t responsePort, uint32_t responseClientPort)
{
    ConnsvcBuffer buffer = Connsvc_Service_AllocBuffer();
    if (!buffer) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Buffer allocation fail");
        return CONN_ERROR_NO_MEMORY;
    }
    ConnProtBuildConnectionOpenRsp(requestId, status, cfgId, responsePort, responseClientPort,
                                   reinterpret_cast<_CONN_STACK_CONNECTIONOPEN_RESP*>(buffer.get()));
    // Ownership of the buffer passes to the send here, so the record must be complete before this
    // call and must not be touched after it.
    Connsvc_Service_SendAsync(socket, std::move(buffer), CONNSVC_SERVICE_BUFFER_SIZE, 0,
                              sizeof(_CONN_STACK_CONNECTIONOPEN_RESP));
    return CONN_STATUS_SUCCESS;
}

// The close counterpart of the open answer, with the same buffer handling. It carries a status but
// no rule id or ports, so the client matches it by request id alone.
long Connsvc_Service_ConnectionCloseResponse(const SPIP_STREAM_SOCKET& socket, uint32_t requestId, uint32_t status)
{
    ConnsvcBuffer buffer = Connsvc_Service_AllocBuffer();
    if (!buffer) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Buffer allocation fail");
        return CONN_ERROR_NO_MEMORY;
    }
    ConnProtBuildConnectionCloseRsp(requestId, status,
                                    reinterpret_cast<_CONN_STACK_CONNECTIONCLOSE_RESP*>(buffer.get()));
    Connsvc_Service_SendAsync(socket, std::move(buffer), CONNSVC_SERVICE_BUFFER_SIZE, 0,
                              sizeof(_CONN_STACK_CONNECTIONCLOSE_RESP));
    return CONN_STATUS_SUCCESS;
}

// Entry point for an open. A negative result is answered here at once; success means only that the
// request went out to the phone, and the client hears later from the callback or the timer. The
// two cannot overlap, because Connsvc_Service_ConnectionOpenReqSend returns its errors before it
// arms the timer.
long Connsvc_Service_ConnectionOpenReqHandler(const SPIP_STREAM_SOCKET& socket,
                                              const _CONN_STACK_CONNECTIONOPEN_REQ* received)
{
    // A private copy, because looking up the phone ends the name in place and the received record
    // is const. It lives only as long as this call, so whatever the later answer needs is copied
    // again in Connsvc_Service_ConnectionOpenReqSend.
    _CONN_STACK_CONNECTIONOPEN_REQ request = *received;
    long result = CONN_STATUS_SUCCESS;
    const ConnsvcServiceConnectionPtr client = Connsvc_Service_ConnectionFind(socket);
    if (!client) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Can't find service connection socket : %p",
                        static_cast<void*>(socket.get()));
        result = CONN_ERROR_NOT_FOUND;
    } else if (request.ConnParam.Protocol == CONN_PROTOCOL_UDP) {
        result = Connsvc_Service_ConnectionOpenUdpReqHandler(client, &request);
    } else if (request.ConnParam.Protocol == CONN_PROTOCOL_TCP) {
        result = Connsvc_Service_ConnectionOpenTcpReqHandler(client, &request);
    } else {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Unknown connection message Protocol Protocol : %u",
                        request.ConnParam.Protocol);
        result = CONN_ERROR_UNSUPPORTED;
    }
    if (result < 0)
        answerOpenFailure(socket, request.Head.RequestId, result);
    return result;
}

// Makes a TCP rule and sends the open on. The checks run from cheap to costly, and the rule is
// listed only when they have passed, so a refused operation, an unknown phone or a port in use
// leaves no rule behind.
long Connsvc_Service_ConnectionOpenTcpReqHandler(const ConnsvcServiceConnectionPtr& client,
                                                 _CONN_STACK_CONNECTIONOPEN_REQ* request)
{
    const _CONN_CONNECTION_PARAM& param = request->ConnParam;
    CONNECTION_TYPE type;
    // The operation names the phone's part, and this side takes the opposite one: CONNECT makes a
    // rule that listens here, LISTEN one that connects from here. Other values, the bidirectional
    // one included, are refused for TCP.
    switch (param.Operation) {
    case CONN_OPERATION_CONNECT: type = CONNECTION_TYPE_LISTEN; break;
    case CONN_OPERATION_LISTEN: type = CONNECTION_TYPE_CONNECT; break;
    default:
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Unknown Tcp connection message operation Operation : %u",
                        param.Operation);
        return CONN_ERROR_UNSUPPORTED;
    }
    const ConnsvcUsbDevicePtr device = requestedDevice(request);
    if (!device)
        return CONN_ERROR_DEVICE_NOT_FOUND;
    if (Connsvc_Data_Tcp_ConfigCheckPortUsing(device, &param)) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Another Tcp Connection Using the same port %u", param.Port);
        return CONN_ERROR_PORT_IN_USE;
    }
    ConnsvcTcpConfigPtr config;
    const long status = Connsvc_Data_Tcp_ConfigCreate(type, &param, device, 0, &config);
    if (status < 0) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Connsvc_Data_Tcp_ConfigCreate failed. status : %ld", status);
        return status;
    }
    // The rule is listed before the phone is asked, because the answer comes on another thread and
    // finds the rule by its CfgId. Sent the other way round, a quick answer could miss it and fail
    // the open with CONN_ERROR_NOT_FOUND.
    Connsvc_Data_Tcp_ConfigAdd(config);
    return sendOpenToPhone(device, client, int(config->CfgId), request);
}

// Works as the TCP handler does, with two differences: a bidirectional rule is allowed, and a rule
// with a local end gets its socket before the phone is asked.
long Connsvc_Service_ConnectionOpenUdpReqHandler(const ConnsvcServiceConnectionPtr& client,
                                                 _CONN_STACK_CONNECTIONOPEN_REQ* request)
{
    const _CONN_CONNECTION_PARAM& param = request->ConnParam;
    CONNECTION_TYPE type;
    switch (param.Operation) {
    case CONN_OPERATION_CONNECT: type = CONNECTION_TYPE_LISTEN; break;
    case CONN_OPERATION_LISTEN: type = CONNECTION_TYPE_CONNECT; break;
    case CONN_OPERATION_BIDIRECTIONAL: type = CONNECTION_TYPE_BIDIRECTIONAL; break;
    default:
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Unknown Udp connection message operation Operation : %u",
                        param.Operation);
        return CONN_ERROR_UNSUPPORTED;
    }
    const ConnsvcUsbDevicePtr device = requestedDevice(request);
    if (!device)
        return CONN_ERROR_DEVICE_NOT_FOUND;
    if (Connsvc_Data_Udp_ConfigCheckPortUsing(device, &param)) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Another Udp Connection Using the same port %u", param.Port);
        return CONN_ERROR_PORT_IN_USE;
    }
    ConnsvcUdpConfigPtr config;
    long status = Connsvc_Data_Udp_ConfigCreate(type, &param, device, 0, &config);
    if (status < 0) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Connsvc_Data_Udp_ConfigCreate failed. status : %ld", status);
        return status;
    }
    // Listening and bidirectional rules have a local socket to receive from; a connecting rule
    // gets none here. The answer handler makes the same distinction and looks for a socket only
    // for the first two, so the two conditions must be changed together.
    if (type != CONNECTION_TYPE_CONNECT) {
        // Bound now, so that the port is the desktop's at once; received from once the phone agreed.
        ConnsvcUdpConnectionPtr connection;
        status = Connsvc_Data_Udp_ConnectionNew(device, config, settings().DataListenAddr.c_str(),
                                                static_cast<uint16_t>(param.Port), &connection);
        if (status < 0) {
            CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Connsvc_Data_Udp_ConnectionNew failed. status : %ld", status);
            return status;
        }
        Connsvc_Data_Udp_ConnectionAdd(connection);
    }
    // Listed only after the local socket was made, so a port that cannot be had returns its error
    // to the client without listing the rule or asking the phone.
    Connsvc_Data_Udp_ConfigAdd(config);
    return sendOpenToPhone(device, client, int(config->CfgId), request);
}

// Registers the pending request, then queues the open for the phone. Success means queued, not
// agreed. Two ids are in play: the client's, kept in clientCopy for the final answer, and the one
// made for the phone, under which the pending request is found.
long Connsvc_Service_ConnectionOpenReqSend(const ConnsvcUsbDevicePtr& device,
                                           const ConnsvcServiceConnectionPtr& client, int cfgId,
                                           const _CONN_STACK_CONNECTIONOPEN_REQ* request)
{
    if (!device || !client || !request)
        return CONN_ERROR_INVALID_PARAMETER;
    auto phoneRequest = std::make_shared<_CONN_STACK_CONNECTIONOPEN_REQ>();
    const uint32_t requestId = ConnProtBuildConnectionOpenReq(uint32_t(cfgId), request->Suid, CONN_SUID_SIZE,
                                                              &request->ConnParam, phoneRequest.get());
    std::shared_ptr<_REQUEST_ITEM> item = Connsvc_USB_RequestItemAlloc(*device, requestId);
    if (!item)
        return CONN_ERROR_NO_MEMORY;
    // The caller's record does not outlive the handler, while the callback and the timer run
    // later, so both share this heap copy. An allocation failure is tested for because the new
    // expression returns null instead of throwing.
    ConnsvcOpenRequestCopy clientCopy(new (std::nothrow) _CONN_STACK_CONNECTIONOPEN_REQ(*request));
    if (!clientCopy) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Request Messages allocation fail");
        // The pending request is already registered and has no callback yet, so it is taken back
        // before returning.
        ConnRequestItemFree(&device->RequestItemList, item);
        return CONN_ERROR_NO_MEMORY;
    }
    const ConnsvcOpenRequestCopy phoneCopy = phoneRequest;
    const AnsweredFlag answered = std::make_shared<std::atomic<bool>>(false);
    // The callback must be set before the record is queued, or an answer could find a request with
    // nothing to run. It does not capture the device: the device's list holds the item, and the
    // item the callback, so a captured device pointer would close a circle that keeps the phone's
    // object alive until the item is freed.
    ConnRequestItemSetCallback(item, [client, clientCopy, phoneCopy, answered](const uint8_t* response,
                                                                               uint32_t length) {
        if (answered->exchange(true))
            return long(CONN_STATUS_SUCCESS);
        return Connsvc_Service_ConnectionOpenRespPost(client, clientCopy, phoneCopy, response, length);
    });
    // A phone that never answers must not leave the rule behind and the client waiting.
    armTimeout(device, requestId, answered, [device, client, clientCopy, cfgId] {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "ConnectionOpen not answered by the phone. CfgId : %d", cfgId);
        // TCP and UDP rules are kept apart, so the client's protocol decides where to close. The
        // rule goes before the client is told, and the answer still names its id: if rule 7 times
        // out, the client gets the time-out status with CfgId 7 and both ports 0.
        if (clientCopy->ConnParam.Protocol == CONN_PROTOCOL_UDP)
            Connsvc_Data_Udp_ConfigClose(device, static_cast<uint16_t>(cfgId));
        else
            Connsvc_Data_Tcp_ConfigClose(device, static_cast<uint16_t>(cfgId));
        Connsvc_Service_ConnectionOpenResponse(client->pClientSocket, clientCopy->Head.RequestId,
                                               ConnProtoMessageStatus(CONN_ERROR_TIMEOUT), uint32_t(cfgId), 0, 0);
    });
    // Queued last, when callback and timer are both in place, so even an immediate answer meets a
    // complete pending request.
    Connsvc_USB_WriteQueuePushWait(*device, reinterpret_cast<const uint8_t*>(phoneRequest.get()),
                                   sizeof *phoneRequest);
    return CONN_STATUS_SUCCESS;
}

// Finishes the rule for its protocol and sends the client the outcome. It is called from the
// callback only after that has won the flag, so this is the one answer to the request.
long Connsvc_Service_ConnectionOpenRespPost(const ConnsvcServiceConnectionPtr& client,
                                            const ConnsvcOpenRequestCopy& clientRequest,
                                            const ConnsvcOpenRequestCopy& phoneRequest, const uint8_t* response,
                                            uint32_t length)
{
    if (!client) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "ServiceConnection is null");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    if (!clientRequest || !phoneRequest || !response) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "%s",
                        !clientRequest ? "AppOpenReqMsg is null" : !phoneRequest ? "SvcOpenReqMsg is null"
                                                                                  : "Context is null");
        // The client can be answered only while its request is at hand, as the id to answer under
        // comes from there.
        if (clientRequest)
            answerOpenFailure(client->pClientSocket, clientRequest->Head.RequestId, CONN_ERROR_INVALID_PARAMETER);
        return CONN_ERROR_INVALID_PARAMETER;
    }
    uint32_t responsePort = 0;
    uint32_t responseClientPort = 0;
    long result = CONN_STATUS_SUCCESS;
    if (clientRequest->ConnParam.Protocol == CONN_PROTOCOL_TCP)
        result = Connsvc_Service_ConnectionOpenTcpRespPost(client, phoneRequest, response, length, &responsePort,
                                                           &responseClientPort);
    else
        result = Connsvc_Service_ConnectionOpenUdpRespPost(client, phoneRequest, response, length, &responsePort,
                                                           &responseClientPort);
    // The client's id goes back, not the phone's: if the client sent 41 and the phone was asked
    // under 7, the phone's answer is matched by 7 and the client receives 41. On failure both
    // ports are still 0, because the protocol functions write them only at their successful end;
    // the CfgId is reported either way.
    Connsvc_Service_ConnectionOpenResponse(client->pClientSocket, clientRequest->Head.RequestId,
                                           result >= 0 ? CONN_MSG_STATUS_SUCCESS : ConnProtoMessageStatus(result),
                                           phoneRequest->CfgId, responsePort, responseClientPort);
    return result;
}

// Completes a TCP rule after the phone's answer. A refusal comes back as the translated error,
// before the rule is looked up or changed.
long Connsvc_Service_ConnectionOpenTcpRespPost(const ConnsvcServiceConnectionPtr&,
                                               const ConnsvcOpenRequestCopy& phoneRequest, const uint8_t* response,
                                               uint32_t length, uint32_t* responsePort,
                                               uint32_t* responseClientPort)
{
    _CONN_STACK_CONNECTIONOPEN_RESP answer;
    long refused = CONN_STATUS_SUCCESS;
    if (!readOpenAnswer(response, length, &answer, &refused))
        return refused;
    const ConnsvcUsbDevicePtr device = answeringDevice(*phoneRequest);
    if (!device)
        return CONN_ERROR_DEVICE_NOT_FOUND;
    // The rule is looked up anew instead of being held by the callback, since a close may have
    // removed it while the phone was deciding. The open then fails rather than reviving a closed
    // rule.
    const ConnsvcTcpConfigPtr config = Connsvc_Data_Tcp_ConfigFind(device, static_cast<uint16_t>(phoneRequest->CfgId));
    if (!config) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Can not find DataTcpConfig. CfgId : %u", phoneRequest->CfgId);
        return CONN_ERROR_NOT_FOUND;
    }
    // Accepting begins only once the phone has agreed, so no local connection is taken for a
    // tunnel the phone refused. A listening rule needs nothing more from the answer and therefore
    // allows a short one.
    if (config->Type == CONNECTION_TYPE_LISTEN) {
        const long status = Connsvc_Data_Tcp_Accept(config);
        if (status < 0) {
            CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Connsvc_Data_Tcp_Accept fail. Status : %ld", status);
            CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "connection open failed: port %u cport %u",
                            config->ConnParam.Port, config->ConnParam.ClientPort);
            return status;
        }
    } else {
        // A connecting rule takes its port from the phone, so a cut-off answer is refused here;
        // otherwise a zero-filled port would be stored and reported as real. With a full answer
        // naming port 5000, the client is told 5000 and a client port of 0.
        if (length < sizeof answer) {
            CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "ConnectionOpen Response too short. MessageLength : %u", length);
            return CONN_ERROR_FAILURE;
        }
        config->ResponsePort = answer.ResponsePort;
    }
    *responsePort = config->ResponsePort.load();
    *responseClientPort = 0;
    return CONN_STATUS_SUCCESS;
}

// Completes a UDP rule: checks the answer, finds the socket made at the open, settles the two
// reported ports, then starts receiving. The ports reach the caller only if every step succeeds.
long Connsvc_Service_ConnectionOpenUdpRespPost(const ConnsvcServiceConnectionPtr&,
                                               const ConnsvcOpenRequestCopy& phoneRequest, const uint8_t* response,
                                               uint32_t length, uint32_t* responsePort,
                                               uint32_t* responseClientPort)
{
    _CONN_STACK_CONNECTIONOPEN_RESP answer;
    long refused = CONN_STATUS_SUCCESS;
    if (!readOpenAnswer(response, length, &answer, &refused))
        return refused;
    const ConnsvcUsbDevicePtr device = answeringDevice(*phoneRequest);
    if (!device)
        return CONN_ERROR_DEVICE_NOT_FOUND;
    const ConnsvcUdpConfigPtr config = Connsvc_Data_Udp_ConfigFind(device, static_cast<uint16_t>(phoneRequest->CfgId));
    if (!config) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Can not find DataUdpConfig. CfgId : %u", phoneRequest->CfgId);
        return CONN_ERROR_NOT_FOUND;
    }
    // Connecting and bidirectional rules read a port from the phone's answer and need it whole. A
    // listening rule reports only its local port, so a short answer will do.
    if (length < sizeof answer && config->Type != CONNECTION_TYPE_LISTEN) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "ConnectionOpen Response too short. MessageLength : %u", length);
        return CONN_ERROR_FAILURE;
    }
    ConnsvcUdpConnectionPtr connection;
    uint32_t localPort = 0;
    if (config->Type != CONNECTION_TYPE_CONNECT) {
        // Looked up by the port of the original request, the same value the socket was created
        // with.
        connection = Connsvc_Data_Udp_ConnectionFind(config, static_cast<uint16_t>(phoneRequest->ConnParam.Port));
        if (!connection) {
            CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Can not find DataUdpConnection. Port : %u",
                            phoneRequest->ConnParam.Port);
            return CONN_ERROR_NOT_FOUND;
        }
        // The lock keeps the socket from being changed by other holders of it while its address is
        // read. The port comes from the socket itself, not from the request; with the error-code
        // form a failed query does not throw but yields port 0.
        std::lock_guard<std::mutex> lock(connection->UdpSocket.Lock);
        boost::system::error_code error;
        localPort = connection->UdpSocket.pUdpSocket->local_endpoint(error).port();
    }
    // Which side supplies each port depends on the rule. With local port 6000 and a phone
    // answering ResponsePort 5000 and ResponseClientPort 7000, a bidirectional rule reports 6000
    // and 7000, a connecting one 5000 and 0, a listening one 6000 and 0.
    switch (config->Type) {
    case CONNECTION_TYPE_BIDIRECTIONAL:
        config->ResponsePort = localPort;
        config->ResponseClientPort = answer.ResponseClientPort;
        break;
    case CONNECTION_TYPE_CONNECT:
        config->ResponsePort = answer.ResponsePort;
        config->ResponseClientPort = 0;
        break;
    default:
        config->ResponsePort = localPort;
        config->ResponseClientPort = 0;
        break;
    }
    if (connection) {
        // Receiving starts after the ports are stored in the rule, so data is not taken in while
        // they are still unset. A failure here returns before the output ports are written, and
        // the client is told of the failure with ports 0.
        const long status = Connsvc_Data_Udp_StartReading(connection);
        if (status < 0) {
            CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "connection open failed: port %u cport %u",
                            config->ConnParam.Port, config->ConnParam.ClientPort);
            return status;
        }
    }
    *responsePort = config->ResponsePort.load();
    *responseClientPort = config->ResponseClientPort.load();
    return CONN_STATUS_SUCCESS;
}

// Entry point for a close. As with an open, a negative result is answered here and success leaves
// the answer to the callback or the timer.
long Connsvc_Service_ConnectionCloseReqHandler(const SPIP_STREAM_SOCKET& socket,
                                               const _CONN_STACK_CONNECTIONCLOSE_REQ* received)
{
    _CONN_STACK_CONNECTIONCLOSE_REQ request = *received;
    long result = CONN_STATUS_SUCCESS;
    const ConnsvcServiceConnectionPtr client = Connsvc_Service_ConnectionFind(socket);
    // Ended in the private copy before the name is used for the lookup or the trace, both of which
    // need a terminated string.
    request.Suid[sizeof request.Suid - 1] = '\0';
    ConnsvcUsbDevicePtr device;
    if (!client) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Can't find service connection socket : %p",
                        static_cast<void*>(socket.get()));
        result = CONN_ERROR_NOT_FOUND;
    } else if (!(device = Connsvc_USB_DeviceFindBySuid(request.Suid))) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Can not find UsbDevice. Suid : %s", request.Suid);
        result = CONN_ERROR_DEVICE_NOT_FOUND;
    } else if (ConnsvcTcpConfigPtr tcp = Connsvc_Data_Tcp_ConfigFind(device, static_cast<uint16_t>(request.CfgId))) {
        result = Connsvc_Service_ConnectionCloseTcpReqHandler(client, tcp, &request);
    } else if (ConnsvcUdpConfigPtr udp = Connsvc_Data_Udp_ConfigFind(device, static_cast<uint16_t>(request.CfgId))) {
        result = Connsvc_Service_ConnectionCloseUdpReqHandler(client, udp, &request);
    } else {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Can not find DataConfig both Protocol. CfgId : %u", request.CfgId);
        result = CONN_ERROR_NOT_FOUND;
    }
    if (result < 0)
        Connsvc_Service_ConnectionCloseResponse(socket, request.Head.RequestId, ConnProtoMessageStatus(result));
    return result;
}

long Connsvc_Service_ConnectionCloseTcpReqHandler(const ConnsvcServiceConnectionPtr& client,
                                                  const ConnsvcTcpConfigPtr& config,
                                                  const _CONN_STACK_CONNECTIONCLOSE_REQ* request)
{
    // A reference of its own to the phone, taken before the rule is closed, so the send below does
    // not depend on what the closed rule still holds.
    const ConnsvcUsbDevicePtr device = config->UsbDevice;
    // Closed before the phone is told, so the local end does not depend on an answer. An error
    // from the send below then means only that the phone was not asked; the rule stays closed.
    Connsvc_Data_Tcp_ConfigClose(device, static_cast<uint16_t>(config->CfgId));
    const long status = Connsvc_Service_ConnectionCloseReqSend(device, client, request);
    if (status < 0)
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Connsvc_Service_ConnectionCloseReqSend failed. status : %ld", status);
    return status;
}

// Same order as for TCP, on the UDP rules: keep the phone, close the rule, then send.
long Connsvc_Service_ConnectionCloseUdpReqHandler(const ConnsvcServiceConnectionPtr& client,
                                                  const ConnsvcUdpConfigPtr& config,
                                                  const _CONN_STACK_CONNECTIONCLOSE_REQ* request)
{
    const ConnsvcUsbDevicePtr device = config->UsbDevice;
    Connsvc_Data_Udp_ConfigClose(device, static_cast<uint16_t>(config->CfgId));
    const long status = Connsvc_Service_ConnectionCloseReqSend(device, client, request);
    if (status < 0)
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Connsvc_Service_ConnectionCloseReqSend failed. status : %ld", status);
    return status;
}

// Mirrors the open's send: register, set the callback, arm the timer, queue. The phone is told
// under a new request id, while the client's id stays in clientCopy.
long Connsvc_Service_ConnectionCloseReqSend(const ConnsvcUsbDevicePtr& device,
                                            const ConnsvcServiceConnectionPtr& client,
                                            const _CONN_STACK_CONNECTIONCLOSE_REQ* request)
{
    if (!device) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "pDataConfig is null");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    if (!client || !request)
        return CONN_ERROR_INVALID_PARAMETER;
    auto phoneRequest = std::make_shared<_CONN_STACK_CONNECTIONCLOSE_REQ>();
    // The name is taken from the phone's own record and passed with its text length, while the
    // CfgId comes from the client's request.
    const std::string suid = suidOf(*device);
    const uint32_t requestId =
        ConnProtBuildConnectionCloseReq(suid.c_str(), uint32_t(suid.size()), request->CfgId, phoneRequest.get());
    std::shared_ptr<_REQUEST_ITEM> item = Connsvc_USB_RequestItemAlloc(*device, requestId);
    if (!item)
        return CONN_ERROR_NO_MEMORY;
    ConnsvcCloseRequestCopy clientCopy(new (std::nothrow) _CONN_STACK_CONNECTIONCLOSE_REQ(*request));
    if (!clientCopy) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Request Messages allocation fail");
        ConnRequestItemFree(&device->RequestItemList, item);
        return CONN_ERROR_NO_MEMORY;
    }
    const ConnsvcCloseRequestCopy phoneCopy = phoneRequest;
    // One flag for both lambdas; a flag for each would let a late answer follow the time-out's and
    // the client would be answered twice.
    const AnsweredFlag answered = std::make_shared<std::atomic<bool>>(false);
    ConnRequestItemSetCallback(item, [client, clientCopy, phoneCopy, answered](const uint8_t* response,
                                                                               uint32_t length) {
        if (answered->exchange(true))
            return long(CONN_STATUS_SUCCESS);
        return Connsvc_Service_ConnectionCloseRespPost(client, clientCopy, phoneCopy, response, length);
    });
    // The rule is closed here already; the client hears so also when the phone stays silent.
    armTimeout(device, requestId, answered, [client, clientCopy] {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "ConnectionClose not answered by the phone. CfgId : %u",
                        clientCopy->CfgId);
        Connsvc_Service_ConnectionCloseResponse(client->pClientSocket, clientCopy->Head.RequestId,
                                                CONN_MSG_STATUS_SUCCESS);
    });
    Connsvc_USB_WriteQueuePushWait(*device, reinterpret_cast<const uint8_t*>(phoneRequest.get()),
                                   sizeof *phoneRequest);
    return CONN_STATUS_SUCCESS;
}

// Tells the client the close is done. The phone's answer only has to be present: its status and
// length are not looked at, since the local rule was closed before the phone was asked. A phone
// that refuses the close therefore still gives the client a success.
long Connsvc_Service_ConnectionCloseRespPost(const ConnsvcServiceConnectionPtr& client,
                                             const ConnsvcCloseRequestCopy& clientRequest,
                                             const ConnsvcCloseRequestCopy& phoneRequest, const uint8_t* response,
                                             uint32_t)
{
    if (!client) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "ServiceConnection is null");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    if (!clientRequest || !phoneRequest || !response) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "%s",
                        !clientRequest ? "AppCloseReqMsg is null" : !phoneRequest ? "SvcCloseReqMsg is null"
                                                                                   : "CloseRespMsg is null");
        if (clientRequest)
            Connsvc_Service_ConnectionCloseResponse(client->pClientSocket, clientRequest->Head.RequestId,
                                                    ConnProtoMessageStatus(CONN_ERROR_INVALID_PARAMETER));
        return CONN_ERROR_INVALID_PARAMETER;
    }
    return Connsvc_Service_ConnectionCloseResponse(client->pClientSocket, clientRequest->Head.RequestId,
                                                   CONN_MSG_STATUS_SUCCESS);
}
