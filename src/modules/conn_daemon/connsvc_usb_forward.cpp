// The phone's forwarding requests. They run on the phone's read thread and
// never wait for a local socket: a CONNECT's local connect completes on the
// local service's completion thread, which answers the phone from there.
#include "modules/conn_daemon/connsvc_usb_forward.h"

#include "modules/conn_daemon/connsvc_global.h"
#include "modules/conn_daemon/connsvc_usb_dispatch.h"
#include "modules/conn_daemon/connsvc_usb_io.h"
#include "modules/protocol/conn_prot_build.h"
#include "modules/trace/qxtrace.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace {

constexpr unsigned long kArea = CONNSVC_AREA_USB;

const _CONNSVC_SETTINGS& settings()
{
    return g_ConnsvcGlobal.Settings;
}

// A request record read from a message long enough to hold it.
template <typename Record>
bool readRecord(const uint8_t* message, uint32_t length, Record* record)
{
    // A longer message is accepted and its extra bytes are ignored; a shorter one leaves the
    // caller's record unwritten, so the caller must not use it after false. The copy also spares
    // the handlers from reading a struct in place out of a byte buffer that may not be aligned for
    // it.
    if (!message || length < sizeof(Record))
        return false;
    std::memcpy(record, message, sizeof(Record));
    return true;
}

// Reads the message id and request id straight from their header offsets without a length test, so
// a message must hold at least its header before it reaches a handler that can end up here.
long answerShort(const ConnsvcUsbDevicePtr& device, const uint8_t* message, uint32_t length)
{
    CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Request too short. MessageId : %u, MessageLength : %u",
                    ConnProtReadU32(message, CONN_OFFSET_MESSAGE_ID), length);
    return Connsvc_USB_ShortMsgReqHandler(device, ConnProtReadU32(message, CONN_OFFSET_MESSAGE_ID),
                                          ConnProtReadU32(message, CONN_OFFSET_REQUEST_ID));
}

// Shared end of every open request, good or bad. The internal result is turned into the protocol's
// message status here, so the open handlers can return plain negative codes.
void answerOpen(const ConnsvcUsbDevicePtr& device, uint32_t requestId, long result, uint32_t cfgId,
                uint32_t responsePort, uint32_t responseClientPort)
{
    _CONN_STACK_CONNECTIONOPEN_RESP response;
    ConnProtBuildConnectionOpenRsp(requestId, ConnProtoMessageStatus(result), cfgId, responsePort,
                                   responseClientPort, &response);
    Connsvc_USB_WriteQueuePushWait(*device, reinterpret_cast<const uint8_t*>(&response), sizeof response);
}

// A phone-chosen id that names another rule of the device would make that rule unreachable.
bool idTaken(const ConnsvcUsbDevicePtr& device, uint32_t cfgId, uint32_t replacedId)
{
    // Only the low 16 bits count as the id: 0x10005 is tested as 5. Id 0 asks the daemon to choose
    // and so is never taken. The rule that this request replaces may keep its id; with no such
    // rule replacedId is 0, which cannot match because 0 has already been ruled out.
    const uint16_t id = static_cast<uint16_t>(cfgId);
    return id != 0 && id != replacedId && Connsvc_Data_ConfigIdUsed(device, id);
}

void traceFailedOpen(const _CONN_CONNECTION_PARAM& param)
{
    CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "connection open failed: port %u cport %u", param.Port,
                    param.ClientPort);
}


// A slot for one more stream of the phone's CONNECTs, if its device has room.
bool takePhoneStream(_CONNSVC_USB_DEVICE& device)
{
    // Test and increment must be one step, since the count can change on other threads. With a
    // limit of 4 and 3 held, two callers may both read 3, but just one exchange succeeds; the
    // other gets the fresh value 4 in held, goes round again and is refused. A true result means
    // that the caller owns one count and must see that it is given back.
    uint32_t held = device.PhoneStreamCount.load();
    do {
        if (held >= settings().TcpConnectStreamMaxCount)
            return false;
    } while (!device.PhoneStreamCount.compare_exchange_weak(held, held + 1));
    return true;
}

} // namespace

