// Message builders: pure functions of their arguments apart from the request
// id counter.
#include "modules/protocol/conn_prot_build.h"

#include "modules/trace/qxtrace.h"

#include <algorithm>
#include <cstring>

namespace {

// Fills the protocol's request, response and indication records in memory the caller owns; nothing
// is sent from here. A builder clears the record, writes the body fields and has the header built
// for the message id and length. Requests draw a new RequestId and return it, so the caller can
// match the answer; responses carry the RequestId and status they are given; indications draw no
// id. Messages without body fields of their own go through buildBareRequest or
// ConnProtBuildCommonRsp. The text helpers write no padding or terminator, so clearing must come
// first.
void copyText(char* field, uint32_t fieldSize, const char* text, uint32_t length)
{
    // A null text or zero length leaves the field as the caller cleared it. Longer text is cut at
    // fieldSize, and text that fills the field has no terminator, so readers must bound their
    // reads by the field size.
    if (text && length)
        std::memcpy(field, text, std::min(length, fieldSize));
}

// Unlike copyText, this keeps the last byte of the field free: at most fieldSize - 1 characters
// are copied, and the zero already in the cleared record ends them. For a 32-byte field, a
// 40-character text is cut to 31. The text needs a terminator only if it is shorter than that
// limit.
void copyTerminated(char* field, uint32_t fieldSize, const char* text)
{
    if (text)
        std::memcpy(field, text, strnlen(text, fieldSize - 1));
}

// Does not clear the record, so body fields may be written before it is called. The length is a
// parameter because a message can be longer than its record, as a data request with its payload
// is. Each call uses up one id, so call it once for each message.
uint32_t buildRequestHead(uint32_t messageId, uint32_t messageLength, _CONN_STACK_COMMON_REQUEST* head)
{
    head->MessageType = CONN_MSG_TYPE_REQUEST;
    head->RequestId = GenerateRequestId();
    ConnProtBuildHeader(messageId, messageLength, &head->StackHeader);
    return head->RequestId;
}

// The cleared size and the length in the header are both those of the common request. This
// therefore suits only messages that add nothing to it; a request with body fields needs its own
// memset and buildRequestHead, as in ConnProtBuildSetModeReq.
uint32_t buildBareRequest(uint32_t messageId, _CONN_STACK_COMMON_REQUEST* record)
{
    std::memset(record, 0, sizeof *record);
    return buildRequestHead(messageId, sizeof *record, record);
}

// The RequestId must be the one from the request being answered, since the requester finds its
// waiting call by that number. No new id is drawn here.
void fillResponseHead(uint32_t messageId, uint32_t messageLength, uint32_t requestId, uint32_t status,
                      __CONN_STACK_COMMON_RESPONSE* head)
{
    head->MessageType = CONN_MSG_TYPE_RESPONSE;
    head->RequestId = requestId;
    head->Status = status;
    ConnProtBuildHeader(messageId, messageLength, &head->StackHeader);
}

// Copies field by field because the configuration in memory and the one on the wire are separate
// types. A setting added to both must be added here too, or it goes out as the zero left by the
// memset.
void toWire(const _CONN_CONFIGURATION& config, _CONN_WIRE_CONFIGURATION* wire)
{
    // The wire field has 16 bits, so only the low half of a larger value survives: 0x10002 would
    // go out as 2.
    wire->UsbDeviceOsType = static_cast<uint16_t>(config.UsbDeviceOsType);
    wire->KeepAliveTimeoutMS = config.KeepAliveTimeoutMS;
    wire->UsbBufferSize = config.UsbBufferSize;
    wire->SocketBufferSize = config.SocketBufferSize;
    wire->UsbWriteQueueSize = config.UsbWriteQueueSize;
    wire->UsbReadQueueSize = config.UsbReadQueueSize;
    wire->TcpSocketSendBufSize = config.TcpSocketSendBufSize;
    wire->TcpSocketRecvBufSize = config.TcpSocketRecvBufSize;
    wire->UdpSocketSendBufSize = config.UdpSocketSendBufSize;
    wire->UdpSocketRecvBufSize = config.UdpSocketRecvBufSize;
    wire->UsbTcpSendingBytesHigh = config.UsbTcpSendingBytesHigh;
    wire->UsbTcpSendingBytesLow = config.UsbTcpSendingBytesLow;
    wire->UsbUdpSendingBytesHigh = config.UsbUdpSendingBytesHigh;
    wire->UsbUdpSendingBytesLow = config.UsbUdpSendingBytesLow;
}

// Takes the wire form, so the trace shows the values as sent, after any narrowing in toWire. The
// casts give the variadic call the unsigned int that %u expects.
void traceConfig(const _CONN_WIRE_CONFIGURATION& c)
{
    CONN_TRACE(CONNSVC_AREA_GENERAL, TRACE_LEVEL_VERBOSE,
               "UsbDeviceOsType %u KeepAliveTimeoutMS %u UsbBufferSize %u SocketBufferSize %u "
               "UsbWriteQueueSize %u UsbReadQueueSize %u",
               unsigned(c.UsbDeviceOsType), unsigned(c.KeepAliveTimeoutMS), unsigned(c.UsbBufferSize),
               unsigned(c.SocketBufferSize), unsigned(c.UsbWriteQueueSize), unsigned(c.UsbReadQueueSize));
    CONN_TRACE(CONNSVC_AREA_GENERAL, TRACE_LEVEL_VERBOSE,
               "TcpSocketSendBufSize %u TcpSocketRecvBufSize %u UdpSocketSendBufSize %u UdpSocketRecvBufSize %u "
               "UsbTcpSendingBytesHigh %u UsbTcpSendingBytesLow %u UsbUdpSendingBytesHigh %u "
               "UsbUdpSendingBytesLow %u",
               unsigned(c.TcpSocketSendBufSize), unsigned(c.TcpSocketRecvBufSize), unsigned(c.UdpSocketSendBufSize),
               unsigned(c.UdpSocketRecvBufSize), unsigned(c.UsbTcpSendingBytesHigh),
               unsigned(c.UsbTcpSendingBytesLow), unsigned(c.UsbUdpSendingBytesHigh),
               unsigned(c.UsbUdpSendingBytesLow));
}

// DEVICEADD, DEVICEREMOVE and the clients' DEVICE_ATTACHED share their front part.
template <typename Record>
void fillDeviceTexts(const char* suid, uint32_t suidLength, const char* modelName, uint32_t modelNameLength,
                     const char* serialNumber, uint32_t serialNumberLength, Record* record)
{
    copyText(record->Suid, CONN_SUID_SIZE, suid, suidLength);
    copyText(record->ModelName, CONN_NAME_SIZE, modelName, modelNameLength);
    copyText(record->iSerialNumber, CONN_NAME_SIZE, serialNumber, serialNumberLength);
}

// Vendor and product ids are written only together with a device path; without one they stay zero,
// even if the caller passed values. Id and State are written in either case.
template <typename Record>
void fillDeviceIdentity(const char* devicePath, uint32_t id, uint32_t state, uint16_t vendorId, uint16_t productId,
                        Record* record)
{
    if (devicePath) {
        record->UsbVendorId = vendorId;
        record->UsbProductId = productId;
        // Copies the full CONN_PATH_SIZE bytes without looking for a terminator, so devicePath
        // must point to a buffer of at least that size, not merely to a short string.
        std::memcpy(record->DevicePath, devicePath, CONN_PATH_SIZE);
    }
    record->Id = id;
    record->State = state;
}

} // namespace

