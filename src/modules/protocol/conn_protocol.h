// The "CONN" message protocol shared by the daemon and the client library:
// header, message type, heads, every record, message ids and statuses.
// All records are packed and little-endian; text fields are zero-filled arrays.
#pragma once

#include "modules/protocol/conn_status.h"

#include <bit>
#include <cstddef>
#include <cstdint>

// Defines the byte layout that both ends of the link must agree on, with the tables to interpret
// it. A receiver reads the message id and type at fixed offsets, picks the matching packed record
// and then finds the body behind a request, response or indication head. Those heads differ in
// length (20, 24 and 16 bytes), so the same body field can sit at different offsets. Fields are
// used in host byte order without swapping, which is why the build stops on a big-endian host. The
// size and offset assertions further down hold the layout fixed.
static_assert(std::endian::native == std::endian::little, "records are laid out for a little-endian host");

// Stored little-endian, the bytes are 43 4F 4E 4E, which read as C, O, N, N.
constexpr uint32_t CONN_STACK_SIGNATURE = 0x4E4E4F43; // "CONN" on the wire
constexpr uint32_t CONN_PROTOCOL_MAJOR_VERSION = 2;
constexpr uint32_t CONN_PROTOCOL_MINOR_VERSION = 0;
constexpr const char* CONN_FILE_VERSION = "2.5.10.0";

// Developer override of the local service port, read by the daemon and the
// library alike so that tests can run them on a free loopback port.
constexpr const char* CONN_SERVICE_PORT_ENV = "VQ_CONN_SERVICE_PORT";

// These sizes are part of the wire layout: changing one moves every field behind it and trips the
// size assertions below.
constexpr uint32_t CONN_SUID_SIZE = 64;
constexpr uint32_t CONN_NAME_SIZE = 64;
constexpr uint32_t CONN_IPADDR_SIZE = 16;
constexpr uint32_t CONN_PATH_SIZE = 256;
constexpr uint32_t CONN_APPTAG_SIZE = 256;

// A request and its response share one id, so the id alone does not select a record; MessageType
// has to be read as well. The numbers are not contiguous and must not be used as indexes into a
// dense table.
enum _CONN_STACK_MESSAGE_ID : uint32_t {
    CONN_MSG_SETMODE = 1,
    CONN_MSG_VERSION = 2,
    CONN_MSG_CONNECT = 3,
    CONN_MSG_DISCONNECT = 4,
    CONN_MSG_DATA = 5,
    CONN_MSG_DEVICESCAN = 6,
    CONN_MSG_DEVICEADD = 7,
    CONN_MSG_DEVICEREMOVE = 8,
    CONN_MSG_GETDEVICEINFO = 9,
    CONN_MSG_KEEPALIVE = 10,
    CONN_MSG_HOST_ATTACHED = 11,
    CONN_MSG_APP_ATTACHED = 12,
    CONN_MSG_DEVICE_ATTACHED = 13,
    CONN_MSG_CONNECTIONOPEN = 20,
    CONN_MSG_CONNECTIONCLOSE = 21,
    CONN_MSG_EXCHANGECONFIG = 22,
    CONN_MSG_ACTIVATECONFIG = 23,
    CONN_MSG_INFORMATIONDUMP = 100,
};

// Decides which head follows the header. Offset 20 holds the status in a response, but already
// belongs to the body in a request or indication.
enum _CONN_STACK_MESSAGE_TYPE : uint32_t {
    CONN_MSG_TYPE_NONE = 0, // only the end-of-scan marker
    CONN_MSG_TYPE_REQUEST = 1,
    CONN_MSG_TYPE_RESPONSE = 2,
    CONN_MSG_TYPE_INDICATION = 3,
};