// The phone may reach just the desktop ports listed in the settings; an empty list refuses every
// port. The range test has to come before the cast: 65616 would be cut to 80 and pass as port 80.
bool Connsvc_USB_PhoneForwardPortAllowed(uint32_t port)
{
    const std::vector<uint16_t>& allowed = settings().PhoneForwardPorts;
    return port <= 0xFFFF && std::find(allowed.begin(), allowed.end(), uint16_t(port)) != allowed.end();
}

// Once the record has been read, exactly one answer goes out, whatever the protocol handler
// returned. The handlers fill in the id and ports and never answer by themselves, so a new error
// path in them needs no more than a negative return.
long Connsvc_USB_ConnectionOpenReqHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message, uint32_t length)
{
    _CONN_STACK_CONNECTIONOPEN_REQ request;
    if (!readRecord(message, length, &request))
        return answerShort(device, message, length);
    // These stay 0 when a handler fails before it has made a rule. The answer then carries the id
    // from the request and zero ports.
    uint32_t cfgId = 0;
    uint32_t responsePort = 0;
    uint32_t responseClientPort = 0;
    long result = CONN_STATUS_SUCCESS;
    switch (request.ConnParam.Protocol) {
    case CONN_PROTOCOL_UDP:
        result = Connsvc_USB_ConnectionOpenUdpReqHandler(device, &request, &cfgId, &responsePort, &responseClientPort);
        break;
    case CONN_PROTOCOL_TCP:
        result = Connsvc_USB_ConnectionOpenTcpReqHandler(device, &request, &cfgId, &responsePort, &responseClientPort);
        break;
    default:
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Unknown connection message Protocol Protocol : %u",
                        request.ConnParam.Protocol);
        result = CONN_ERROR_UNSUPPORTED;
        break;
    }
    // A rule made for CfgId 0 takes the daemon's next id: the phone learns it here.
    answerOpen(device, request.Head.RequestId, result, cfgId ? cfgId : request.CfgId, responsePort,
               responseClientPort);
    return result;
}

// Makes a TCP rule from the phone's request. A LISTEN rule starts accepting local clients at once;
// a CONNECT rule is merely registered here, and its streams come later, one for each CONNECT
// request that names its id.
long Connsvc_USB_ConnectionOpenTcpReqHandler(const ConnsvcUsbDevicePtr& device,
                                             const _CONN_STACK_CONNECTIONOPEN_REQ* request, uint32_t* cfgId,
                                             uint32_t* responsePort, uint32_t* responseClientPort)
{
    const _CONN_CONNECTION_PARAM& param = request->ConnParam;
    CONNECTION_TYPE type;
    switch (param.Operation) {
    case CONN_OPERATION_LISTEN: type = CONNECTION_TYPE_LISTEN; break;
    case CONN_OPERATION_CONNECT: type = CONNECTION_TYPE_CONNECT; break;
    default:
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Unknown Tcp connection message operation Operation : %u",
                        param.Operation);
        return CONN_ERROR_UNSUPPORTED;
    }
    // Tested before anything is looked up or created, so a refused port leaves no rule behind and
    // does not disturb an existing one.
    if (!Connsvc_USB_PhoneForwardPortAllowed(param.Port)) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Phone forward to port %u refused", param.Port);
        return CONN_ERROR_NOT_SUPPORTED;
    }
    // An earlier rule for the same parameters is looked up first, because its id is the one id in
    // use that this request may name. Any other id in use ends the request.
    const ConnsvcTcpConfigPtr previous = Connsvc_Data_Tcp_ConfigFindPrev(device, &param);
    if (idTaken(device, request->CfgId, previous ? previous->CfgId : 0)) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "CfgId %u names another rule", request->CfgId);
        return CONN_ERROR_FAILURE;
    }
    ConnsvcTcpConfigPtr config;
    // The id is cut to 16 bits exactly as in idTaken, so the id that was tested is the id the rule
    // gets.
    long status = Connsvc_Data_Tcp_ConfigCreate(type, &param, device, int(uint16_t(request->CfgId)), &config);
    if (status < 0) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Connsvc_Data_Tcp_ConfigCreate failed. status : %ld", status);
        return status;
    }
    *cfgId = config->CfgId;
    // The id is handed out before accepting is tried, so even the answer to a failed accept names
    // the rule's real id. The rule is registered before the first local client can be accepted for
    // it.
    Connsvc_Data_Tcp_ConfigAdd(config);
    if (type == CONNECTION_TYPE_LISTEN) {
        status = Connsvc_Data_Tcp_Accept(config);
        if (status < 0) {
            CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Connsvc_Data_Tcp_Accept fail. Status : %ld", status);
            traceFailedOpen(config->ConnParam);
            return status;
        }
    }
    *responsePort = config->ResponsePort.load();
    *responseClientPort = 0;
    return CONN_STATUS_SUCCESS;
}