// Clears and measures only the common response, so it serves answers that consist of a head and a
// status. Responses with body fields call fillResponseHead themselves, with the size of their own
// record.
void ConnProtBuildCommonRsp(uint32_t messageId, uint32_t requestId, uint32_t status,
                            __CONN_STACK_COMMON_RESPONSE* record)
{
    std::memset(record, 0, sizeof *record);
    fillResponseHead(messageId, sizeof *record, requestId, status, record);
}

uint32_t ConnProtBuildVersionReq(_CONN_STACK_VERSION_REQ* record)
{
    return buildBareRequest(CONN_MSG_VERSION, record);
}

uint32_t ConnProtBuildDeviceScanReq(_CONN_STACK_DEVICESCAN_REQ* record)
{
    return buildBareRequest(CONN_MSG_DEVICESCAN, record);
}

uint32_t ConnProtBuildDeviceInfoReq(_CONN_STACK_GETDEVICEINFO_REQ* record)
{
    return buildBareRequest(CONN_MSG_GETDEVICEINFO, record);
}

uint32_t ConnProtBuildKeepAliveReq(_CONN_STACK_KEEPALIVE_REQ* record)
{
    return buildBareRequest(CONN_MSG_KEEPALIVE, record);
}

uint32_t ConnProtBuildHostAttachedReq(_CONN_STACK_HOST_ATTACHED_REQ* record)
{
    return buildBareRequest(CONN_MSG_HOST_ATTACHED, record);
}