// Wire statuses are zero or positive, while the connection codes they stand for are negative on
// failure, so the two must not be mixed without the mapping functions. A new status needs a case
// in both switches, or it turns into the general failure on the way.
enum _CONN_STACK_MESSAGE_STATUS : uint32_t {
    CONN_MSG_STATUS_SUCCESS = 0,
    CONN_MSG_STATUS_FAILURE = 1,
    CONN_MSG_STATUS_PEER_2 = 2,
    CONN_MSG_STATUS_NO_MEMORY = 3,
    CONN_MSG_STATUS_NETWORK = 4,
    CONN_MSG_STATUS_PEER_5 = 5,
    CONN_MSG_STATUS_UNSUPPORTED = 6,
    CONN_MSG_STATUS_TIMEOUT = 7,
    CONN_MSG_STATUS_NOT_SUPPORTED = 8,
    CONN_MSG_STATUS_PEER_CLOSED = 9,
    CONN_MSG_STATUS_SOCKET_OPEN = 10,
    CONN_MSG_STATUS_SOCKET_OPTION = 11,
    CONN_MSG_STATUS_SOCKET_BIND = 12,
    CONN_MSG_STATUS_SOCKET_LISTEN = 13,
    CONN_MSG_STATUS_PORT_IN_USE = 14,
    CONN_MSG_STATUS_SOCKET_BUFFER = 15,
};

enum _CONN_STACK_MESSAGE_SET_MODE : uint32_t {
    CONN_SET_MODE_DEVICE_SCAN = 1,
    CONN_SET_MODE_STACK = 2,
};

#pragma pack(push, 1)

// Signature is at offset 0, MessageId at 4 and MessageLength at 8. The nested struct adds no
// bytes, so the total is 12.
struct _CONN_STACK_HEADER {
    uint32_t Signature;
    struct {
        uint32_t MessageId;
        uint32_t MessageLength;
    } Header;
};

// MessageType lands at offset 12 and RequestId at 16. Requests with a body start it at 20.
struct _CONN_STACK_COMMON_REQUEST {
    _CONN_STACK_HEADER StackHeader;
    uint32_t MessageType;
    uint32_t RequestId;
};

// The first 20 bytes match the common request, so type and request id can be read before knowing
// which of the two arrived. Status then follows at 20 and the body at 24.
struct __CONN_STACK_COMMON_RESPONSE {
    _CONN_STACK_HEADER StackHeader;
    uint32_t MessageType;
    uint32_t RequestId;
    uint32_t Status;
};

// Carries no request id, since nothing was asked for. The body starts at 16, where the other heads
// keep the id: reading an id from a DEVICEADD would return the first four bytes of its Suid.
struct _CONN_STACK_COMMON_INDICATION {
    _CONN_STACK_HEADER StackHeader;
    uint32_t MessageType;
};

using _CONN_STACK_VERSION_REQ = _CONN_STACK_COMMON_REQUEST;
using _CONN_STACK_DEVICESCAN_REQ = _CONN_STACK_COMMON_REQUEST;
using _CONN_STACK_GETDEVICEINFO_REQ = _CONN_STACK_COMMON_REQUEST;
using _CONN_STACK_KEEPALIVE_REQ = _CONN_STACK_COMMON_REQUEST;
using _CONN_STACK_HOST_ATTACHED_REQ = _CONN_STACK_COMMON_REQUEST;
using _CONN_STACK_ACTIVATECONFIG_REQ = _CONN_STACK_COMMON_REQUEST;
using _CONN_STACK_INFORMATIONDUMP_REQ = _CONN_STACK_COMMON_REQUEST;

using _CONN_STACK_DEVICESCAN_RESP = __CONN_STACK_COMMON_RESPONSE;
using _CONN_STACK_SETMODE_RESP = __CONN_STACK_COMMON_RESPONSE;
using _CONN_STACK_KEEPALIVE_RESP = __CONN_STACK_COMMON_RESPONSE;
using _CONN_STACK_HOST_ATTACHED_RESP = __CONN_STACK_COMMON_RESPONSE;
using _CONN_STACK_ACTIVATECONFIG_RESP = __CONN_STACK_COMMON_RESPONSE;
using _CONN_STACK_CONNECTIONCLOSE_RESP = __CONN_STACK_COMMON_RESPONSE;
using _CONN_STACK_DISCONNECT_RESP = __CONN_STACK_COMMON_RESPONSE;

struct _CONN_STACK_SETMODE_REQ {
    _CONN_STACK_COMMON_REQUEST Head;
    uint32_t Mode;
};