// Makes a UDP rule. LISTEN and BIDIRECTIONAL bind their desktop socket here, so a port that cannot
// be bound fails the open itself. A CONNECT rule gets no socket yet: Connsvc_USB_DataUdpReqHandler
// makes one when a datagram from a new phone port arrives.
long Connsvc_USB_ConnectionOpenUdpReqHandler(const ConnsvcUsbDevicePtr& device,
                                             const _CONN_STACK_CONNECTIONOPEN_REQ* request, uint32_t* cfgId,
                                             uint32_t* responsePort, uint32_t* responseClientPort)
{
    const _CONN_CONNECTION_PARAM& param = request->ConnParam;
    CONNECTION_TYPE type;
    uint32_t desktopPort = param.Port;
    switch (param.Operation) {
    case CONN_OPERATION_LISTEN: type = CONNECTION_TYPE_LISTEN; break;
    case CONN_OPERATION_CONNECT: type = CONNECTION_TYPE_CONNECT; break;
    // For this operation the desktop side is ClientPort, not Port. The permission test and the
    // bind below both use desktopPort, so they always concern the same port.
    case CONN_OPERATION_BIDIRECTIONAL:
        type = CONNECTION_TYPE_BIDIRECTIONAL;
        desktopPort = param.ClientPort;
        break;
    default:
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Unknown Udp connection message operation Operation : %u",
                        param.Operation);
        return CONN_ERROR_UNSUPPORTED;
    }
    if (!Connsvc_USB_PhoneForwardPortAllowed(desktopPort)) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Phone forward to port %u refused", desktopPort);
        return CONN_ERROR_NOT_SUPPORTED;
    }
    const ConnsvcUdpConfigPtr previous = Connsvc_Data_Udp_ConfigFindPrev(device, &param);
    if (idTaken(device, request->CfgId, previous ? previous->CfgId : 0)) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "CfgId %u names another rule", request->CfgId);
        return CONN_ERROR_FAILURE;
    }
    ConnsvcUdpConfigPtr config;
    long status = Connsvc_Data_Udp_ConfigCreate(type, &param, device, int(uint16_t(request->CfgId)), &config);
    if (status < 0) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Connsvc_Data_Udp_ConfigCreate failed. status : %ld", status);
        traceFailedOpen(param);
        return status;
    }
    // Set before the rule is added to the lists, so whoever finds it there already sees the flag.
    config->bPhoneOpened = true;
    uint32_t localPort = 0;
    if (type != CONNECTION_TYPE_CONNECT) {
        ConnsvcUdpConnectionPtr connection;
        status = Connsvc_Data_Udp_ConnectionCreate(device, config, static_cast<uint16_t>(desktopPort), &connection);
        if (status < 0) {
            CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Connsvc_Data_Udp_ConnectionNew failed. status : %ld", status);
            // The rule has not been added yet at this point, so it is discarded rather than
            // closed. That is why the socket is created before Connsvc_Data_Udp_ConfigAdd.
            Connsvc_Data_Udp_ConfigDiscard(config);
            traceFailedOpen(param);
            return status;
        }
        // The lock covers the use of the socket pointer. The error_code overload is used so that a
        // failure gives port 0 instead of an exception on the phone's read thread.
        std::lock_guard<std::mutex> lock(connection->UdpSocket.Lock);
        boost::system::error_code error;
        localPort = connection->UdpSocket.pUdpSocket->local_endpoint(error).port();
    }
    Connsvc_Data_Udp_ConfigAdd(config);
    // At most one of the two ports is filled. With a socket bound at 5000, LISTEN answers 5000 and
    // 0, BIDIRECTIONAL answers 0 and 5000, and CONNECT, which has no socket yet, answers 0 and 0.
    config->ResponsePort = type == CONNECTION_TYPE_LISTEN ? localPort : 0;
    config->ResponseClientPort = type == CONNECTION_TYPE_BIDIRECTIONAL ? localPort : 0;
    *cfgId = config->CfgId;
    *responsePort = config->ResponsePort.load();
    *responseClientPort = config->ResponseClientPort.load();
    return CONN_STATUS_SUCCESS;
}