// The id is kept in a local so that it can be traced before it is returned; otherwise this is a
// bare request like the ones above.
uint32_t ConnProtBuildActivateConfigReq(_CONN_STACK_ACTIVATECONFIG_REQ* record)
{
    const uint32_t requestId = buildBareRequest(CONN_MSG_ACTIVATECONFIG, record);
    CONN_TRACE(CONNSVC_AREA_GENERAL, TRACE_LEVEL_VERBOSE, "ACTIVATECONFIG request RequestId %u", requestId);
    return requestId;
}

void ConnProtBuildDeviceScanRsp(uint32_t requestId, uint32_t status, _CONN_STACK_DEVICESCAN_RESP* record)
{
    ConnProtBuildCommonRsp(CONN_MSG_DEVICESCAN, requestId, status, record);
}

void ConnProtBuildSetModeRsp(uint32_t requestId, uint32_t status, _CONN_STACK_SETMODE_RESP* record)
{
    ConnProtBuildCommonRsp(CONN_MSG_SETMODE, requestId, status, record);
}

void ConnProtBuildKeepAliveRsp(uint32_t requestId, uint32_t status, _CONN_STACK_KEEPALIVE_RESP* record)
{
    ConnProtBuildCommonRsp(CONN_MSG_KEEPALIVE, requestId, status, record);
}

void ConnProtBuildHostAttachedRsp(uint32_t requestId, uint32_t status, _CONN_STACK_HOST_ATTACHED_RESP* record)
{
    ConnProtBuildCommonRsp(CONN_MSG_HOST_ATTACHED, requestId, status, record);
}

void ConnProtBuildActivateConfigRsp(uint32_t requestId, uint32_t status, _CONN_STACK_ACTIVATECONFIG_RESP* record)
{
    CONN_TRACE(CONNSVC_AREA_GENERAL, TRACE_LEVEL_VERBOSE, "ACTIVATECONFIG response RequestId %u Status %u",
               requestId, status);
    ConnProtBuildCommonRsp(CONN_MSG_ACTIVATECONFIG, requestId, status, record);
}

void ConnProtBuildConnectionCloseRsp(uint32_t requestId, uint32_t status, _CONN_STACK_CONNECTIONCLOSE_RESP* record)
{
    CONN_TRACE(CONNSVC_AREA_GENERAL, TRACE_LEVEL_VERBOSE, "CONNECTIONCLOSE response RequestId %u Status %u",
               requestId, status);
    ConnProtBuildCommonRsp(CONN_MSG_CONNECTIONCLOSE, requestId, status, record);
}

void ConnProtBuildDisconnectRsp(uint32_t requestId, uint32_t status, _CONN_STACK_DISCONNECT_RESP* record)
{
    CONN_TRACE(CONNSVC_AREA_GENERAL, TRACE_LEVEL_VERBOSE, "DISCONNECT response RequestId %u Status %u", requestId,
               status);
    ConnProtBuildCommonRsp(CONN_MSG_DISCONNECT, requestId, status, record);
}

// The body may be set before the head because buildRequestHead leaves the rest of the record
// alone. Moving the memset below the assignment would wipe Mode.
uint32_t ConnProtBuildSetModeReq(uint32_t mode, _CONN_STACK_SETMODE_REQ* record)
{
    std::memset(record, 0, sizeof *record);
    record->Mode = mode;
    return buildRequestHead(CONN_MSG_SETMODE, sizeof *record, &record->Head);
}

void ConnProtBuildVersionRsp(uint32_t requestId, uint32_t status, uint32_t major, uint32_t minor,
                             const char* version, _CONN_STACK_VERSION_RESP* record)
{
    std::memset(record, 0, sizeof *record);
    record->MajorVersion = major;
    record->MinorVersion = minor;
    // SWVersion is always left terminated: a version text that is too long loses its end, and a
    // null one gives an empty string.
    copyTerminated(record->SWVersion, sizeof record->SWVersion, version);
    fillResponseHead(CONN_MSG_VERSION, sizeof *record, requestId, status, &record->Head);
}