// The 24-byte head, two u32 and 64 bytes of text make 96 bytes.
struct _CONN_STACK_VERSION_RESP {
    __CONN_STACK_COMMON_RESPONSE Head;
    uint32_t MajorVersion;
    uint32_t MinorVersion;
    char SWVersion[CONN_NAME_SIZE];
};

struct _CONN_STACK_GETDEVICEINFO_RESP {
    __CONN_STACK_COMMON_RESPONSE Head;
    char Suid[CONN_SUID_SIZE];
    char ModelName[CONN_NAME_SIZE];
    char FileVersion[CONN_NAME_SIZE];
};

// CfgId is at 20, IpAddr at 24 and Port at 40, 44 bytes in all. DISCONNECT requests share this
// layout, so a change here alters both messages.
struct _CONN_STACK_CONNECT_REQ {
    _CONN_STACK_COMMON_REQUEST Head;
    uint32_t CfgId;
    char IpAddr[CONN_IPADDR_SIZE];
    uint32_t Port;
};
using _CONN_STACK_DISCONNECT_REQ = _CONN_STACK_CONNECT_REQ;

// Repeats the request's body behind a longer head and NwError. Port therefore moves from offset 40
// to 48: four bytes for Status and four for NwError.
struct _CONN_STACK_CONNECT_RESP {
    __CONN_STACK_COMMON_RESPONSE Head;
    int32_t NwError;
    uint32_t CfgId;
    char IpAddr[CONN_IPADDR_SIZE];
    uint32_t Port;
};

// The part of a DATA request in front of its payload; the payload follows at DataOffset.
struct _CONN_STACK_DATA_REQ {
    _CONN_STACK_COMMON_REQUEST Head;
    uint32_t Protocol;
    uint32_t CfgId;
    uint32_t IpFamily;
    uint32_t SrcPort;
    uint32_t DestPort;
    uint32_t RequestPort;
    uint32_t ResponsePort;
    uint32_t DataOffset;
    // Counts the payload alone, not the 56 bytes in front of it: 100 payload bytes need a buffer
    // of 156.
    uint32_t DataLength;
};

struct _CONN_STACK_DATA_RESP {
    __CONN_STACK_COMMON_RESPONSE Head;
    // Separate from the MessageLength in the header: this one is at offset 24, the other at 8.
    // NwError comes after it here, whereas CONNECT_RESP has NwError at 24.
    uint32_t MessageLength;
    int32_t NwError;
};

// _CONN_CONNECTION_PARAM, the library's record that asks for one tunnelled
// connection, travels inside CONNECTIONOPEN as the library's header defines it.
struct _CONN_STACK_CONNECTIONOPEN_REQ {
    _CONN_STACK_COMMON_REQUEST Head;
    uint32_t CfgId;
    char Suid[CONN_SUID_SIZE];
    // Begins at 20 + 4 + 64 = 88 and takes 28 bytes. Its definition belongs to the library's
    // header, so the assertions below catch a change of its size there before it alters this
    // message.
    _CONN_CONNECTION_PARAM ConnParam;
};

struct _CONN_STACK_CONNECTIONOPEN_RESP {
    __CONN_STACK_COMMON_RESPONSE Head;
    uint32_t CfgId;
    uint32_t ResponsePort;
    uint32_t ResponseClientPort;
};

struct _CONN_STACK_CONNECTIONCLOSE_REQ {
    _CONN_STACK_COMMON_REQUEST Head;
    // The Suid comes before CfgId, the reverse of CONNECTIONOPEN. CfgId is at 84 here but at 20
    // there, so the two bodies cannot share parsing code.
    char Suid[CONN_SUID_SIZE];
    uint32_t CfgId;
};

// The configuration as it travels: the OS type cut to 16 bits, then thirteen u32.
struct _CONN_WIRE_CONFIGURATION {
    // Only the low 16 bits of the in-memory value fit, so 65537 would arrive as 1. The two-byte
    // field also leaves the u32 fields behind it unaligned in the message, which makes the packing
    // essential: 2 + 13 * 4 = 54 bytes.
    uint16_t UsbDeviceOsType;
    uint32_t KeepAliveTimeoutMS;
    uint32_t UsbBufferSize;
    uint32_t SocketBufferSize;
    uint32_t UsbWriteQueueSize;
    uint32_t UsbReadQueueSize;
    uint32_t TcpSocketSendBufSize;
    uint32_t TcpSocketRecvBufSize;
    uint32_t UdpSocketSendBufSize;
    uint32_t UdpSocketRecvBufSize;
    uint32_t UsbTcpSendingBytesHigh;
    uint32_t UsbTcpSendingBytesLow;
    uint32_t UsbUdpSendingBytesHigh;
    uint32_t UsbUdpSendingBytesLow;
};