// The request carries no protocol that is looked at here: the id is searched among the TCP rules
// first and among the UDP rules only if none matches. An id found in neither is still answered,
// with the status made from CONN_ERROR_NOT_FOUND.
long Connsvc_USB_ConnectionCloseReqHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message,
                                           uint32_t length)
{
    _CONN_STACK_CONNECTIONCLOSE_REQ request;
    if (!readRecord(message, length, &request))
        return answerShort(device, message, length);
    const uint16_t cfgId = static_cast<uint16_t>(request.CfgId);
    long result = CONN_STATUS_SUCCESS;
    if (ConnsvcTcpConfigPtr tcp = Connsvc_Data_Tcp_ConfigFind(device, cfgId)) {
        result = Connsvc_USB_ConnectionCloseTcpReqHandler(device, tcp, &request);
    } else {
        CONN_TRACE(kArea, TRACE_LEVEL_VERBOSE, "Can not find DataTcpConfig. CfgId : %u", request.CfgId);
        if (ConnsvcUdpConfigPtr udp = Connsvc_Data_Udp_ConfigFind(device, cfgId)) {
            result = Connsvc_USB_ConnectionCloseUdpReqHandler(device, udp, &request);
        } else {
            CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "Can not find DataConfig both Protocol. CfgId : %u",
                            request.CfgId);
            result = CONN_ERROR_NOT_FOUND;
        }
    }
    _CONN_STACK_CONNECTIONCLOSE_RESP response;
    ConnProtBuildConnectionCloseRsp(request.Head.RequestId, ConnProtoMessageStatus(result), &response);
    Connsvc_USB_WriteQueuePushWait(*device, reinterpret_cast<const uint8_t*>(&response), sizeof response);
    return result;
}

// Closes by the device and id stored in the rule that was found, so the remaining fields of the
// request have no say in what is closed.
long Connsvc_USB_ConnectionCloseTcpReqHandler(const ConnsvcUsbDevicePtr&, const ConnsvcTcpConfigPtr& config,
                                              const _CONN_STACK_CONNECTIONCLOSE_REQ*)
{
    Connsvc_Data_Tcp_ConfigClose(config->UsbDevice, static_cast<uint16_t>(config->CfgId));
    return CONN_STATUS_SUCCESS;
}

long Connsvc_USB_ConnectionCloseUdpReqHandler(const ConnsvcUsbDevicePtr&, const ConnsvcUdpConfigPtr& config,
                                              const _CONN_STACK_CONNECTIONCLOSE_REQ*)
{
    Connsvc_Data_Udp_ConfigClose(config->UsbDevice, static_cast<uint16_t>(config->CfgId));
    return CONN_STATUS_SUCCESS;
}