// The three texts come with explicit lengths and need no terminator. Each is cut at its field size
// on its own, and a null text leaves its field zero without failing the call, so the status is
// sent as given.
void ConnProtBuildDeviceInfoRsp(uint32_t requestId, uint32_t status, const char* suid, uint32_t suidLength,
                                const char* modelName, uint32_t modelNameLength, const char* fileVersion,
                                uint32_t fileVersionLength, _CONN_STACK_GETDEVICEINFO_RESP* record)
{
    std::memset(record, 0, sizeof *record);
    copyText(record->Suid, CONN_SUID_SIZE, suid, suidLength);
    copyText(record->ModelName, CONN_NAME_SIZE, modelName, modelNameLength);
    copyText(record->FileVersion, CONN_NAME_SIZE, fileVersion, fileVersionLength);
    fillResponseHead(CONN_MSG_GETDEVICEINFO, sizeof *record, requestId, status, &record->Head);
}

// config is dereferenced without a check and must not be null, in contrast to param in
// ConnProtBuildConnectionOpenReq, which may be.
uint32_t ConnProtBuildExchangeConfigReq(const _CONN_CONFIGURATION* config, _CONN_STACK_EXCHANGECONFIG_REQ* record)
{
    std::memset(record, 0, sizeof *record);
    toWire(*config, &record->Config);
    const uint32_t requestId = buildRequestHead(CONN_MSG_EXCHANGECONFIG, sizeof *record, &record->Head);
    CONN_TRACE(CONNSVC_AREA_GENERAL, TRACE_LEVEL_VERBOSE, "EXCHANGECONFIG request RequestId %u", requestId);
    traceConfig(record->Config);
    return requestId;
}

// Answers with a configuration of the same wire layout as the request, converted by the same
// toWire, so both sides' values can be compared field by field. Here too config must not be null,
// even when status reports a failure.
void ConnProtBuildExchangeConfigRsp(uint32_t requestId, uint32_t status, const _CONN_CONFIGURATION* config,
                                    _CONN_STACK_EXCHANGECONFIG_RESP* record)
{
    std::memset(record, 0, sizeof *record);
    toWire(*config, &record->Config);
    fillResponseHead(CONN_MSG_EXCHANGECONFIG, sizeof *record, requestId, status, &record->Head);
    CONN_TRACE(CONNSVC_AREA_GENERAL, TRACE_LEVEL_VERBOSE, "EXCHANGECONFIG response RequestId %u Status %u",
               requestId, status);
    traceConfig(record->Config);
}

uint32_t ConnProtBuildConnectionOpenReq(uint32_t cfgId, const char* suid, uint32_t suidLength,
                                        const _CONN_CONNECTION_PARAM* param, _CONN_STACK_CONNECTIONOPEN_REQ* record)
{
    std::memset(record, 0, sizeof *record);
    record->CfgId = cfgId;
    copyText(record->Suid, CONN_SUID_SIZE, suid, suidLength);
    // Without param the connection parameters stay zero, and the trace below then prints zeros for
    // them. The struct is copied whole, so the caller may release its own afterwards.
    if (param)
        record->ConnParam = *param;
    const uint32_t requestId = buildRequestHead(CONN_MSG_CONNECTIONOPEN, sizeof *record, &record->Head);
    const _CONN_CONNECTION_PARAM& p = record->ConnParam;
    // Suid is printed with a precision because copyText may have filled the field to its last
    // byte, and a plain %s would then read on into the following memory.
    CONN_TRACE(CONNSVC_AREA_GENERAL, TRACE_LEVEL_VERBOSE,
               "CONNECTIONOPEN request RequestId %u CfgId %u Suid %.64s Type %u Rev %u Size %u Operation %u "
               "IpFamily %u Protocol %u Port %u DynamicPort %u ClientPort %u",
               requestId, cfgId, record->Suid, unsigned(p.Type), unsigned(p.Rev), unsigned(p.Size),
               unsigned(p.Operation), unsigned(p.IpFamily), unsigned(p.Protocol), unsigned(p.Port),
               unsigned(p.DynamicPort), unsigned(p.ClientPort));
    return requestId;
}