struct _CONN_STACK_EXCHANGECONFIG_REQ {
    _CONN_STACK_COMMON_REQUEST Head;
    _CONN_WIRE_CONFIGURATION Config;
};

struct _CONN_STACK_EXCHANGECONFIG_RESP {
    __CONN_STACK_COMMON_RESPONSE Head;
    // Starts at 24, four bytes later than in the request, so code handling both directions must
    // take the position from the record and not from a shared constant.
    _CONN_WIRE_CONFIGURATION Config;
};

// Three 64-byte texts follow the 16-byte head and end at 208. The two u16 ids fill the next four
// bytes, which puts DevicePath at 212 and State at 468.
struct _CONN_STACK_DEVICEADD_IND {
    _CONN_STACK_COMMON_INDICATION Head;
    char Suid[CONN_SUID_SIZE];
    char ModelName[CONN_NAME_SIZE];
    char iSerialNumber[CONN_NAME_SIZE];
    uint16_t UsbVendorId;
    uint16_t UsbProductId;
    char DevicePath[CONN_PATH_SIZE];
    // State precedes Id in the record, while the builders take id before state. Both are u32, so
    // swapped arguments compile without complaint.
    uint32_t State;
    uint32_t Id;
    uint32_t UsbDeviceSpeed;
    uint32_t UsbBulkInMaxPacketSize;
    uint32_t UsbBulkOutMaxPacketSize;
};

// Identical to DEVICEADD up to and including Id, then it stops: 488 less three u32 is 476. Speed
// and packet sizes must not be read from a removal.
struct _CONN_STACK_DEVICEREMOVE_IND {
    _CONN_STACK_COMMON_INDICATION Head;
    char Suid[CONN_SUID_SIZE];
    char ModelName[CONN_NAME_SIZE];
    char iSerialNumber[CONN_NAME_SIZE];
    uint16_t UsbVendorId;
    uint16_t UsbProductId;
    char DevicePath[CONN_PATH_SIZE];
    uint32_t State;
    uint32_t Id;
};

// The USB link's form; towards clients DEVICE_ATTACHED uses the DEVICEADD layout.
using _CONN_STACK_DEVICE_ATTACHED_IND = _CONN_STACK_COMMON_INDICATION;

// AppTag comes first, so the Suid is at 16 + 256 = 272 and not at 16 as in the device indications.
struct _CONN_STACK_APP_ATTACHED_IND {
    _CONN_STACK_COMMON_INDICATION Head;
    char AppTag[CONN_APPTAG_SIZE];
    char Suid[CONN_SUID_SIZE];
};

#pragma pack(pop)

// The link configuration in memory: fourteen u32 in wire order.
struct _CONN_CONFIGURATION {
    // A full u32 here against 16 bits on the wire makes this record 56 bytes and the wire form 54.
    // Convert field by field; a block copy would shift everything after the first field by two
    // bytes.
    uint32_t UsbDeviceOsType;
    uint32_t KeepAliveTimeoutMS;
    uint32_t UsbBufferSize;
    uint32_t SocketBufferSize;
    uint32_t UsbWriteQueueSize;
    uint32_t UsbReadQueueSize;
    uint32_t TcpSocketSendBufSize;
    uint32_t TcpSocketRecvBufSize;
    uint32_t UdpSocketSendBufSize;
    uint32_t UdpSocketRecvBufSize;
    uint32_t UsbTcpSendingBytesHigh;
    uint32_t UsbTcpSendingBytesLow;
    uint32_t UsbUdpSendingBytesHigh;
    uint32_t UsbUdpSendingBytesLow;
};