// Opens one stream of a connect rule. The handler checks the rule, takes a stream slot, creates
// the connection and starts the local connect, then returns without an answer if the connect is
// under way; the callback answers later. Failures known at once are answered before the return.
// Each path must answer the request once, or the phone keeps waiting or gets two responses.
long Connsvc_USB_ConnectReqHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message, uint32_t length)
{
    _CONN_STACK_CONNECT_REQ request;
    if (!readRecord(message, length, &request))
        return answerShort(device, message, length);
    // The text comes from the phone and may fill the whole array without a terminator. It is used
    // as a C string below, in the trace and by Connsvc_Data_SetAddress.
    request.IpAddr[sizeof request.IpAddr - 1] = '\0';
    CONN_TRACE(kArea, TRACE_LEVEL_INFO, "MessageType %u, RequestId %u, CfgId %u, IpAddr %s, Port %u",
               request.Head.MessageType, request.Head.RequestId, request.CfgId, request.IpAddr, request.Port);
    const ConnsvcTcpConfigPtr config = Connsvc_Data_Tcp_ConfigFind(device, static_cast<uint16_t>(request.CfgId));
    long status = CONN_STATUS_SUCCESS;
    if (!config) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "Tcp config not found (cfgid:%u)", request.CfgId);
        status = CONN_ERROR_INVALID_PARAMETER;
    } else if (config->Type != CONNECTION_TYPE_CONNECT) {
        // Only a connect rule connects out, and only to its own port.
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "Tcp config is no connect rule (cfgid:%u)", request.CfgId);
        status = CONN_ERROR_UNSUPPORTED;
    }
    // The slot is taken before the connection exists, so that a phone at its limit costs no
    // connection object. From here on, a status of CONN_STATUS_SUCCESS implies that a slot is
    // held.
    if (status == CONN_STATUS_SUCCESS && !takePhoneStream(*device)) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "No room for a tcp stream of the phone (cfgid:%u): %u streams open",
                        request.CfgId, settings().TcpConnectStreamMaxCount);
        // A full device is told apart from other failures by ENOBUFS as the network error. This
        // path answers for itself and returns, so that the common failure answer at the end is not
        // sent as well.
        Connsvc_USB_ConnectResponseSend(device, &request, CONN_MSG_STATUS_FAILURE, ENOBUFS, "127.0.0.1", 0);
        return CONN_STATUS_SUCCESS;
    }
    ConnsvcTcpConnectionPtr connection;
    if (status == CONN_STATUS_SUCCESS) {
        status = Connsvc_Data_Tcp_ConnectionNew(device, config, &connection);
        if (status < 0) {
            // No connection was made that could stand for the slot, so it is given back by hand.
            // Without this, each failure would lower the device's usable limit by one for good.
            --device->PhoneStreamCount;
            CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Connsvc_Data_Tcp_ConnectionNew fail. status : %ld", status);
        } else {
            // Marks the connection as one that was counted in PhoneStreamCount, which sets it
            // apart from streams that never took a slot.
            connection->bPhoneStream = true;
        }
    }
    if (status == CONN_STATUS_SUCCESS) {
        // The callback can run on the completion thread after this handler has returned, so it
        // captures the device and connection pointers and a copy of the request by value. A
        // reference to the local record, or a pointer into the message, would be dangling by then.
        status = Connsvc_Data_Tcp_Connect(connection, [device, connection, request](long result, int networkError) {
            if (result < 0) {
                CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "Connsvc_Data_Tcp_Connect fail. status : %ld nwerror : %d",
                                result, networkError);
                Connsvc_USB_ConnectResponseSend(device, &request, ConnProtoMessageStatus(result), networkError,
                                                "127.0.0.1", 0);
                Connsvc_Data_Tcp_ConnectionDelete(connection.get(), false);
                return;
            }
            // The destination is filled in before the connection is added to the rule's list, so
            // that nobody can find the stream there with an empty address.
            Connsvc_Data_SetAddress(&connection->Dest, request.IpAddr, int(request.Port), 0);
            // The rule may have been closed from the read thread while the connect was in
            // progress. The add then fails, and the stream that did connect is dropped, with a
            // failure answer whose network error is 0 because the network was not the cause.
            if (!Connsvc_Data_Tcp_ConnectionAdd(connection)) {
                CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "Tcp config closed while connecting (cfgid:%u)",
                                request.CfgId);
                Connsvc_USB_ConnectResponseSend(device, &request, CONN_MSG_STATUS_FAILURE, 0, "127.0.0.1", 0);
                Connsvc_Data_Tcp_ConnectionDelete(connection.get(), false);
                return;
            }
            // The order matters: the stream is in the list before the phone hears of it, so a DATA
            // request sent right after the answer finds it; and reading starts only after the
            // answer is queued, so local data does not run ahead of it.
            Connsvc_USB_ConnectResponseSend(device, &request, CONN_MSG_STATUS_SUCCESS, 0, connection->Src.IpAddr,
                                            connection->Src.Port);
            if (Connsvc_Data_Tcp_StartReading(connection) < 0) {
                // Connsvc_Data_Tcp_ConnectionRemove is called with the rule's list lock held, here
                // as in the disconnect handler. The phone has already been told of success, so no
                // second answer is sent.
                std::lock_guard<std::mutex> lock(connection->DataConfig->ConnTcpListLock);
                Connsvc_Data_Tcp_ConnectionRemove(connection);
            }
        });
        if (status < 0)
            CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "Connsvc_Data_Tcp_Connect fail. status : %ld nwerror : %d",
                            status, 0);
    }
    // Answers what failed on the read thread: no such rule, a wrong rule type, no connection, or a
    // connect that could not be started. Failures of a connect that did start are answered in the
    // callback.
    if (status < 0)
        Connsvc_USB_ConnectResponseSend(device, &request, ConnProtoMessageStatus(status), 0, "127.0.0.1", 0);
    return status < 0 ? status : CONN_STATUS_SUCCESS;
}