// The ports are passed on as given whatever the status is, so a caller reporting a failure chooses
// what they hold.
void ConnProtBuildConnectionOpenRsp(uint32_t requestId, uint32_t status, uint32_t cfgId, uint32_t responsePort,
                                    uint32_t responseClientPort, _CONN_STACK_CONNECTIONOPEN_RESP* record)
{
    std::memset(record, 0, sizeof *record);
    record->CfgId = cfgId;
    record->ResponsePort = responsePort;
    record->ResponseClientPort = responseClientPort;
    fillResponseHead(CONN_MSG_CONNECTIONOPEN, sizeof *record, requestId, status, &record->Head);
    CONN_TRACE(CONNSVC_AREA_GENERAL, TRACE_LEVEL_VERBOSE,
               "CONNECTIONOPEN response RequestId %u Status %u CfgId %u ResponsePort %u ResponseClientPort %u",
               requestId, status, cfgId, responsePort, responseClientPort);
}

// The length argument is ignored: the Suid is read up to its terminator, or up to one byte less
// than the field. The stored text therefore always ends inside the field, which is what lets the
// trace use a plain %s. A caller with unterminated text must supply at least that many readable
// bytes.
uint32_t ConnProtBuildConnectionCloseReq(const char* suid, uint32_t /*suidLength*/, uint32_t cfgId,
                                         _CONN_STACK_CONNECTIONCLOSE_REQ* record)
{
    std::memset(record, 0, sizeof *record);
    copyTerminated(record->Suid, sizeof record->Suid, suid);
    record->CfgId = cfgId;
    const uint32_t requestId = buildRequestHead(CONN_MSG_CONNECTIONCLOSE, sizeof *record, &record->Head);
    CONN_TRACE(CONNSVC_AREA_GENERAL, TRACE_LEVEL_VERBOSE, "CONNECTIONCLOSE request RequestId %u Suid %s CfgId %u",
               requestId, record->Suid, cfgId);
    return requestId;
}

// Connect and disconnect requests share one record layout and differ only in the message id, which
// also picks the name in the trace. A field added for one of them is therefore sent with the other
// as well.
static uint32_t buildConnectOrDisconnect(uint32_t messageId, uint32_t cfgId, const char* ipAddr,
                                         uint32_t ipAddrLength, uint32_t port, _CONN_STACK_CONNECT_REQ* record)
{
    std::memset(record, 0, sizeof *record);
    record->CfgId = cfgId;
    // The address is text and may fill its field without a terminator, hence the bounded %.16s in
    // the trace.
    copyText(record->IpAddr, CONN_IPADDR_SIZE, ipAddr, ipAddrLength);
    record->Port = port;
    const uint32_t requestId = buildRequestHead(messageId, sizeof *record, &record->Head);
    CONN_TRACE(CONNSVC_AREA_GENERAL, TRACE_LEVEL_VERBOSE, "%s request RequestId %u CfgId %u IpAddr %.16s Port %u",
               messageId == CONN_MSG_CONNECT ? "CONNECT" : "DISCONNECT", requestId, cfgId, record->IpAddr, port);
    return requestId;
}

uint32_t ConnProtBuildConnectReq(uint32_t cfgId, const char* ipAddr, uint32_t ipAddrLength, uint32_t port,
                                 _CONN_STACK_CONNECT_REQ* record)
{
    return buildConnectOrDisconnect(CONN_MSG_CONNECT, cfgId, ipAddr, ipAddrLength, port, record);
}

uint32_t ConnProtBuildDisconnectReq(uint32_t cfgId, const char* ipAddr, uint32_t ipAddrLength, uint32_t port,
                                    _CONN_STACK_DISCONNECT_REQ* record)
{
    return buildConnectOrDisconnect(CONN_MSG_DISCONNECT, cfgId, ipAddr, ipAddrLength, port, record);
}