// These checks fail the build when a field, an array size or the packing changes a record, instead
// of letting two ends disagree at run time.
static_assert(sizeof(_CONN_STACK_HEADER) == 12);
static_assert(sizeof(_CONN_STACK_COMMON_REQUEST) == 20);
static_assert(sizeof(__CONN_STACK_COMMON_RESPONSE) == 24);
static_assert(sizeof(_CONN_STACK_COMMON_INDICATION) == 16);
static_assert(sizeof(_CONN_STACK_SETMODE_REQ) == 24);
static_assert(sizeof(_CONN_STACK_VERSION_RESP) == 96);
static_assert(sizeof(_CONN_STACK_GETDEVICEINFO_RESP) == 216);
static_assert(sizeof(_CONN_STACK_CONNECT_REQ) == 44);
static_assert(sizeof(_CONN_STACK_CONNECT_RESP) == 52);
static_assert(sizeof(_CONN_STACK_DATA_REQ) == 56);
static_assert(sizeof(_CONN_STACK_DATA_RESP) == 32);
static_assert(sizeof(_CONN_CONNECTION_PARAM) == 28);
static_assert(sizeof(_CONN_STACK_CONNECTIONOPEN_REQ) == 116);
static_assert(sizeof(_CONN_STACK_CONNECTIONOPEN_RESP) == 36);
static_assert(sizeof(_CONN_STACK_CONNECTIONCLOSE_REQ) == 88);
static_assert(sizeof(_CONN_WIRE_CONFIGURATION) == 54);
static_assert(sizeof(_CONN_STACK_EXCHANGECONFIG_REQ) == 74);
static_assert(sizeof(_CONN_STACK_EXCHANGECONFIG_RESP) == 78);
static_assert(sizeof(_CONN_STACK_DEVICEADD_IND) == 488);
static_assert(sizeof(_CONN_STACK_DEVICEREMOVE_IND) == 476);
static_assert(sizeof(_CONN_STACK_APP_ATTACHED_IND) == 336);
static_assert(sizeof(_CONN_CONFIGURATION) == 56);
// The 20-byte request head plus the two-byte OS type gives 22. With default alignment the field
// would move to 24.
static_assert(offsetof(_CONN_STACK_EXCHANGECONFIG_REQ, Config) + offsetof(_CONN_WIRE_CONFIGURATION, KeepAliveTimeoutMS)
              == 22);
static_assert(offsetof(_CONN_STACK_DEVICEADD_IND, DevicePath) == 212);
static_assert(offsetof(_CONN_STACK_DEVICEADD_IND, State) == 468);
static_assert(offsetof(_CONN_STACK_APP_ATTACHED_IND, Suid) == 272);
static_assert(offsetof(_CONN_STACK_CONNECTIONOPEN_REQ, ConnParam) == 88);
static_assert(offsetof(_CONN_STACK_CONNECTIONCLOSE_REQ, CfgId) == 84);
static_assert(offsetof(_CONN_STACK_CONNECT_RESP, Port) == 48);

// Offsets that receivers read from raw message bytes.
constexpr uint32_t CONN_OFFSET_MESSAGE_ID = 4;
// Lies within the first 12 bytes, so it can be read as soon as the header has arrived.
constexpr uint32_t CONN_OFFSET_MESSAGE_LENGTH = 8;
constexpr uint32_t CONN_OFFSET_MESSAGE_TYPE = 12;
// Valid for requests and responses only; an indication has its body here, or ends here.
constexpr uint32_t CONN_OFFSET_REQUEST_ID = 16;
// Valid for responses only. In a SETMODE request the same four bytes hold Mode.
constexpr uint32_t CONN_OFFSET_STATUS = 20;

// Reads a little-endian u32 at an offset of a byte buffer; the caller has checked the length.
uint32_t ConnProtReadU32(const uint8_t* message, uint32_t offset);

// The u32 status for a connection status code.
uint32_t ConnProtoMessageStatus(long code);
// The connection status code for a received status.
long ConnProtoMessageStatusToConnError(uint32_t status);

// The next request id of this process (1 for its first request).
uint32_t GenerateRequestId();

void ConnProtBuildHeader(uint32_t messageId, uint32_t messageLength, _CONN_STACK_HEADER* header);