// Takes the request id and CfgId from the request, so that the phone can match the answer. The
// address length is bounded by CONN_IPADDR_SIZE - 1, which leaves room for a terminator in a field
// of that size.
long Connsvc_USB_ConnectResponseSend(const ConnsvcUsbDevicePtr& device, const _CONN_STACK_CONNECT_REQ* request,
                                     uint32_t status, int32_t networkError, const char* address, uint32_t port)
{
    _CONN_STACK_CONNECT_RESP response;
    ConnProtBuildConnectRsp(request->Head.RequestId, status, networkError, request->CfgId, address,
                            uint32_t(strnlen(address, CONN_IPADDR_SIZE - 1)), port, &response);
    Connsvc_USB_WriteQueuePushWait(*device, reinterpret_cast<const uint8_t*>(&response), sizeof response);
    return CONN_STATUS_SUCCESS;
}

// Ends one stream, named by its rule's id and its port. The rule itself stays and can carry
// further streams.
long Connsvc_USB_DisconnectReqHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message, uint32_t length)
{
    _CONN_STACK_DISCONNECT_REQ request;
    if (!readRecord(message, length, &request))
        return answerShort(device, message, length);
    request.IpAddr[sizeof request.IpAddr - 1] = '\0';
    CONN_TRACE(kArea, TRACE_LEVEL_INFO, "MessageType %u, RequestId %u, CfgId %u, IpAddr %s, Port %u",
               request.Head.MessageType, request.Head.RequestId, request.CfgId, request.IpAddr, request.Port);
    const ConnsvcTcpConfigPtr config = Connsvc_Data_Tcp_ConfigFind(device, static_cast<uint16_t>(request.CfgId));
    ConnsvcTcpConnectionPtr connection;
    if (!config)
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "Tcp config not found (cfgid:%u)", request.CfgId);
    else if (!(connection = Connsvc_Data_Tcp_ConnectionFind(config, static_cast<uint16_t>(request.Port))))
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "Data connection not found (port:%u)", request.Port);
    if (!connection) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "ConnSvc_Data_Disconnect failed");
        // A stream that is already gone is an ordinary case, for instance when the local side
        // closed first. The phone is told of the failure, while the handler reports success
        // because the message itself was handled.
        Connsvc_USB_DisconnectResponseSend(device, request.Head.RequestId, CONN_MSG_STATUS_FAILURE);
        return CONN_STATUS_SUCCESS;
    }
    // Set before the stream leaves the list, so a thread that still holds it sees that it is
    // closing. Connsvc_USB_DataTcpReqHandler takes data just in the connected and forwarding
    // states and so refuses it from now on.
    connection->State = CONNSVC_DATA_STATE_CLOSING;
    {
        // The inner block frees the list lock before the connection is deleted and accepting
        // resumes; the lock is needed for the removal alone.
        std::lock_guard<std::mutex> lock(config->ConnTcpListLock);
        Connsvc_Data_Tcp_ConnectionRemove(connection);
    }
    // The flag first: of this test and the last write completion, whichever comes
    // second closes. A write in progress or queued keeps bSending set.
    connection->bDeleteFlag = true;
    if (!connection->bSending.load())
        Connsvc_Data_Tcp_ConnectionDelete(connection.get(), false);
    // A rule paused at its limit must not stay paused once the phone closed streams.
    Connsvc_Data_Tcp_AcceptResume(config);
    // Sent last, so that once the phone reads success the stream is already off the rule's list.
    Connsvc_USB_DisconnectResponseSend(device, request.Head.RequestId, CONN_MSG_STATUS_SUCCESS);
    return CONN_STATUS_SUCCESS;
}