// Reports two results side by side: status goes into the head, while NwError is a signed value in
// the body. CfgId, address and port repeat what the caller passes, so the receiver can tell which
// connection is meant.
void ConnProtBuildConnectRsp(uint32_t requestId, uint32_t status, int32_t nwError, uint32_t cfgId,
                             const char* ipAddr, uint32_t ipAddrLength, uint32_t port,
                             _CONN_STACK_CONNECT_RESP* record)
{
    std::memset(record, 0, sizeof *record);
    record->NwError = nwError;
    record->CfgId = cfgId;
    copyText(record->IpAddr, CONN_IPADDR_SIZE, ipAddr, ipAddrLength);
    record->Port = port;
    fillResponseHead(CONN_MSG_CONNECT, sizeof *record, requestId, status, &record->Head);
    CONN_TRACE(CONNSVC_AREA_GENERAL, TRACE_LEVEL_VERBOSE,
               "CONNECT response RequestId %u Status %u NwError %d CfgId %u IpAddr %.16s Port %u", requestId,
               status, nwError, cfgId, record->IpAddr, port);
}

// The payload lies directly behind the record, so the memory at record must hold sizeof *record +
// dataLength bytes, more than its type suggests. With a payload of 100 bytes, DataOffset is the
// record size, DataLength is 100 and the header's length is the record size plus 100.
uint32_t ConnProtBuildDataReq(uint32_t protocol, uint32_t cfgId, uint32_t ipFamily, uint32_t srcPort,
                              uint32_t destPort, uint32_t requestPort, uint32_t responsePort, const void* payload,
                              uint32_t dataLength, _CONN_STACK_DATA_REQ* record)
{
    // Clears the record but not the space behind it. The payload must not overlap the record, as
    // it would be wiped here before it is copied.
    std::memset(record, 0, sizeof *record);
    record->Protocol = protocol;
    record->CfgId = cfgId;
    record->IpFamily = ipFamily;
    record->SrcPort = srcPort;
    record->DestPort = destPort;
    record->RequestPort = requestPort;
    record->ResponsePort = responsePort;
    record->DataOffset = sizeof *record;
    record->DataLength = dataLength;
    if (payload && dataLength)
        std::memcpy(reinterpret_cast<uint8_t*>(record) + sizeof *record, payload, dataLength);
    // The header must count the payload as well, so that a receiver reading by message length
    // takes both parts as one message.
    return buildRequestHead(CONN_MSG_DATA, sizeof *record + dataLength, &record->Head);
}

// messageLength is only a value carried in the body. The header's length stays that of the record,
// since no payload follows a data response.
void ConnProtBuildDataResp(uint32_t requestId, uint32_t status, int32_t nwError, uint32_t messageLength,
                           _CONN_STACK_DATA_RESP* record)
{
    std::memset(record, 0, sizeof *record);
    record->MessageLength = messageLength;
    record->NwError = nwError;
    fillResponseHead(CONN_MSG_DATA, sizeof *record, requestId, status, &record->Head);
    // The casts match the signed %d, so a status that holds a negative code is readable:
    // 0xFFFFFFFC shows as -4.
    CONN_TRACE(CONNSVC_AREA_GENERAL, TRACE_LEVEL_DEBUG, "ReqId %d Status %d NwError %d MessageLength %d",
               int(requestId), int(status), nwError, int(messageLength));
}

void ConnProtBuildDeviceAddInd(_CONN_STACK_DEVICEADD_IND* record)
{
    std::memset(record, 0, sizeof *record);
    ConnProtBuildHeader(CONN_MSG_DEVICEADD, sizeof *record, &record->Head.StackHeader);
}

// Carries just the three texts; path, ids, state, speed and packet sizes stay zero. Nothing is
// returned because an indication draws no RequestId, so there is no answer to wait for.
void ConnProtBuildDeviceAddInd(const char* suid, uint32_t suidLength, const char* modelName,
                               uint32_t modelNameLength, const char* serialNumber, uint32_t serialNumberLength,
                               _CONN_STACK_DEVICEADD_IND* record)
{
    std::memset(record, 0, sizeof *record);
    fillDeviceTexts(suid, suidLength, modelName, modelNameLength, serialNumber, serialNumberLength, record);
    record->Head.MessageType = CONN_MSG_TYPE_INDICATION;
    ConnProtBuildHeader(CONN_MSG_DEVICEADD, sizeof *record, &record->Head.StackHeader);
}