long Connsvc_USB_DisconnectResponseSend(const ConnsvcUsbDevicePtr& device, uint32_t requestId, uint32_t status)
{
    _CONN_STACK_DISCONNECT_RESP response;
    ConnProtBuildDisconnectRsp(requestId, status, &response);
    Connsvc_USB_WriteQueuePushWait(*device, reinterpret_cast<const uint8_t*>(&response), sizeof response);
    return CONN_STATUS_SUCCESS;
}

// Takes one DATA message from the phone, checks it, copies it and passes the copy to the handler
// for its protocol. No answer is sent from here; a message that fails the check is dropped.
long Connsvc_USB_DataReqHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message, uint32_t length)
{
    uint32_t dataOffset = 0;
    uint32_t dataLength = 0;
    // Must stay first: the reads of Protocol, CfgId and the ports, here and in the two handlers,
    // go by fixed offsets and test no length themselves.
    if (!Connsvc_Data_CheckDataRequest(message, length, &dataOffset, &dataLength))
        return CONN_ERROR_INVALID_PARAMETER;
    // The write to the local socket can outlast this call, while the message belongs to the
    // caller, so the data needs an owner of its own. The whole message is copied, header included,
    // since the handlers read their fields from the copy. With nothrow, a shortage of memory costs
    // this one message and does not throw through the read thread.
    ConnsvcDataBuffer copy(new (std::nothrow) uint8_t[length]);
    if (!copy) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Alloc fail. continue USB Read");
        return CONN_ERROR_NO_MEMORY;
    }
    std::memcpy(copy.get(), message, length);
    const uint32_t protocol = ConnProtReadU32(message, offsetof(_CONN_STACK_DATA_REQ, Protocol));
    switch (protocol) {
    case CONN_PROTOCOL_UDP:
        return Connsvc_USB_DataUdpReqHandler(device, std::move(copy), length);
    case CONN_PROTOCOL_TCP:
        return Connsvc_USB_DataTcpReqHandler(device, std::move(copy), length);
    default:
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "Unknown protocol (%u)", protocol);
        // The copy is freed on return, and success is reported, so an unknown protocol merely
        // loses its message.
        return CONN_STATUS_SUCCESS;
    }
}

// Owns the request buffer: each early return frees it, and a stream that can take data has it
// moved on to Connsvc_Data_Tcp_SendStartPacket.
long Connsvc_USB_DataTcpReqHandler(const ConnsvcUsbDevicePtr& device, ConnsvcDataBuffer request, uint32_t length)
{
    const uint32_t cfgId = ConnProtReadU32(request.get(), offsetof(_CONN_STACK_DATA_REQ, CfgId));
    const uint32_t destPort = ConnProtReadU32(request.get(), offsetof(_CONN_STACK_DATA_REQ, DestPort));
    const ConnsvcTcpConfigPtr config = Connsvc_Data_Tcp_ConfigFind(device, static_cast<uint16_t>(cfgId));
    if (!config) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "config not found (%u)", cfgId);
        return CONN_ERROR_INVALID_PARAMETER;
    }
    // The stream is named by its rule and its id together, never by the id alone.
    const ConnsvcTcpConnectionPtr connection = Connsvc_Data_Tcp_ConnectionFind(config, static_cast<uint16_t>(destPort));
    // The lookup used just the low 16 bits, so destPort 65616 could have found the stream with id
    // 80. The range test turns that match down.
    if (!connection || destPort > 0xFFFF) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "connection not found (%u)", destPort);
        return CONN_ERROR_INVALID_PARAMETER;
    }
    // A stream still waiting for its local client, or for the phone's answer to
    // its CONNECT, has nothing to write to: as for a stream the rule lacks.
    const uint32_t state = connection->State.load();
    if (state != CONNSVC_DATA_STATE_CONNECTED && state != CONNSVC_DATA_STATE_FORWARDING) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "connection not forwarding (%u, state %u)", destPort, state);
        return CONN_ERROR_INVALID_PARAMETER;
    }
    // The buffer is moved away here, so header fields must be read before this line.
    const long status = Connsvc_Data_Tcp_SendStartPacket(connection, std::move(request), length);
    if (status < 0)
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Connsvc_Data_Tcp_SendStartPacket F %ld", status);
    return status;
}

// Sends one phone datagram to the desktop. An existing flow for the phone's port is used if there
// is one; otherwise one is created, for a connect rule only after the datagram and the flow limit
// have been checked.
long Connsvc_USB_DataUdpReqHandler(const ConnsvcUsbDevicePtr& device, ConnsvcDataBuffer request, uint32_t length)
{
    const uint32_t cfgId = ConnProtReadU32(request.get(), offsetof(_CONN_STACK_DATA_REQ, CfgId));
    const uint32_t destPort = ConnProtReadU32(request.get(), offsetof(_CONN_STACK_DATA_REQ, DestPort));
    const ConnsvcUdpConfigPtr config = Connsvc_Data_Udp_ConfigFind(device, static_cast<uint16_t>(cfgId));
    if (!config) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "config not found (%u)", cfgId);
        return CONN_ERROR_INVALID_PARAMETER;
    }
    // Tested before any lookup, because the port may become that of a new flow below: a value
    // above 0xFFFF would be cut to some other port.
    if (destPort == 0 || destPort > 0xFFFF) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "connection port invalid (%u)", destPort);
        return CONN_ERROR_INVALID_PARAMETER;
    }
    const uint16_t port = static_cast<uint16_t>(destPort);
    // Looks through the device first and then through the rule; a new flow is made only when both
    // searches find nothing.
    ConnsvcUdpConnectionPtr connection = Connsvc_Data_Udp_ConnectionFind(device, port);
    if (!connection)
        connection = Connsvc_Data_Udp_ConnectionFind(config, port);
    if (!connection) {
        // A socket bound at the phone's port for good is a forward like any other.
        if (config->Type != CONNECTION_TYPE_CONNECT && !Connsvc_USB_PhoneForwardPortAllowed(port)) {
            CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Phone forward to port %u refused", unsigned(port));
            return CONN_ERROR_NOT_SUPPORTED;
        }
        // Each new phone port of a connect rule takes a socket and an id: none for a
        // datagram that could not be sent anyway, and only as many as the limit.
        if (config->Type == CONNECTION_TYPE_CONNECT) {
            if (!Connsvc_Data_Udp_FirstDatagramAllowed(*config, request.get(), length)) {
                CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "Phone datagram to port %u refused (port %u)",
                                ConnProtReadU32(request.get(), offsetof(_CONN_STACK_DATA_REQ, SrcPort)),
                                unsigned(port));
                // The answer is built from the request's own header, so it must be sent while the
                // buffer is still held. EACCES marks a refused datagram and ENOBUFS, below, a lack
                // of room, so the phone can tell the two apart.
                Connsvc_Data_Udp_AnswerData(device, request.get(), CONN_MSG_STATUS_FAILURE, EACCES);
                return CONN_STATUS_SUCCESS;
            }
            if (!Connsvc_Data_Udp_ConnectFlowRoom(device)) {
                CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "No room for a udp flow of port %u: %u flows busy",
                                unsigned(port), settings().UdpConnectFlowMaxCount);
                Connsvc_Data_Udp_AnswerData(device, request.get(), CONN_MSG_STATUS_FAILURE, ENOBUFS);
                return CONN_STATUS_SUCCESS;
            }
        }
        const long status = Connsvc_Data_Udp_ConnectionCreate(device, config, port, &connection);
        // Success without a connection is treated as a failure too, since the send below needs
        // one; it is then returned as CONN_ERROR_FAILURE so that the caller does not see success.
        if (status < 0 || !connection) {
            CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "connection new failed(%ld)", status);
            return status < 0 ? status : CONN_ERROR_FAILURE;
        }
    }
    // Counted before the send is started, so the number includes datagrams whose start then fails,
    // but none of those refused above.
    ++g_ConnsvcGlobal.Service.UdpPreQueuePushCount;
    const long status = Connsvc_Data_Udp_SendStartPacket(connection, std::move(request), length);
    if (status < 0)
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Connsvc_Data_Udp_SendStartPacket F %ld", status);
    return status;
}