// The full form adds the device's identity and its USB speed and packet sizes. A null devicePath
// also drops the vendor and product ids, through fillDeviceIdentity, but the speed and packet
// sizes are still written.
void ConnProtBuildDeviceAddInd(const char* suid, uint32_t suidLength, const char* modelName,
                               uint32_t modelNameLength, const char* serialNumber, uint32_t serialNumberLength,
                               const char* devicePath, uint32_t id, uint32_t state, uint16_t vendorId,
                               uint16_t productId, uint32_t usbDeviceSpeed, uint32_t bulkInMaxPacketSize,
                               uint32_t bulkOutMaxPacketSize, _CONN_STACK_DEVICEADD_IND* record)
{
    std::memset(record, 0, sizeof *record);
    fillDeviceTexts(suid, suidLength, modelName, modelNameLength, serialNumber, serialNumberLength, record);
    fillDeviceIdentity(devicePath, id, state, vendorId, productId, record);
    record->UsbDeviceSpeed = usbDeviceSpeed;
    record->UsbBulkInMaxPacketSize = bulkInMaxPacketSize;
    record->UsbBulkOutMaxPacketSize = bulkOutMaxPacketSize;
    record->Head.MessageType = CONN_MSG_TYPE_INDICATION;
    ConnProtBuildHeader(CONN_MSG_DEVICEADD, sizeof *record, &record->Head.StackHeader);
}

void ConnProtBuildDeviceRemoveInd(const char* suid, uint32_t suidLength, const char* modelName,
                                  uint32_t modelNameLength, const char* serialNumber, uint32_t serialNumberLength,
                                  _CONN_STACK_DEVICEREMOVE_IND* record)
{
    std::memset(record, 0, sizeof *record);
    fillDeviceTexts(suid, suidLength, modelName, modelNameLength, serialNumber, serialNumberLength, record);
    record->Head.MessageType = CONN_MSG_TYPE_INDICATION;
    ConnProtBuildHeader(CONN_MSG_DEVICEREMOVE, sizeof *record, &record->Head.StackHeader);
}

// Takes no speed or packet sizes, unlike the full DEVICEADD form. The rule for devicePath is the
// same: null, or a buffer of CONN_PATH_SIZE bytes.
void ConnProtBuildDeviceRemoveInd(const char* suid, uint32_t suidLength, const char* modelName,
                                  uint32_t modelNameLength, const char* serialNumber, uint32_t serialNumberLength,
                                  const char* devicePath, uint32_t id, uint32_t state, uint16_t vendorId,
                                  uint16_t productId, _CONN_STACK_DEVICEREMOVE_IND* record)
{
    std::memset(record, 0, sizeof *record);
    fillDeviceTexts(suid, suidLength, modelName, modelNameLength, serialNumber, serialNumberLength, record);
    fillDeviceIdentity(devicePath, id, state, vendorId, productId, record);
    record->Head.MessageType = CONN_MSG_TYPE_INDICATION;
    ConnProtBuildHeader(CONN_MSG_DEVICEREMOVE, sizeof *record, &record->Head.StackHeader);
}

void ConnProtBuildDeviceAttachInd(_CONN_STACK_DEVICE_ATTACHED_IND* record)
{
    std::memset(record, 0, sizeof *record);
    record->MessageType = CONN_MSG_TYPE_INDICATION;
    ConnProtBuildHeader(CONN_MSG_DEVICE_ATTACHED, sizeof *record, &record->StackHeader);
}

// Uses the DEVICEADD record under the DEVICE_ATTACHED message id, so the id in the header is what
// tells the two apart. The speed and packet size fields stay zero, as there are no arguments for
// them. The overload without texts sends the same id with a different record type, so a reader
// must check the message length before using these fields.
void ConnProtBuildDeviceAttachInd(const char* suid, uint32_t suidLength, const char* modelName,
                                  uint32_t modelNameLength, const char* serialNumber, uint32_t serialNumberLength,
                                  const char* devicePath, uint32_t id, uint32_t state, uint16_t vendorId,
                                  uint16_t productId, _CONN_STACK_DEVICEADD_IND* record)
{
    std::memset(record, 0, sizeof *record);
    fillDeviceTexts(suid, suidLength, modelName, modelNameLength, serialNumber, serialNumberLength, record);
    fillDeviceIdentity(devicePath, id, state, vendorId, productId, record);
    record->Head.MessageType = CONN_MSG_TYPE_INDICATION;
    ConnProtBuildHeader(CONN_MSG_DEVICE_ATTACHED, sizeof *record, &record->Head.StackHeader);
}
